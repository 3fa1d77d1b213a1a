#include "toolkit/runtime/runtime.hpp"
#include "toolkit/runtime/runtime_impl.hpp"
#include "toolkit/widgets/focus.hpp"

#include <algorithm>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPaintEngine>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QDropEvent>

#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "toolkit/render/animation_steps.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/fill_covers.hpp"
#include "toolkit/render/frame_damage.hpp"
#include "toolkit/runtime/keys.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/runtime/task_impl.hpp"
#include "toolkit/text/text.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace {

// A pool that grows instead of starving: a job that finds no idle worker gets a new thread.
class BlockingPool {
 public:
  ~BlockingPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (int(jobs_.size()) > idle_) {
      threads_.emplace_back([this] { loop(); });
    } else {
      cv_.notify_one();
    }
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty() && stop_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stop_ = false;
};

BlockingPool& pool() {
  static BlockingPool p;
  return p;
}

}  // namespace

// Answers the input method's queries for the focused input and forwards its events.
class ImeProxy final : public QObject {
 public:
  explicit ImeProxy(Runtime* rt) : rt_(rt) {}
  bool event(QEvent* e) override {
    if (e->type() == QEvent::InputMethodQuery) {
      auto* q = static_cast<QInputMethodQueryEvent*>(e);
      Rect c = rt_->ime_cursor_rect();
      auto queries = q->queries();
      if (queries & Qt::ImEnabled) q->setValue(Qt::ImEnabled, rt_->ime_enabled());
      if (queries & Qt::ImCursorRectangle) q->setValue(Qt::ImCursorRectangle, QRectF(c.x, c.y, c.width, c.height));
      if (queries & Qt::ImHints)
        q->setValue(Qt::ImHints,
                    int(rt_->ime_secure() ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText)
                                          : Qt::ImhNone));
      if (queries & Qt::ImSurroundingText) q->setValue(Qt::ImSurroundingText, QString());
      if (queries & Qt::ImCursorPosition) q->setValue(Qt::ImCursorPosition, 0);
      if (queries & Qt::ImAnchorPosition) q->setValue(Qt::ImAnchorPosition, 0);
      q->accept();
      return true;
    }
    if (e->type() == QEvent::InputMethod) {
      rt_->handle_qevent(e);
      return true;
    }
    return QObject::event(e);
  }

 private:
  Runtime* rt_;
};

Runtime::Impl::~Impl() {
  for (auto& s : sources) detach_source(s);
  std::lock_guard lock(mailbox->mutex);
  mailbox->receiver = nullptr;
}

const LayoutMap& Runtime::Impl::measured() const {
  if (measured_stale && tree_settled) {
    collect_measured(root.widget(), const_cast<Tree&>(tree), node, measured_map);
    measured_stale = false;
  }
  return measured_map;
}

const Subscription::Recipe::Source& Runtime::Impl::source_of(const SourceEntry& e) {
  return std::get<Subscription::Recipe::Source>(e.recipe->what);
}

void Runtime::Impl::detach_source(const SourceEntry& e) {
  if (const auto& detach = source_of(e).detach) detach();
}

void Runtime::Impl::attach_source(const SourceEntry& e) {
  const auto& src = source_of(e);
  auto wake = [this, box = mailbox, pending = e.pending, id = src.id] {
    if (pending->exchange(true)) return;
    box->post([this, id] { drain_source(id); });
  };
  if (src.attach) src.attach(wake);
  wake();  // what was queued before the source was attached
}

void Runtime::Impl::drain_source(const std::string& id) {
  auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceEntry& e) { return source_of(e).id == id; });
  if (it == sources.end()) return;
  it->pending->store(false);
  auto recipe = it->recipe;  // the drain may change the subscriptions
  const auto& src = std::get<Subscription::Recipe::Source>(recipe->what);
  if (!src.drain) return;
  std::vector<Msg> msgs = src.drain();
  if (msgs.empty()) return;
  for (auto& m : msgs)
    if (m) queue.push_back(recipe->mapper ? recipe->mapper(std::move(m)) : std::move(m));
  process();
}

