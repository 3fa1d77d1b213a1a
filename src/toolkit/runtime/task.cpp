#include "toolkit/runtime/task.hpp"

#include <algorithm>
#include <cmath>

#include "toolkit/runtime/task_impl.hpp"
#include "toolkit/widgets/focus.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

namespace {
template <class A>
Task one(A what) {
  auto a = std::make_shared<Task::Action>();
  a->what = std::move(what);
  return Task({a});
}
MsgMapper compose(const MsgMapper& inner, const MsgMapper& outer) {
  if (!inner) return outer;
  return [inner, outer](Msg m) { return outer(inner(std::move(m))); };
}
}  // namespace

Task Task::done(Msg m) { return one(act::Done{std::move(m)}); }
Task Task::after_frame(Msg m) { return one(act::AfterFrame{std::move(m)}); }
Task Task::batch(std::vector<Task> tasks) {
  std::vector<std::shared_ptr<const Action>> all;
  bool changes = tasks.empty();
  for (Task& t : tasks) {
    all.insert(all.end(), t.actions_.begin(), t.actions_.end());
    changes = changes || t.changes_view_;
  }
  Task out(std::move(all));
  out.changes_view_ = changes;
  return out;
}
Task Task::unchanged(Task task) {
  task.changes_view_ = false;
  return task;
}
Task Task::perform(std::function<void(std::function<void(Msg)>)> start) { return one(act::Perform{std::move(start)}); }
Task Task::blocking(std::function<Msg()> work, std::function<Msg(std::string)> on_error) {
  return one(act::Blocking{std::move(work), std::move(on_error)});
}
Task Task::delay(std::chrono::milliseconds after, Msg m) { return one(act::Delay{after, std::move(m)}); }
Task Task::exit() { return one(act::Exit{}); }
Task Task::window(WindowAction a) { return one(act::Window{std::move(a)}); }
Task Task::operate(std::function<std::shared_ptr<Operation>()> make,
                   std::function<std::optional<Msg>(const Operation&)> result) {
  return one(act::Operate{std::move(make), std::move(result)});
}
Task Task::screenshot(std::function<Msg(Screenshot)> f) { return one(act::TakeScreenshot{std::move(f)}); }
Task Task::window_mode(std::function<Msg(WindowMode)> f) { return one(act::GetMode{std::move(f)}); }
Task Task::native_handle(std::function<Msg(NativeHandle)> f) { return one(act::GetHandle{std::move(f)}); }
Task Task::clipboard_write_text(std::string text) { return one(act::ClipboardWriteText{std::move(text)}); }
Task Task::clipboard_read_text(std::function<Msg(std::optional<std::string>)> f) {
  return one(act::ClipboardReadText{std::move(f)});
}
Task Task::clipboard_write_image(ImageHandle image) { return one(act::ClipboardWriteImage{std::move(image)}); }
Task Task::clipboard_read_image(std::function<Msg(std::optional<ImageHandle>)> f) {
  return one(act::ClipboardReadImage{std::move(f)});
}
Task Task::clipboard_read_files(std::function<Msg(std::vector<std::string>)> f) {
  return one(act::ClipboardReadFiles{std::move(f)});
}
Task Task::file_dialog(DialogKind kind, FileDialogOptions options, std::function<Msg(std::vector<std::string>)> f,
                       std::function<Msg(std::string)> on_error) {
  return one(act::Dialog{kind, std::move(options), std::move(f), std::move(on_error)});
}

Task Task::map(MsgMapper f) const {
  std::vector<std::shared_ptr<const Action>> out;
  out.reserve(actions_.size());
  for (const auto& a : actions_) {
    auto copy = std::make_shared<Action>(*a);
    copy->mapper = compose(a->mapper, f);
    out.push_back(std::move(copy));
  }
  Task mapped(std::move(out));
  mapped.changes_view_ = changes_view_;
  return mapped;
}

// ---- widget operations ----

