#include "toolkit/runtime.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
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

#if defined(__GLIBC__)
#endif

#include "toolkit/animation_steps.hpp"
#include "toolkit/drawn_text.hpp"
#include "toolkit/fill_covers.hpp"
#include "toolkit/frame_damage.hpp"
#include "toolkit/keys.hpp"
#include "toolkit/render.hpp"
#include "toolkit/task_impl.hpp"
#include "toolkit/widgets.hpp"
#include "toolkit/text.hpp"
#include "toolkit/widgets.hpp"

namespace veknative::toolkit {

namespace {

// The device pixels a picture of `logical` at `scale` covers: whole pixels, at least one each way.
QSize device_pixels(Size logical, float scale) {
  return {std::max(1, int(std::ceil(logical.width * scale))), std::max(1, int(std::ceil(logical.height * scale)))};
}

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
        q->setValue(Qt::ImHints, int(rt_->ime_secure() ? (Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText)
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

}  // namespace

// Where results from other threads are posted; emptied when the runtime goes away.
struct Mailbox {
  std::mutex mutex;
  QObject* receiver = nullptr;
  template <class F>
  void post(F&& f) {
    std::lock_guard lock(mutex);
    if (receiver) QMetaObject::invokeMethod(receiver, std::forward<F>(f), Qt::QueuedConnection);
  }
};

struct Runtime::Impl final : Shell {
  ~Impl() override {
    for (auto& s : sources) detach_source(s);
    std::lock_guard lock(mailbox->mutex);
    mailbox->receiver = nullptr;
  }
  Runtime* self = nullptr;
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  Program program;
  WindowHost* host = nullptr;
  Size size_{800, 600};
  float scale_ = 1;
  Element root;
  Tree tree;
  Node node;
  IdStates ids;
  // Where the measured widgets are: gathered from the tree when asked, after a layout or a redraw
  // (a scroll) made the last answer stale, and only while the tree and its layout agree.
  struct Measurements final : LayoutQuery {
    Impl* impl = nullptr;
    const LayoutMap& laid_out() const override { return impl->measured(); }
  } measurements;
  mutable LayoutMap measured_map;
  mutable bool measured_stale = true;
  bool tree_settled = true;
  const LayoutMap& measured() const {
    if (measured_stale && tree_settled) {
      collect_measured(root.widget(), const_cast<Tree&>(tree), node, measured_map);
      measured_stale = false;
    }
    return measured_map;
  }
  bool view_dirty = true;
  bool redraw = true;
  std::optional<Point> cursor;
  std::uint32_t modifiers = 0;
  CursorShape shape = CursorShape::Default;
  std::deque<Msg> queue;
  std::vector<std::shared_ptr<const Task::Action>> pending_ops;
  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
  std::unique_ptr<ImeProxy> ime;
  bool ime_on = false, ime_hidden = false;
  Rect ime_rect;
  std::uint64_t frames = 0, layouts = 0, unchanged_batches = 0, animation_frames = 0;
  // Animations: where the last frame drew them, how many looks each shows over a cycle and the
  // look each shows now, the clock they follow in a window (or the phase or time set for them),
  // the phase the frame being drawn follows, the timer that steps them, and the step waiting for
  // its paint: the animations whose look changed, at the phase it found.
  std::vector<Rect> animated;
  std::vector<int> animated_looks, shown_looks;
  std::chrono::steady_clock::time_point animation_start = std::chrono::steady_clock::now();
  std::optional<float> fixed_phase;
  std::optional<double> fixed_ms;
  std::optional<float> frame_phase;
  std::unique_ptr<QTimer> animation_timer;
  bool animation_due = false;
  std::vector<std::size_t> due_animations;
  float due_phase = 0;
  double last_step_ms = -1e9;  // when the last frame was drawn, on the animations' clock
  // The pixels animation steps drew over the frame taken down last: the next whole frame draws
  // them again whatever its own drawing of them.
  QRegion stepped_over;
  // Whether the last frame drawn whole drew overlays (a tooltip), which lie over everything and
  // come from widgets anywhere: an animation step then passes over no widget.
  bool overlays_shown = false;
  bool processing = false;
  bool started = false;
  std::function<std::string()> clip_read;
  std::function<void(std::string)> clip_write;
  // What drew the last frame on a surface that keeps it: the image render() hands out, or a
  // window's backing store.
  struct Kept {
    std::unique_ptr<FrameRecorder> recorder;
    std::vector<DrawnOp> ops;
    bool valid = false;
  };
  QImage frame;
  Kept frame_kept, window_kept;
  // The boxes' fills the last frame's recording took down, and while a frame is drawn within its
  // damage, those of them it passes over there (a later opaque fill paints every pixel over).
  std::vector<FillCover> fills;
  bool taking_fills = false;
  const std::vector<FillPass>* fill_skips = nullptr;
  const QPaintDevice* window_surface = nullptr;
  // The pixels under the animations of the last frame, for its steps.
  AnimationBackdrops backdrops;

  struct TimerEntry {
    std::chrono::milliseconds period;
    Msg msg;
    std::unique_ptr<QTimer> timer;
  };
  std::vector<TimerEntry> timers;
  std::vector<std::shared_ptr<const Subscription::Recipe>> listeners;
  // Sources filled by other threads; `pending` merges the wakes that come before the drain runs.
  struct SourceEntry {
    std::shared_ptr<const Subscription::Recipe> recipe;
    std::shared_ptr<std::atomic<bool>> pending = std::make_shared<std::atomic<bool>>(false);
  };
  std::vector<SourceEntry> sources;
  static const Subscription::Recipe::Source& source_of(const SourceEntry& e) {
    return std::get<Subscription::Recipe::Source>(e.recipe->what);
  }
  static void detach_source(const SourceEntry& e) {
    if (const auto& detach = source_of(e).detach) detach();
  }
  void attach_source(const SourceEntry& e) {
    const auto& src = source_of(e);
    auto wake = [this, box = mailbox, pending = e.pending, id = src.id] {
      if (pending->exchange(true)) return;
      box->post([this, id] { drain_source(id); });
    };
    if (src.attach) src.attach(wake);
    wake();  // what was queued before the source was attached
  }
  void drain_source(const std::string& id) {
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

  // ---- Shell ----
  void request_redraw() override {
    redraw = true;
    measured_stale = true;
    if (host) host->request_update();
  }
  std::string clipboard_text() override {
    if (clip_read) return clip_read();
    if (!QGuiApplication::instance()) return {};
    return from_qstring(QGuiApplication::clipboard()->text());
  }
  void set_clipboard_text(const std::string& text) override {
    if (clip_write) return clip_write(text);
    if (QGuiApplication::instance()) QGuiApplication::clipboard()->setText(to_qstring(text));
  }
  void input_method_changed(const Rect& caret, bool enabled, bool secure) override {
    ime_rect = caret;
    ime_on = enabled;
    ime_hidden = secure;
    if (host) host->input_method_changed();
  }
  float scale_factor() const override { return scale_; }
  void request_relayout() override {
    relayout_wanted = true;
    bump_layout_epoch();
    request_redraw();
  }
  bool relayout_wanted = false;
  std::unique_ptr<QTimer> redraw_timer;
  void request_redraw_in(int ms) override {
    if (!redraw_timer) {
      redraw_timer = std::make_unique<QTimer>();
      redraw_timer->setSingleShot(true);
      QObject::connect(redraw_timer.get(), &QTimer::timeout, receiver.get(), [this] { request_redraw(); });
    }
    int wait = std::max(0, ms);
    if (!redraw_timer->isActive() || redraw_timer->remainingTime() > wait) redraw_timer->start(wait);
  }

  Theme theme() const { return program.theme ? program.theme() : Theme::light(); }

  // ---- view and layout ----
  ViewTimes view_times;
  void rebuild() {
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
  void relayout() {
    node = root.widget().layout(tree, Limits{{0, 0}, size_});
    ++layouts;
    measured_stale = true;
  }
  void ensure_view() {
    if (view_dirty) rebuild();
  }

  void apply_operations() {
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

  // ---- messages and tasks ----
  void post(std::function<void()> f) {
    QMetaObject::invokeMethod(receiver.get(), std::move(f), Qt::QueuedConnection);
  }
  void deliver(Msg m) {
    queue.push_back(std::move(m));
    process();
  }
  // Runs the queued messages; true when one of them changed the view, which is then built again.
  // A batch whose every task says it changed nothing builds no view and draws nothing.
  bool process() {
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

  void run_task(const Task& task) {
    for (const auto& a : task.actions()) run_action(a);
  }

  void run_action(const std::shared_ptr<const Task::Action>& a) {
    QPointer<QObject> alive(receiver.get());
    std::visit(
        [&](const auto& w) {
          using W = std::decay_t<decltype(w)>;
          if constexpr (std::is_same_v<W, act::Done>) {
            queue.push_back(a->apply(w.msg));
            post([this, alive] {
              if (alive) process();
            });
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
            post([this, alive] { if (alive) process(); });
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
            post([this, alive] { if (alive) process(); });
          } else if constexpr (std::is_same_v<W, act::ClipboardReadFiles>) {
            std::vector<std::string> files;
            if (QGuiApplication::instance()) {
              if (const QMimeData* md = QGuiApplication::clipboard()->mimeData()) {
                for (const QUrl& u : md->urls())
                  if (u.isLocalFile()) files.push_back(from_qstring(u.toLocalFile()));
              }
            }
            queue.push_back(a->apply(w.f(files)));
            post([this, alive] { if (alive) process(); });
          } else if constexpr (std::is_same_v<W, act::Dialog>) {
            open_dialog(a, w);
          } else if constexpr (std::is_same_v<W, act::GetMode>) {
            queue.push_back(a->apply(w.f(host ? host->mode() : WindowMode::Windowed)));
            post([this, alive] { if (alive) process(); });
          } else if constexpr (std::is_same_v<W, act::GetHandle>) {
            NativeHandle h = host ? host->native_handle() : NativeHandle{"offscreen", 0, scale_};
            queue.push_back(a->apply(w.f(h)));
            post([this, alive] { if (alive) process(); });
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

  void open_dialog(const std::shared_ptr<const Task::Action>& a, const act::Dialog& d) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      queue.push_back(a->apply(d.f({})));
      post([this] { process(); });
      return;
    }
    auto* dlg = new QFileDialog(nullptr, to_qstring(d.options.title), to_qstring(d.options.start_folder));
    QStringList filters;
    for (const auto& f : d.options.filters) filters << to_qstring(f);
    if (!filters.isEmpty()) dlg->setNameFilters(filters);
    switch (d.kind) {
      case Task::DialogKind::OpenFile:
        dlg->setFileMode(QFileDialog::ExistingFile);
        break;
      case Task::DialogKind::OpenFiles:
        dlg->setFileMode(QFileDialog::ExistingFiles);
        break;
      case Task::DialogKind::Folder:
        dlg->setFileMode(QFileDialog::Directory);
        dlg->setOption(QFileDialog::ShowDirsOnly);
        break;
      case Task::DialogKind::Save:
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setFileMode(QFileDialog::AnyFile);
        if (!d.options.suggested_name.empty()) dlg->selectFile(to_qstring(d.options.suggested_name));
        break;
    }
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto f = d.f;
    QObject::connect(dlg, &QFileDialog::finished, receiver.get(), [this, a, f, dlg](int result) {
      std::vector<std::string> out;
      if (result == QDialog::Accepted)
        for (const QString& s : dlg->selectedFiles()) out.push_back(from_qstring(s));
      deliver(a->apply(f(out)));
    });
    dlg->open();
  }

  void update_subscriptions() {
    Subscription sub = program.subscription ? program.subscription() : Subscription();
    std::vector<TimerEntry> next;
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
        TimerEntry e{t->period, t->msg, std::make_unique<QTimer>()};
        e.timer->setInterval(t->period);
        e.timer->setTimerType(t->period.count() < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
        Msg m = t->msg;
        QObject::connect(e.timer.get(), &QTimer::timeout, receiver.get(), [this, m] { deliver(m); });
        e.timer->start();
        next.push_back(std::move(e));
      } else if (std::holds_alternative<Subscription::Recipe::Listen>(r->what)) {
        listeners.push_back(r);
      }
    }
    timers = std::move(next);

    std::vector<SourceEntry> next_sources;
    for (const auto& r : sub.recipes()) {
      const auto* s = std::get_if<Subscription::Recipe::Source>(&r->what);
      if (!s) continue;
      auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceEntry& e) { return source_of(e).id == s->id; });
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

  void update_cursor() {
    CursorShape s = root.widget().mouse_interaction(tree, node, {0, 0}, cursor);
    if (s != shape) {
      shape = s;
      if (host) host->set_cursor(s);
    }
  }

  // ---- events ----
  // A key that types text (no Ctrl or Alt chord) or text from an input method.
  static bool types_text(const Event& e) {
    if (const auto* k = std::get_if<ev::KeyPressed>(&e))
      return !k->text.empty() && (k->modifiers & (kCtrl | kAlt | kLogo)) == 0 && static_cast<unsigned char>(k->text[0]) >= 0x20;
    if (const auto* m = std::get_if<ev::InputMethod>(&e)) return !m->commit.empty() || !m->preedit.empty();
    return false;
  }
  // Typed text that no widget would take goes to the program's default field: it takes the
  // keyboard when nothing else asked for it.
  void focus_default_field() {
    if (!program.default_focus) return;
    struct AnyFocused final : Operation {
      bool found = false;
      void focusable(const std::string*, bool& focused) override { found = found || focused; }
      bool finished() const override { return found; }
    } any;
    root.widget().operate(tree, node, {0, 0}, any);
    if (any.found) return;
    const auto id = program.default_focus();
    if (!id) return;
    struct FocusField final : Operation {
      std::string target;
      void focusable(const std::string* id, bool& focused) override { focused = id && *id == target; }
    } focus;
    focus.target = *id;
    root.widget().operate(tree, node, {0, 0}, focus);
    request_redraw();
  }

  void dispatch(const Event& e) {
    ensure_view();
    if (auto* m = std::get_if<ev::CursorMoved>(&e)) cursor = m->position;
    if (std::holds_alternative<ev::CursorLeft>(e)) cursor.reset();
    if (auto* k = std::get_if<ev::KeyPressed>(&e)) modifiers = k->modifiers;
    if (auto* k = std::get_if<ev::KeyReleased>(&e)) modifiers = k->modifiers;
    if (auto* k = std::get_if<ev::ModifiersChanged>(&e)) modifiers = k->modifiers;
    if (types_text(e)) focus_default_field();
    EventContext ctx{*this, cursor, modifiers, [this](Msg m) { if (m) queue.push_back(std::move(m)); }, &shape};
    Status status = root.widget().on_event(tree, node, {0, 0}, e, ctx);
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

  // Draws the whole tree; `within` (logical) bounds what the painter can change, so text outside
  // it is passed over. With `cull`, widgets outside that rectangle are passed over too (their
  // drawing, shadows included, must not reach into `within`). Only a frame drawn whole tells
  // where the animations are.
  // With `taps`, the animations within the damage are passed over and told there.
  void draw_frame(QPainter& p, Size logical, std::optional<Rect> within = std::nullopt, std::optional<Rect> cull = std::nullopt,
                  AnimationTaps* taps = nullptr) {
    ensure_view();
    Renderer r(p, scale_);
    r.count_text(taps != nullptr);
    if (taking_fills) r.take_fills(&fills);
    if (fill_skips) r.skip_fills(&fills, fill_skips);
    if (within) r.push_clip(*within);
    Theme th = theme();
    // The background covers every device pixel of the surface: at a fractional scale the last
    // row and column lie partly past the logical size, and a fill that stopped at it would leave
    // them blended with whatever the surface held before (the device clips what lies past it).
    const FillPass* under = fill_skips ? &fill_skips->back() : nullptr;
    if (!under || under->kind != FillPass::kSkip) {
      std::optional<ClipToPixels> within_rest;
      if (under && under->kind == FillPass::kClip) within_rest.emplace(p, under->within);
      p.fillRect(QRectF(0, 0, logical.width + 1, logical.height + 1), to_qcolor(th.palette.background));
    }
    std::vector<std::function<void(DrawContext&)>> overlays;
    Rect window{0, 0, logical.width, logical.height};
    DrawContext ctx{r, th, th.palette.text, cursor, cull ? window.intersection(*cull) : window, window, &overlays};
    std::vector<Rect> seen;
    std::vector<int> looks;
    ctx.animation_phase = animation_phase();
    ctx.animated = &seen;
    ctx.animated_looks = &looks;
    ctx.taps = taps;
    root.widget().draw(tree, node, {0, 0}, ctx);
    for (auto& o : overlays) o(ctx);
    if (taps) taps->drawn_at_end = r.drawn();
    if (within) r.pop_clip();
    if (!within) {
      // A frame drawn whole stands in for any step still waiting for its paint.
      animation_due = false;
      due_animations.clear();
      animated = std::move(seen);
      animated_looks = std::move(looks);
      shown_looks.resize(animated_looks.size());
      for (std::size_t i = 0; i < animated_looks.size(); ++i) shown_looks[i] = animation_look(ctx.animation_phase, animated_looks[i]);
      overlays_shown = !overlays.empty();
    }
  }
  // Milliseconds on the animations' clock.
  double clock_ms() const {
    if (fixed_ms) return *fixed_ms;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - animation_start).count();
  }
  float animation_phase() const {
    if (frame_phase) return *frame_phase;
    if (fixed_phase) return *fixed_phase;
    if (!host && !fixed_ms) return 0;
    const double cycle = kAnimationCycleMs;
    return static_cast<float>(std::fmod(clock_ms(), cycle) / cycle);
  }
  // How long until the next step: until the first animation's look changes, and no sooner than a
  // step's time after the last frame. None while nothing is animated.
  std::optional<int> next_step_ms() const {
    if (animated.empty()) return std::nullopt;
    const float phase = animation_phase();
    const double f = phase - std::floor(phase);
    double wait = kAnimationCycleMs;
    for (std::size_t i = 0; i < animated.size(); ++i) {
      const int looks = animated_looks[i];
      if (looks <= 0) {
        wait = std::min<double>(wait, kAnimationStepMs);
        continue;
      }
      if (animation_look(phase, looks) != shown_looks[i]) {
        wait = 0;
        break;
      }
      const double next = static_cast<double>(shown_looks[i] + 1) / looks;
      wait = std::min(wait, std::max(0.0, (next - f) * kAnimationCycleMs));
    }
    wait = std::max(wait, kAnimationStepMs - (clock_ms() - last_step_ms));
    // Past the look's first moment, not before it.
    return static_cast<int>(std::ceil(std::max(0.0, wait)));
  }
  // A window steps its animations while the last frame drew one, when the next of them changes.
  void sync_animation_timer() {
    if (!host) return;
    const std::optional<int> wait = next_step_ms();
    if (!wait) {
      if (animation_timer) animation_timer->stop();
      return;
    }
    if (!animation_timer) {
      animation_timer = std::make_unique<QTimer>();
      animation_timer->setTimerType(Qt::PreciseTimer);
      animation_timer->setSingleShot(true);
      QObject::connect(animation_timer.get(), &QTimer::timeout, receiver.get(), [this] { step_animations(); });
    }
    animation_timer->start(*wait);
  }
  void step_animations() {
    if (redraw || animated.empty() || !host) return;  // a whole frame is on its way
    // Only the animations whose look changed are drawn again.
    const float phase = animation_phase();
    due_animations.clear();
    for (std::size_t i = 0; i < animated.size(); ++i)
      if (animated_looks[i] <= 0 || animation_look(phase, animated_looks[i]) != shown_looks[i]) due_animations.push_back(i);
    if (due_animations.empty()) {
      sync_animation_timer();
      return;
    }
    animation_due = true;
    due_phase = phase;
    // Rectangles near each other go to the window as one: each rectangle presented is a request
    // of its own to the display server, and the few pixels between them cost less.
    Rect bounds = animated[due_animations.front()];
    float area = 0;
    for (std::size_t i : due_animations) {
      const Rect& r = animated[i];
      const float x0 = std::min(bounds.x, r.x), y0 = std::min(bounds.y, r.y);
      bounds = {x0, y0, std::max(bounds.right(), r.right()) - x0, std::max(bounds.bottom(), r.bottom()) - y0};
      area += r.width * r.height;
    }
    if (due_animations.size() > 1 && bounds.width * bounds.height <= std::max(4 * area, kMergedStepArea)) {
      host->request_update_rect(bounds);
      return;
    }
    for (std::size_t i : due_animations) host->request_update_rect(animated[i]);
  }
  static constexpr float kMergedStepArea = 128 * 128;
  void paint(QPainter& p, Size logical) {
    backdrops.clear();
    draw_frame(p, logical);
    frame_drawn();
  }
  // Every drawing of one frame shows the animations at the same phase.
  struct PhaseHeld {
    Impl& m;
    explicit PhaseHeld(Impl& impl, std::optional<float> at = std::nullopt) : m(impl) { m.frame_phase = at ? *at : m.animation_phase(); }
    ~PhaseHeld() { m.frame_phase.reset(); }
    PhaseHeld(const PhaseHeld&) = delete;
    PhaseHeld& operator=(const PhaseHeld&) = delete;
  };

  // Takes this frame's drawing down and gives the device pixels where it differs from the frame
  // taken down last in `kept` (all of them when that one is gone or of another size).
  QRegion changes(Kept& kept, int w, int h, float s, const QPaintDevice& like) {
    if (!kept.recorder || !kept.recorder->fits(w, h, s)) {
      kept.recorder = std::make_unique<FrameRecorder>(w, h, s, like);
      kept.valid = false;
    }
    {
      QPainter rp(&kept.recorder->device());
      fills.clear();
      taking_fills = true;
      draw_frame(rp, size_);
      taking_fills = false;
    }
    std::vector<DrawnOp> ops = kept.recorder->take();
    const QRegion damage = kept.valid ? frame_damage(kept.ops, ops) : QRegion(0, 0, w, h);
    kept.ops = std::move(ops);
    kept.valid = true;
    return damage;
  }

  // Returns the device pixels drawn. A step draws at the phase it found; any other frame at the
  // phase of now.
  QRegion paint_over(QPainter& p) {
    const PhaseHeld held(*this, animation_due ? std::optional<float>(due_phase) : std::nullopt);
    const QSize px = device_pixels(size_, scale_);
    const int w = px.width(), h = px.height();
    const QRegion whole(0, 0, w, h);
    QPaintDevice* surface = p.device();
    if (!surface || !p.paintEngine() || theme().palette.background.a < 1.f) {
      window_kept.valid = false;
      paint(p, size_);
      return whole;
    }
    if (surface != window_surface) {
      // The first frame on a surface is drawn whole; frames are taken down from the next one on.
      window_surface = surface;
      window_kept = Kept{};
      stepped_over = QRegion();
      paint(p, size_);
      return whole;
    }
    const bool animation_step = std::exchange(animation_due, false);
    if (animation_step && !redraw && !view_dirty && window_kept.valid) {
      // Only the animations moved: the rectangles of those whose look changed are drawn again over
      // the frame the surface shows, and the frame taken down stays as it was (the next whole
      // frame's drawing of them differs from it, so they are among its damage).
      // Each rectangle apart, so that each drawing passes over the widgets far from it, and from the
      // pixels kept under its animations where they are kept.
      std::vector<Rect> due;
      for (std::size_t i : due_animations) {
        due.push_back(animated[i]);
        shown_looks[i] = animation_look(due_phase, animated_looks[i]);
      }
      const QRegion region = animation_region(due, scale_, w, h);
      const Theme th = theme();
      const AnimationBackdrops::Step step{th, scale_, due_phase, cursor, size_, layouts};
      const auto draw = [&](QPainter& on, const QRegion& damage, AnimationTaps* taps) {
        draw_damage(on, damage, w, h, /*cull=*/!overlays_shown, taps);
      };
      for (const QRect& r : region) backdrops.step(p, r, step, draw);
      stepped_over += region;
      ++animation_frames;
      frame_drawn();
      return region;
    }
    backdrops.clear();
    QRegion damage = changes(window_kept, w, h, scale_, *surface);
    damage += std::exchange(stepped_over, QRegion());
    const bool all = draw_damage(p, damage, w, h, /*cull=*/false, nullptr, /*pass_covered=*/true);
    frame_drawn();
    return all ? whole : damage;
  }

  // Draws the frame on `p`, whose surface shows the last one, where `damage` (device pixels of a
  // w × h surface) says they differ. A paint engine takes its system clip when a painter begins
  // on it: the painter begins again within the damage, and once more as it was for its owner.
  // True when the frame was drawn whole instead. With `pass_covered`, the fills this frame's
  // recording took down that later ones paint over within the damage are passed over (only where
  // nothing is drawn outside it).
  bool draw_damage(QPainter& p, const QRegion& damage, int w, int h, bool cull = false, AnimationTaps* taps = nullptr,
                   bool pass_covered = false) {
    if (damage.isEmpty()) return false;
    DrawnTextCollector quiet;  // the recording took the lines down
    const QRect b = damage.boundingRect();
    QPaintDevice* surface = p.device();
    QPaintEngine* engine = p.paintEngine();
    if (b.width() >= w && b.height() >= h) {
      draw_frame(p, size_);
      return true;
    }
    const QRegion before = engine->systemClip();
    p.end();
    const QRegion within = before.isEmpty() ? damage : damage & before;
    engine->setSystemClip(within);
    const bool clipped = p.begin(surface);
    if (clipped) {
      const Rect ink = ink_bounds(b, scale_);
      // Far enough out that a shadow cast from outside still reaches in.
      constexpr float kShadowReach = 48;
      const Rect reach{ink.x - kShadowReach, ink.y - kShadowReach, ink.width + 2 * kShadowReach, ink.height + 2 * kShadowReach};
      std::vector<FillPass> covered;
      if (pass_covered) {
        covered = covered_fills(fills, within);
        fill_skips = &covered;
      }
      draw_frame(p, size_, ink, cull ? std::optional<Rect>(reach) : std::nullopt, taps);
      fill_skips = nullptr;
      p.end();
    }
    engine->setSystemClip(before);
    p.begin(surface);
    if (!clipped) draw_frame(p, size_);
    return !clipped;
  }

  // The logical rectangle whose drawing can reach device pixels `r`: text is passed over by its
  // line boxes, and a margin keeps ink that reaches past them.
  static Rect ink_bounds(const QRect& r, float s) {
    constexpr float kInk = 16;
    return {float(r.x()) / s - kInk, float(r.y()) / s - kInk, float(r.width()) / s + 2 * kInk, float(r.height()) / s + 2 * kInk};
  }
  void frame_drawn() {
    redraw = false;
    ++frames;
    last_step_ms = clock_ms();
    sync_animation_timer();
  }
};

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
    m.frame_drawn();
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
  const QRegion damage = m.changes(m.frame_kept, w, h, s, m.frame);
  if (!damage.isEmpty()) {
    if (!m.frame.isDetached()) {
      m.frame = m.frame.copy();  // the picture handed out before stays as it was
      m.frame.setDevicePixelRatio(s);
    }
    QPainter p(&m.frame);
    m.draw_damage(p, damage, w, h, /*cull=*/false, nullptr, /*pass_covered=*/true);
  }
  m.frame_drawn();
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
std::uint64_t Runtime::animation_steps_from_kept() const { return impl_->backdrops.steps_from_kept(); }
std::uint64_t Runtime::animation_steps_from_looks() const { return impl_->backdrops.steps_from_looks(); }
const std::vector<Rect>& Runtime::animated_rects() const { return impl_->animated; }
void Runtime::set_animation_phase(float phase) {
  impl_->fixed_phase = phase;
}
void Runtime::set_animation_time(std::chrono::milliseconds t) {
  impl_->fixed_phase.reset();
  impl_->fixed_ms = static_cast<double>(t.count());
}
std::optional<int> Runtime::next_animation_step_ms() const { return impl_->next_step_ms(); }
void Runtime::step_animations() { impl_->step_animations(); }
const LayoutQuery& Runtime::measurements() const { return impl_->measurements; }
const ViewTimes& Runtime::view_times() const { return impl_->view_times; }
std::uint64_t Runtime::layouts_done() const { return impl_->layouts; }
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