void Runtime::Impl::request_redraw() {
  redraw = true;
  measured_stale = true;
  if (host) host->request_update();
}

std::string Runtime::Impl::clipboard_text() {
  if (clip_read) return clip_read();
  if (!QGuiApplication::instance()) return {};
  return from_qstring(QGuiApplication::clipboard()->text());
}

void Runtime::Impl::set_clipboard_text(const std::string& text) {
  if (clip_write) return clip_write(text);
  if (QGuiApplication::instance()) QGuiApplication::clipboard()->setText(to_qstring(text));
}

void Runtime::Impl::input_method_changed(const Rect& caret, bool enabled, bool secure) {
  ime_rect = caret;
  ime_on = enabled;
  ime_hidden = secure;
  if (host) host->input_method_changed();
}

void Runtime::Impl::request_relayout() {
  relayout_wanted = true;
  bump_layout_epoch();
  request_redraw();
}

void Runtime::Impl::request_redraw_in(int ms) {
  if (!redraw_timer) {
    redraw_timer = std::make_unique<QTimer>();
    redraw_timer->setSingleShot(true);
    QObject::connect(redraw_timer.get(), &QTimer::timeout, receiver.get(), [this] { request_redraw(); });
  }
  int wait = std::max(0, ms);
  if (!redraw_timer->isActive() || redraw_timer->remainingTime() > wait) redraw_timer->start(wait);
}

void Runtime::Impl::rebuild() {
  const auto started = std::chrono::steady_clock::now();
  Element next = program.view ? program.view() : Element();
  view_times.add(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started));
  tree_settled = false;  // the new tree's layout is not done: the query answers the last one
  root = std::move(next);
  diff_tree(tree, root.widget(), ids);
  relayout();
  tree_settled = true;
  view_dirty = false;
  apply_operations();
}

void Runtime::Impl::relayout() {
  node = root.widget().layout(tree, Limits{{0, 0}, size_});
  ++layouts;
  measured_stale = true;
}

void Runtime::Impl::ensure_view() {
  if (view_dirty) rebuild();
}

void Runtime::Impl::apply_operations() {
  if (pending_ops.empty()) return;
  auto ops = std::move(pending_ops);
  pending_ops.clear();
  for (const auto& a : ops) {
    const auto& o = std::get<act::Operate>(a->what);
    auto op = o.make();
    if (!op) continue;
    root.widget().operate(tree, node, {0, 0}, *op);
    if (o.result) {
      if (auto m = o.result(*op)) queue.push_back(a->apply(std::move(*m)));
    }
  }
  request_redraw();
}

void Runtime::Impl::post(std::function<void()> f) {
  QMetaObject::invokeMethod(receiver.get(), std::move(f), Qt::QueuedConnection);
}

void Runtime::Impl::deliver(Msg m) {
  queue.push_back(std::move(m));
  process();
}

void Runtime::Impl::process_next_turn() {
  QPointer<QObject> alive(receiver.get());
  post([this, alive] {
    if (alive) process();
  });
}

bool Runtime::Impl::process() {
  if (processing || queue.empty()) return false;
  processing = true;
  int guard = 0;
  bool changed = false;
  while (!queue.empty() && guard++ < 100000) {
    Msg m = std::move(queue.front());
    queue.pop_front();
    if (!program.update) continue;
    Task task = program.update(std::move(m));
    if (task.changes_view()) {
      changed = true;
      view_dirty = true;
    }
    run_task(task);
  }
  processing = false;
  if (!changed) {
    ++unchanged_batches;
    apply_operations();
    // What the program listens to may change without its view: a timer it no longer needs stops.
    update_subscriptions();
    return false;
  }
  rebuild();
  update_subscriptions();
  update_cursor();
  request_redraw();
  return true;
}

void Runtime::Impl::run_task(const Task& task) {
  for (const auto& a : task.actions()) run_action(a);
}