namespace {
struct FocusOp final : Operation {
  std::string target;
  void focusable(const std::string* id, bool& focused) override { focused = id && *id == target; }
};
// Focuses the field and selects its text from `from` to `to` (to its end without `to`), so that
// typing replaces that part. The text's length bounds the range, not the caret: a field kept under
// its id stays focused after an Enter closed it, so when it opens again with another text its
// caret is wherever the last typing left it.
struct FocusSelectOp final : Operation {
  std::string target;
  int from = 0;
  std::optional<int> to;
  void focusable(const std::string* id, bool& focused) override { focused = id && *id == target; }
  void text_input(const std::string* id, State& state) override {
    if (!id || *id != target) return;
    auto* field = dynamic_cast<TextInputState*>(&state);
    if (!field) return;
    const int end = field->length;
    field->anchor = std::clamp(from, 0, end);
    field->cursor = std::clamp(to.value_or(end), field->anchor, end);
  }
};
struct IsFocusedOp final : Operation {
  std::string target;
  bool found = false;
  void focusable(const std::string* id, bool& focused) override {
    if (id && *id == target && focused) found = true;
  }
  bool finished() const override { return found; }
};
struct SnapOp final : Operation {
  std::string target;
  float rx = 0, ry = 0;
  bool met = false;
  bool finished() const override { return met; }
  void scrollable(const std::string* id, ScrollState& st, const Rect&, Size) override {
    if (!id || *id != target) return;
    met = true;
    float y = std::clamp(ry, 0.f, 1.f), x = std::clamp(rx, 0.f, 1.f);
    st.y = {true, st.anchored_end ? 1 - y : y};
    st.x = {true, st.anchored_end ? 1 - x : x};
  }
};
struct ScrollToOp final : Operation {
  std::string target;
  Point at;
  bool met = false;
  bool finished() const override { return met; }
  void scrollable(const std::string* id, ScrollState& st, const Rect& b, Size content) override {
    if (!id || *id != target) return;
    met = true;
    float my = std::max(0.f, content.height - b.height), mx = std::max(0.f, content.width - b.width);
    float y = std::clamp(at.y, 0.f, my), x = std::clamp(at.x, 0.f, mx);
    st.y = {false, st.anchored_end ? my - y : y};
    st.x = {false, st.anchored_end ? mx - x : x};
  }
};
struct ScrollPagesOp final : Operation {
  std::string target;
  float pages = 0;
  std::optional<Viewport> reached;
  bool finished() const override { return reached.has_value(); }
  void scrollable(const std::string* id, ScrollState& st, const Rect& b, Size content) override {
    if (!id || *id != target) return;
    const float max = std::max(0.f, content.height - b.height);
    float shown = st.resolve(st.y, max);
    if (st.anchored_end) shown = max - shown;
    float y = std::isinf(pages) ? (pages < 0 ? 0.f : max) : shown + pages * b.height * 0.9f;
    y = std::clamp(y, 0.f, max);
    st.y = {false, st.anchored_end ? max - y : y};
    reached = Viewport{{0, y}, {0, max > 0 ? y / max : 0.f}, b, Rect{{b.x, b.y - y}, content}};
  }
};
}  // namespace

Task scroll_pages(std::string id, float pages, std::function<Msg(Viewport)> report) {
  return Task::operate(
      [id, pages] {
        auto op = std::make_shared<ScrollPagesOp>();
        op->target = id;
        op->pages = pages;
        return op;
      },
      [report](const Operation& op) -> std::optional<Msg> {
        const auto& reached = static_cast<const ScrollPagesOp&>(op).reached;
        if (!reached || !report) return std::nullopt;
        return report(*reached);
      });
}

Task focus(std::string id) {
  return Task::operate([id] {
    auto op = std::make_shared<FocusOp>();
    op->target = id;
    return op;
  });
}
Task focus_select_all(std::string id) {
  return Task::operate([id] {
    auto op = std::make_shared<FocusSelectOp>();
    op->target = id;
    return op;
  });
}
Task focus_select(std::string id, int from, int to) {
  return Task::operate([id, from, to] {
    auto op = std::make_shared<FocusSelectOp>();
    op->target = id;
    op->from = from;
    op->to = to;
    return op;
  });
}
Task is_focused(std::string id, std::function<Msg(bool)> f) {
  return Task::operate(
      [id] {
        auto op = std::make_shared<IsFocusedOp>();
        op->target = id;
        return op;
      },
      [f](const Operation& op) -> std::optional<Msg> {
        Msg m = f(static_cast<const IsFocusedOp&>(op).found);
        if (m.empty()) return std::nullopt;  // an empty answer publishes nothing
        return m;
      });
}
Task snap_to(std::string id, float relative_y, float relative_x) {
  return Task::operate([=] {
    auto op = std::make_shared<SnapOp>();
    op->target = id;
    op->ry = relative_y;
    op->rx = relative_x;
    return op;
  });
}
Task scroll_to(std::string id, Point absolute) {
  return Task::operate([=] {
    auto op = std::make_shared<ScrollToOp>();
    op->target = id;
    op->at = absolute;
    return op;
  });
}

