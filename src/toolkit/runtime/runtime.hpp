// The runtime: one program (update / view / subscription / theme), its widget tree, event
// dispatch, tasks and drawing. Windows and the headless harness drive the same runtime.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/core.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/widgets/measured.hpp"
#include "toolkit/runtime/msg.hpp"
#include "toolkit/runtime/task.hpp"
#include "toolkit/runtime/view_times.hpp"
#include "toolkit/widgets/widget.hpp"

class QEvent;
class QPainter;
class QImage;
class QRegion;
class QObject;

namespace veknative::toolkit {

// A type-erased program; build one from an application object with `program_of`.
struct Program {
  std::function<Task(Msg)> update;
  std::function<Element()> view;
  std::function<Subscription()> subscription;
  std::function<Theme()> theme;
  std::function<std::string()> title;
  // Whether the view now shows the program's main content (start-up measurements); unset: never.
  std::function<bool()> content_shown;
  // The text field that takes typed text when no widget has the keyboard; unset or none: no such
  // field, the keys go to the listeners alone.
  std::function<std::optional<std::string>()> default_focus;
  // Handed the runtime's layout query when the runtime is made, and null when it goes: where the
  // measured widgets were laid out, for the program's handlers and views to read.
  std::function<void(const LayoutQuery*)> attach_layout;
  // Handed the runtime's timing of view builds when the runtime is made, and null when it goes.
  std::function<void(const ViewTimes*)> attach_view_times;
  // Called once when the window's event loop has ended, before the window and the runtime are
  // torn down: the program asks its background threads to end, so that they do while the window
  // goes and its own joins wait less. Unset: nothing.
  std::function<void()> loop_ended;
};

// An application: `update(Message) -> Task`, `view() const -> Element`, optionally
// `subscription() const`, `theme() const` and `title() const`.
template <class App>
concept Application = requires(App& a, const App& c, typename App::Message m) {
  { a.update(m) } -> std::convertible_to<Task>;
  { c.view() } -> std::convertible_to<Element>;
};

template <Application App>
Program program_of(App& app) {
  Program p;
  p.update = [&app](Msg m) -> Task {
    if (auto* v = m.get<typename App::Message>()) return app.update(*v);
    return {};
  };
  p.view = [&app] { return Element(static_cast<const App&>(app).view()); };
  if constexpr (requires(const App& c) {
                  { c.subscription() } -> std::convertible_to<Subscription>;
                }) {
    p.subscription = [&app] { return static_cast<const App&>(app).subscription(); };
  }
  if constexpr (requires(const App& c) {
                  { c.theme() } -> std::convertible_to<Theme>;
                }) {
    p.theme = [&app] { return static_cast<const App&>(app).theme(); };
  }
  if constexpr (requires(const App& c) {
                  { c.default_focus() } -> std::convertible_to<std::optional<std::string>>;
                }) {
    p.default_focus = [&app] { return static_cast<const App&>(app).default_focus(); };
  }
  if constexpr (requires(App & a, const LayoutQuery* q) { a.attach_layout(q); }) {
    p.attach_layout = [&app](const LayoutQuery* q) { app.attach_layout(q); };
  }
  if constexpr (requires(App & a, const ViewTimes* t) { a.attach_view_times(t); }) {
    p.attach_view_times = [&app](const ViewTimes* t) { app.attach_view_times(t); };
  }
  if constexpr (requires(const App& c) {
                  { c.title() } -> std::convertible_to<std::string>;
                }) {
    p.title = [&app] { return static_cast<const App&>(app).title(); };
  }
  return p;
}

// What a runtime needs of the surface that shows it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void request_update() = 0;  // coalesced repaint
  // A coalesced repaint of a logical rectangle only (an animation's next step).
  virtual void request_update_rect(const Rect& logical) {
    (void)logical;
    request_update();
  }
  virtual void set_cursor(CursorShape shape) = 0;
  virtual void window_action(const WindowAction& action) = 0;
  virtual void input_method_changed() = 0;
  virtual void exit() = 0;
  virtual WindowMode mode() const { return WindowMode::Windowed; }
  virtual NativeHandle native_handle() const { return {}; }
};

class Runtime {
 public:
  explicit Runtime(Program program, WindowHost* host = nullptr);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Builds the first view and runs the boot task.
  void start(Task boot = {});
  void resize(Size logical, float scale);
  Size size() const;
  float scale() const;