void Runtime::Impl::run_action(const std::shared_ptr<const Task::Action>& a) {
  QPointer<QObject> alive(receiver.get());
  std::visit(
      [&](const auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, act::Done>) {
          queue.push_back(a->apply(w.msg));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::Perform>) {
          auto once = std::make_shared<std::atomic<bool>>(false);
          auto box = mailbox;
          w.start([this, a, once, box](Msg m) {
            if (once->exchange(true)) return;
            box->post([this, a, m = std::move(m)]() mutable { deliver(a->apply(std::move(m))); });
          });
        } else if constexpr (std::is_same_v<W, act::Blocking>) {
          auto work = w.work;
          auto on_error = w.on_error;
          auto box = mailbox;
          pool().submit([this, a, work, on_error, box] {
            Msg m;
            try {
              m = work();
            } catch (const std::exception& e) {
              if (on_error) m = on_error(e.what());
            } catch (...) {
              if (on_error) m = on_error("unknown error");
            }
            box->post([this, a, m = std::move(m)]() mutable {
              if (m) deliver(a->apply(std::move(m)));
            });
          });
        } else if constexpr (std::is_same_v<W, act::Delay>) {
          Msg m = a->apply(w.msg);
          QTimer::singleShot(w.after, receiver.get(), [this, m] { deliver(m); });
        } else if constexpr (std::is_same_v<W, act::AfterFrame>) {
          if (host) {
            after_frame.push_back(a->apply(w.msg));
            request_redraw();
          } else {
            queue.push_back(a->apply(w.msg));
            process_next_turn();
          }
        } else if constexpr (std::is_same_v<W, act::Exit>) {
          if (host) host->exit();
        } else if constexpr (std::is_same_v<W, act::Window>) {
          if (host) host->window_action(w.action);
        } else if constexpr (std::is_same_v<W, act::Operate>) {
          pending_ops.push_back(a);
          if (!processing) apply_operations();
        } else if constexpr (std::is_same_v<W, act::ClipboardWriteText>) {
          set_clipboard_text(w.text);
        } else if constexpr (std::is_same_v<W, act::ClipboardReadText>) {
          std::optional<std::string> text;
          if (clip_read || QGuiApplication::instance()) {
            std::string t = clipboard_text();
            if (!t.empty()) text = std::move(t);
          }
          queue.push_back(a->apply(w.f(text)));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::ClipboardWriteImage>) {
          if (const QImage* img = w.image.image(); img && QGuiApplication::instance())
            QGuiApplication::clipboard()->setImage(*img);
        } else if constexpr (std::is_same_v<W, act::ClipboardReadImage>) {
          std::optional<ImageHandle> out;
          if (QGuiApplication::instance()) {
            QImage img = QGuiApplication::clipboard()->image();
            if (!img.isNull()) {
              img = img.convertToFormat(QImage::Format_RGBA8888);
              std::vector<std::uint8_t> px(std::size_t(img.width()) * std::size_t(img.height()) * 4);
              for (int y = 0; y < img.height(); ++y)
                std::memcpy(px.data() + std::size_t(y) * std::size_t(img.width()) * 4, img.constScanLine(y),
                            std::size_t(img.width()) * 4);
              out = ImageHandle::from_rgba(img.width(), img.height(), std::move(px));
            }
          }
          queue.push_back(a->apply(w.f(out)));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::ClipboardReadFiles>) {
          std::vector<std::string> files;
          if (QGuiApplication::instance()) {
            if (const QMimeData* md = QGuiApplication::clipboard()->mimeData()) {
              for (const QUrl& u : md->urls())
                if (u.isLocalFile()) files.push_back(from_qstring(u.toLocalFile()));
            }
          }
          queue.push_back(a->apply(w.f(files)));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::Dialog>) {
          open_dialog(a, w);
        } else if constexpr (std::is_same_v<W, act::GetMode>) {
          queue.push_back(a->apply(w.f(host ? host->mode() : WindowMode::Windowed)));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::GetHandle>) {
          NativeHandle h = host ? host->native_handle() : NativeHandle{"offscreen", 0, scale_};
          queue.push_back(a->apply(w.f(h)));
          process_next_turn();
        } else if constexpr (std::is_same_v<W, act::TakeScreenshot>) {
          // Taken after the view reflects the messages handled so far.
          auto f = w.f;
          post([this, a, f, alive] {
            if (!alive) return;
            QImage img = self->render(scale_).convertToFormat(QImage::Format_RGBA8888);
            Screenshot shot;
            shot.width = img.width();
            shot.height = img.height();
            shot.scale = scale_;
            shot.rgba.resize(std::size_t(img.width()) * std::size_t(img.height()) * 4);
            for (int y = 0; y < img.height(); ++y)
              std::memcpy(shot.rgba.data() + std::size_t(y) * std::size_t(img.width()) * 4, img.constScanLine(y),
                          std::size_t(img.width()) * 4);
            deliver(a->apply(f(std::move(shot))));
          });
        }
      },
      a->what);
}