namespace window {
namespace {
Task act_of(WindowAction::Kind k) {
  WindowAction a;
  a.kind = k;
  return Task::window(std::move(a));
}
}  // namespace
Task drag() { return act_of(WindowAction::Kind::Drag); }
Task resize(ResizeEdge edge) {
  WindowAction a;
  a.kind = WindowAction::Kind::Resize;
  a.edge = edge;
  return Task::window(std::move(a));
}
Task minimize() { return act_of(WindowAction::Kind::Minimize); }
Task toggle_maximize() { return act_of(WindowAction::Kind::ToggleMaximize); }
Task close() { return act_of(WindowAction::Kind::Close); }
Task set_min_size(Size s) {
  WindowAction a;
  a.kind = WindowAction::Kind::SetMinSize;
  a.size = s;
  return Task::window(std::move(a));
}
Task set_mode(WindowMode m) {
  WindowAction a;
  a.kind = WindowAction::Kind::SetMode;
  a.mode = m;
  return Task::window(std::move(a));
}
Task set_icon(ImageHandle icon) {
  WindowAction a;
  a.kind = WindowAction::Kind::SetIcon;
  a.icon = std::move(icon);
  return Task::window(std::move(a));
}
}  // namespace window

// ---- subscriptions ----

Subscription Subscription::batch(std::vector<Subscription> subs) {
  std::vector<std::shared_ptr<const Recipe>> all;
  for (Subscription& s : subs) all.insert(all.end(), s.recipes_.begin(), s.recipes_.end());
  return Subscription(std::move(all));
}
Subscription Subscription::every(std::chrono::milliseconds period, Msg m) {
  auto r = std::make_shared<Recipe>();
  r->what = Recipe::Timer{period, std::move(m)};
  return Subscription({r});
}
Subscription Subscription::at(std::chrono::steady_clock::time_point deadline, Msg m) {
  auto r = std::make_shared<Recipe>();
  r->what = Recipe::At{deadline, std::move(m)};
  return Subscription({r});
}
Subscription Subscription::listen(std::function<std::optional<Msg>(const Event&, Status, int)> f) {
  auto r = std::make_shared<Recipe>();
  r->what = Recipe::Listen{std::move(f)};
  return Subscription({r});
}
Subscription Subscription::uncaptured_keys(std::function<std::optional<Msg>(const Event&)> f) {
  return listen([f](const Event& e, Status s, int) -> std::optional<Msg> {
    if (s == Status::Captured) return std::nullopt;
    if (!std::holds_alternative<ev::KeyPressed>(e) && !std::holds_alternative<ev::KeyReleased>(e) &&
        !std::holds_alternative<ev::ModifiersChanged>(e))
      return std::nullopt;
    return f(e);
  });
}
Subscription Subscription::uncaptured(std::function<std::optional<Msg>(const Event&)> f) {
  return listen([f](const Event& e, Status s, int) -> std::optional<Msg> {
    if (s == Status::Captured) return std::nullopt;
    return f(e);
  });
}
Subscription Subscription::resizes(std::function<Msg(int, Size)> f) {
  return listen([f](const Event& e, Status, int window) -> std::optional<Msg> {
    if (auto* r = std::get_if<ev::WindowResized>(&e)) return f(window, r->size);
    return std::nullopt;
  });
}
Subscription Subscription::source(std::string id, std::function<void(std::function<void()>)> attach,
                                  std::function<std::vector<Msg>()> drain, std::function<void()> detach) {
  auto r = std::make_shared<Recipe>();
  r->what = Recipe::Source{std::move(id), std::move(attach), std::move(drain), std::move(detach)};
  return Subscription({r});
}
Subscription Subscription::map(MsgMapper f) const {
  std::vector<std::shared_ptr<const Recipe>> out;
  for (const auto& r : recipes_) {
    auto copy = std::make_shared<Recipe>(*r);
    if (auto* t = std::get_if<Recipe::Timer>(&copy->what)) {
      t->msg = f(t->msg);  // timers are identified by their final message
    } else if (auto* a = std::get_if<Recipe::At>(&copy->what)) {
      a->msg = f(a->msg);
    } else {
      copy->mapper = compose(r->mapper, f);
    }
    out.push_back(std::move(copy));
  }
  return Subscription(std::move(out));
}

}  // namespace veknative::toolkit