  // Translates a Qt input event and dispatches it; true when it was one of ours.
  bool handle_qevent(QEvent* e);
  void dispatch(const Event& e);
  // Runs queued messages now (the GUI loop also does this on its own).
  void process_messages();
  // Hands the program a message as if a widget had published it.
  void send(Msg m);

  void paint(QPainter& painter);
  // Draws the frame over the last one drawn with it on the same surface, which still shows that
  // frame (a window's backing store): only the pixels where this frame's drawing differs are
  // drawn. The first frame on a surface, and the one after it changed size or was lost, is drawn
  // whole. `drawn`, when given, is set to the device pixels drawn (empty: nothing changed), all a
  // window needs to send on to the display.
  void paint_over(QPainter& painter, QRegion* drawn = nullptr);
  // The window has sent the frame just drawn to the display: the messages held for it
  // (Task::after_frame) are handled on the next turn of the loop.
  void frame_presented();
  // The surface paint_over() drew on no longer shows the last frame.
  void surface_lost();
  // The current frame drawn into an image of size * scale pixels.
  QImage render(float scale = 0) const;
  bool needs_redraw() const;

  // Input method state of the focused input.
  bool ime_enabled() const;
  bool ime_secure() const;
  Rect ime_cursor_rect() const;
  QObject* ime_object() const;

  // The last layout (tests read rectangles from it).
  const Node& layout() const;
  // Where the measured widgets are now (the query the program is handed).
  const LayoutQuery& measurements() const;
  // How long the view builds took (what the program is handed).
  const ViewTimes& view_times() const;
  CursorShape cursor_shape() const;
  // The program's title now (empty when it has none).
  std::string title() const;
  std::uint64_t frames_drawn() const;
  // Frames that drew only the animations' rectangles (counted in frames_drawn too).
  std::uint64_t animation_frames_drawn() const;
  // Frames that moved a scrolled layer's pixels already drawn by its scroll (counted in
  // frames_drawn too) and drew only what came into view and what else changed.
  std::uint64_t shifted_frames_drawn() const;
  // Rectangles of animation steps drawn from the pixels kept under their animations (no widget
  // around them drawn again).
  std::uint64_t animation_steps_from_kept() const;
  // Those of them copied whole from the pixels kept of a look that came round again.
  std::uint64_t animation_steps_from_looks() const;
  // Where animation elements were drawn in the last frame (logical).
  const std::vector<Rect>& animated_rects() const;
  // Animations draw at this phase from their next drawing on instead of following the clock
  // (which a runtime without a window never does: it draws them at phase 0).
  void set_animation_phase(float phase);
  // Animations follow a clock stopped at `t` (their phase is where a cycle is at `t`) instead.
  void set_animation_time(std::chrono::milliseconds t);
  // How long a window waits before its next animation step: until the first look of an animation
  // changes (no sooner than a step's time after the last frame); none while nothing is animated.
  std::optional<int> next_animation_step_ms() const;
  // What a window's animation timer does on each step: asks its host to repaint the animations'
  // rectangles, which the next paint_over() draws without building or laying out the view.
  void step_animations();
  std::uint64_t layouts_done() const;
  // The subscription timers made so far (a timer kept across messages counts once).
  std::uint64_t timers_made() const;
  void set_clipboard_override(std::function<std::string()> read, std::function<void(std::string)> write);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Renders an element alone (no program) into an image: logical size times scale pixels.
QImage render_to_image(const Element& element, Size size, float scale = 1, const Theme& theme = Theme::light(),
                       std::optional<Color> text_color = std::nullopt);
// The size an element takes under limits.
Size measure(const Element& element, const Limits& limits);

// Window settings for `run`.
struct Settings {
  std::string app_id = "VEKNative";
  std::string title;
  Size size{1440, 900};
  Size min_size{0, 0};
  bool decorations = true;
  bool fullscreen = false;
  std::optional<Point> position;
  ImageHandle icon;  // none when it holds no decodable image
  // The application's default font family and text size (logical pixels), and whether text and
  // shapes are drawn antialiased.
  std::string default_font = "Inter";
  float default_text_size = 16.0f;
  bool antialiasing = true;
};

// Opens the window and runs the event loop until it closes. An empty string means success.
// Needs a QGuiApplication to exist. File dialogs are shown by the veknative-file-dialog program
// next to the running one.
std::string run(const Settings& settings, Program program, Task boot = {});

}  // namespace veknative::toolkit