// The time left until `deadline`, in whole milliseconds rounded up (a timer never comes early).
static std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

void Runtime::Impl::keep_deadline(const Subscription::Recipe::At& at, std::vector<DeadlineEntry>& next) {
  // The same deadline asked for again keeps its timer (or stays fired); another one is a new timer.
  for (auto* pool : {&deadlines, &next}) {
    auto it = std::find_if(pool->begin(), pool->end(),
                           [&](const DeadlineEntry& e) { return e.deadline == at.deadline && e.msg == at.msg; });
    if (it == pool->end()) continue;
    if (pool == &next) return;  // asked for twice in one subscription: one message
    next.push_back(std::move(*it));
    pool->erase(it);
    return;
  }
  ++timers_made;
  DeadlineEntry e{at.deadline, at.msg, std::make_unique<QTimer>()};
  e.timer->setSingleShot(true);
  e.timer->setTimerType(Qt::PreciseTimer);
  QTimer* timer = e.timer.get();
  QObject::connect(timer, &QTimer::timeout, receiver.get(), [this, timer] { deadline_due(timer); });
  e.timer->start(left_until(at.deadline));
  next.push_back(std::move(e));
}

void Runtime::Impl::deadline_due(QTimer* timer) {
  auto it =
      std::find_if(deadlines.begin(), deadlines.end(), [&](const DeadlineEntry& e) { return e.timer.get() == timer; });
  if (it == deadlines.end() || it->fired) return;
  // A timer that came before its deadline waits out the rest.
  if (const auto left = left_until(it->deadline); left.count() > 0) {
    timer->start(left);
    return;
  }
  it->fired = true;
  deliver(it->msg);
}

void Runtime::Impl::update_subscriptions() {
  Subscription sub = program.subscription ? program.subscription() : Subscription();
  std::vector<TimerEntry> next;
  std::vector<DeadlineEntry> next_deadlines;
  listeners.clear();
  for (const auto& r : sub.recipes()) {
    if (auto* t = std::get_if<Subscription::Recipe::Timer>(&r->what)) {
      auto it = std::find_if(timers.begin(), timers.end(),
                             [&](const TimerEntry& e) { return e.timer && e.period == t->period && e.msg == t->msg; });
      if (it != timers.end()) {
        next.push_back(std::move(*it));
        timers.erase(it);
        continue;
      }
      ++timers_made;
      TimerEntry e{t->period, t->msg, std::make_unique<QTimer>()};
      e.timer->setInterval(t->period);
      e.timer->setTimerType(t->period.count() < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
      Msg m = t->msg;
      QObject::connect(e.timer.get(), &QTimer::timeout, receiver.get(), [this, m] { deliver(m); });
      e.timer->start();
      next.push_back(std::move(e));
    } else if (const auto* a = std::get_if<Subscription::Recipe::At>(&r->what)) {
      keep_deadline(*a, next_deadlines);
    } else if (std::holds_alternative<Subscription::Recipe::Listen>(r->what)) {
      listeners.push_back(r);
    }
  }
  timers = std::move(next);
  deadlines = std::move(next_deadlines);

  std::vector<SourceEntry> next_sources;
  for (const auto& r : sub.recipes()) {
    const auto* s = std::get_if<Subscription::Recipe::Source>(&r->what);
    if (!s) continue;
    auto it =
        std::find_if(sources.begin(), sources.end(), [&](const SourceEntry& e) { return source_of(e).id == s->id; });
    if (it != sources.end()) {
      SourceEntry kept = std::move(*it);
      sources.erase(it);
      kept.recipe = r;  // the newest drain and mapper
      next_sources.push_back(std::move(kept));
      continue;
    }
    next_sources.push_back(SourceEntry{r});
    attach_source(next_sources.back());
  }
  for (const auto& gone : sources) detach_source(gone);
  sources = std::move(next_sources);
}

void Runtime::Impl::update_cursor() {
  CursorShape s = root.widget().mouse_interaction(tree, node, {0, 0}, cursor);
  if (s != shape) {
    shape = s;
    if (host) host->set_cursor(s);
  }
}

void Runtime::Impl::dispatch(const Event& e) {
  ensure_view();
  if (auto* m = std::get_if<ev::CursorMoved>(&e)) cursor = m->position;
  if (std::holds_alternative<ev::CursorLeft>(e)) cursor.reset();
  if (auto* k = std::get_if<ev::KeyPressed>(&e)) modifiers = k->modifiers;
  if (auto* k = std::get_if<ev::KeyReleased>(&e)) modifiers = k->modifiers;
  if (auto* k = std::get_if<ev::ModifiersChanged>(&e)) modifiers = k->modifiers;
  // Enter or Space on the button that has the keyboard presses it. The key is the button's alone:
  // neither the widgets nor the program's listeners see it (the program's Enter would take the
  // dialog's default as well).
  if (const auto* k = std::get_if<ev::KeyPressed>(&e);
      k && (k->key.is(NamedKey::Enter) || k->key.is(NamedKey::Space)) &&
      !(k->modifiers & (kCtrl | kAlt | kLogo | kShift)) && press_focused_button()) {
    process();
    return;
  }
  if (types_text(e)) focus_default_field();
  EventContext ctx{*this, cursor, modifiers,
                   [this](Msg m) {
                     if (m) queue.push_back(std::move(m));
                   },
                   &shape};
  Status status = root.widget().on_event(tree, node, {0, 0}, e, ctx);
  // Tab that no widget took moves between the fields of the topmost dialog.
  if (const auto* k = std::get_if<ev::KeyPressed>(&e); k && status == Status::Ignored && k->key.is(NamedKey::Tab) &&
                                                       !(k->modifiers & (kCtrl | kAlt | kLogo)) &&
                                                       move_focus(k->modifiers & kShift))
    status = Status::Captured;
  for (const auto& l : listeners) {
    const auto& f = std::get<Subscription::Recipe::Listen>(l->what).f;
    if (auto m = f(e, status, 1)) queue.push_back(l->mapper ? l->mapper(std::move(*m)) : std::move(*m));
  }
  if (queue.empty() || !process()) {
    if (relayout_wanted) relayout();
    update_cursor();
  }
  relayout_wanted = false;
}

Runtime::Runtime(Program program, WindowHost* host) : impl_(std::make_unique<Impl>()) {
  ensure_fonts();
  impl_->self = this;
  impl_->program = std::move(program);
  impl_->host = host;
  impl_->ime = std::make_unique<ImeProxy>(this);
  impl_->mailbox->receiver = impl_->receiver.get();
  impl_->measurements.impl = impl_.get();
  if (impl_->program.attach_layout) impl_->program.attach_layout(&impl_->measurements);
  if (impl_->program.attach_view_times) impl_->program.attach_view_times(&impl_->view_times);
}

Runtime::~Runtime() {
  if (impl_->program.attach_layout) impl_->program.attach_layout(nullptr);
  if (impl_->program.attach_view_times) impl_->program.attach_view_times(nullptr);
}

void Runtime::start(Task boot) {
  impl_->started = true;
  impl_->rebuild();
  impl_->update_subscriptions();
  impl_->run_task(boot);
  impl_->process();
  impl_->request_redraw();
}

void Runtime::resize(Size logical, float scale) {
  logical.width = std::max(1.f, logical.width);
  logical.height = std::max(1.f, logical.height);
  bool changed_scale = scale > 0 && scale != impl_->scale_;
  if (scale > 0) impl_->scale_ = scale;
  if (changed_scale) bump_layout_epoch();
  if (logical == impl_->size_ && !changed_scale) return;
  bool size_changed = !(logical == impl_->size_);
  impl_->size_ = logical;
  if (impl_->started) {
    impl_->ensure_view();
    impl_->relayout();
    if (size_changed) impl_->dispatch(ev::WindowResized{logical});
    if (changed_scale) impl_->dispatch(ev::ScaleFactorChanged{scale});
  }
  impl_->request_redraw();
}

Size Runtime::size() const { return impl_->size_; }
float Runtime::scale() const { return impl_->scale_; }

void Runtime::dispatch(const Event& e) { impl_->dispatch(e); }
void Runtime::process_messages() { impl_->process(); }
void Runtime::send(Msg m) { impl_->deliver(std::move(m)); }

bool Runtime::handle_qevent(QEvent* e) {
  std::vector<Event> events;
  if (!translate_event(e, impl_->cursor, impl_->modifiers, events)) return false;
  for (const Event& ev : events) impl_->dispatch(ev);
  return true;
}

void Runtime::paint(QPainter& painter) { impl_->paint(painter, impl_->size_); }
void Runtime::paint_over(QPainter& painter, QRegion* drawn) {
  QRegion region = impl_->paint_over(painter);
  if (drawn) *drawn = std::move(region);
}
void Runtime::frame_presented() {
  if (impl_->after_frame.empty()) return;
  for (Msg& m : impl_->after_frame) impl_->queue.push_back(std::move(m));
  impl_->after_frame.clear();
  impl_->process_next_turn();
}
void Runtime::surface_lost() {
  impl_->window_kept.valid = false;
  impl_->stepped_over = QRegion();
}

QImage Runtime::render(float scale) const {
  Impl& m = *impl_;
  const float s = scale > 0 ? scale : m.scale_;
  const Size sz = m.size_;
  const QSize px = device_pixels(sz, s);
  const int w = px.width(), h = px.height();
  const bool pending = m.redraw;  // an offscreen copy does not stand in for the window's frame
  const Impl::PhaseHeld held(m);
  if (m.theme().palette.background.a < 1.f || s != m.scale_) {
    // A translucent background (on a clear picture) or another scale: a picture of its own.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(s);
    if (m.theme().palette.background.a < 1.f) img.fill(Qt::transparent);
    QPainter p(&img);
    m.draw_frame(p, sz);
    p.end();
    m.whole_frame_drawn();
    m.redraw = pending;
    return img;
  }
  // The last frame is kept with what it drew; only the pixels where this frame's drawing differs
  // are drawn again over it.
  if (m.frame.isNull() || m.frame.width() != w || m.frame.height() != h || m.frame.devicePixelRatio() != s) {
    m.frame = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    m.frame.setDevicePixelRatio(s);
    m.frame_kept.valid = false;
  }
  FrameChange change = m.changes(m.frame_kept, w, h, s, m.frame);
  if (!change.damage.isEmpty() || change.shift) {
    if (!m.frame.isDetached()) {
      m.frame = m.frame.copy();  // the picture handed out before stays as it was
      m.frame.setDevicePixelRatio(s);
    }
    QPainter p(&m.frame);
    m.shift_surface(p, change, QRegion());
    m.draw_damage(p, change.damage, w, h, /*cull=*/false, nullptr, /*pass_covered=*/true);
  }
  m.whole_frame_drawn();
  m.redraw = pending;
  return m.frame;
}

bool Runtime::needs_redraw() const { return impl_->redraw || impl_->view_dirty; }
bool Runtime::ime_enabled() const { return impl_->ime_on; }
bool Runtime::ime_secure() const { return impl_->ime_hidden; }
Rect Runtime::ime_cursor_rect() const { return impl_->ime_rect; }
QObject* Runtime::ime_object() const { return impl_->ime.get(); }
const Node& Runtime::layout() const {
  impl_->ensure_view();
  return impl_->node;
}
CursorShape Runtime::cursor_shape() const { return impl_->shape; }
std::string Runtime::title() const { return impl_->program.title ? impl_->program.title() : std::string(); }
std::uint64_t Runtime::frames_drawn() const { return impl_->frames; }
std::uint64_t Runtime::animation_frames_drawn() const { return impl_->animation_frames; }
std::uint64_t Runtime::shifted_frames_drawn() const { return impl_->shifted_frames; }
std::uint64_t Runtime::animation_steps_from_kept() const { return impl_->backdrops.steps_from_kept(); }
std::uint64_t Runtime::animation_steps_from_looks() const { return impl_->backdrops.steps_from_looks(); }
const std::vector<Rect>& Runtime::animated_rects() const { return impl_->animated; }
void Runtime::set_animation_phase(float phase) { impl_->fixed_phase = phase; }
void Runtime::set_animation_time(std::chrono::milliseconds t) {
  impl_->fixed_phase.reset();
  impl_->fixed_ms = static_cast<double>(t.count());
}
std::optional<int> Runtime::next_animation_step_ms() const { return impl_->next_step_ms(); }
void Runtime::step_animations() { impl_->step_animations(); }
const LayoutQuery& Runtime::measurements() const { return impl_->measurements; }
const ViewTimes& Runtime::view_times() const { return impl_->view_times; }
std::uint64_t Runtime::layouts_done() const { return impl_->layouts; }
std::uint64_t Runtime::timers_made() const { return impl_->timers_made; }
void Runtime::set_clipboard_override(std::function<std::string()> read, std::function<void(std::string)> write) {
  impl_->clip_read = std::move(read);
  impl_->clip_write = std::move(write);
}

QImage render_to_image(const Element& element, Size size, float scale, const Theme& theme,
                       std::optional<Color> text_color) {
  ensure_fonts();
  IdStates ids;
  Tree tree = build_tree(element.widget(), ids);
  Node node = element.widget().layout(tree, Limits{{0, 0}, size});
  QImage img(device_pixels(size, scale), QImage::Format_RGBA8888_Premultiplied);
  img.setDevicePixelRatio(scale);
  img.fill(to_qcolor(theme.palette.background));
  QPainter p(&img);
  Renderer r(p, scale);
  std::vector<std::function<void(DrawContext&)>> overlays;
  Rect window{0, 0, size.width, size.height};
  DrawContext ctx{r, theme, text_color.value_or(theme.palette.text), std::nullopt, window, window, &overlays};
  element.widget().draw(tree, node, {0, 0}, ctx);
  for (auto& o : overlays) o(ctx);
  p.end();
  return img;
}

LayoutMap lay_out(const Element& element, Size size) {
  ensure_fonts();
  IdStates ids;
  Tree tree = build_tree(element.widget(), ids);
  Node node = element.widget().layout(tree, Limits{{0, 0}, size});
  LayoutMap out;
  collect_measured(element.widget(), tree, node, out);
  return out;
}

Size measure(const Element& element, const Limits& limits) {
  ensure_fonts();
  IdStates ids;
  Tree tree = build_tree(element.widget(), ids);
  return element.widget().layout(tree, limits).size;
}

}  // namespace veknative::toolkit
