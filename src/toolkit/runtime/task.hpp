// Tasks (work that yields messages) and subscriptions (timers and event listeners).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/runtime/msg.hpp"
#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

struct Operation;

enum class ResizeEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };
enum class WindowMode { Windowed, Fullscreen };

struct WindowAction {
  enum class Kind {
    Drag,
    Resize,
    Minimize,
    ToggleMaximize,
    Close,
    SetMinSize,
    SetMode,
    SetIcon,
    SetTitle,
    Screenshot,
    GetMode,
  };
  Kind kind = Kind::Drag;
  ResizeEdge edge = ResizeEdge::North;
  Size size;
  WindowMode mode = WindowMode::Windowed;
  ImageHandle icon;
  std::string title;
};

// A picture of the window's current frame: straight-alpha RGBA8 rows, physical pixels.
struct Screenshot {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  float scale = 1;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

struct NativeHandle {
  std::string kind;
  std::uintptr_t id = 0;
  float scale = 1;
  friend bool operator==(const NativeHandle&, const NativeHandle&) = default;
};

struct FileDialogOptions {
  std::string title;
  std::string start_folder;
  std::string suggested_name;        // save dialogs
  std::vector<std::string> filters;  // e.g. "Images (*.png *.jpg)"
};

class Task {
 public:
  Task() = default;  // does nothing
  static Task none() { return {}; }
  // Yields a message right away (on the next turn of the loop).
  static Task done(Msg m);
  static Task batch(std::vector<Task> tasks);
  // Callback-style async work: `start` gets a completion callable that may be invoked from any
  // thread; the first call's message is delivered on the GUI thread, later calls are ignored.
  static Task perform(std::function<void(std::function<void(Msg)>)> start);
  // Runs `work` on the blocking pool; an exception becomes `on_error(what)`.
  static Task blocking(std::function<Msg()> work, std::function<Msg(std::string)> on_error = nullptr);
  static Task delay(std::chrono::milliseconds after, Msg m);
  // Yields a message once the window has presented its next frame (on the turn of the loop after
  // it), for work that need not hold that frame up; a runtime without a window yields it right away.
  static Task after_frame(Msg m);
  static Task exit();
  static Task window(WindowAction a);
  // The current frame re-rendered offscreen at the window's scale.
  static Task screenshot(std::function<Msg(Screenshot)> f);
  static Task window_mode(std::function<Msg(WindowMode)> f);
  // The platform window: kind ("xcb", "wayland", "windows", "cocoa", "offscreen", ...), its
  // native id, and the scale factor.
  static Task native_handle(std::function<Msg(NativeHandle)> f);
  // A widget operation, applied after the next layout. `result` may yield a message from it.
  static Task operate(std::function<std::shared_ptr<Operation>()> make,
                      std::function<std::optional<Msg>(const Operation&)> result = nullptr);
  static Task clipboard_write_text(std::string text);
  static Task clipboard_read_text(std::function<Msg(std::optional<std::string>)> f);
  static Task clipboard_write_image(ImageHandle image);
  static Task clipboard_read_image(std::function<Msg(std::optional<ImageHandle>)> f);
  static Task clipboard_read_files(std::function<Msg(std::vector<std::string>)> f);
  enum class DialogKind { OpenFile, OpenFiles, Folder, Save };
  // Native file dialog, asynchronous; cancel yields an empty list. A dialog that could not be
  // shown (its program missing, or ended without an answer) yields `on_error(why)`, or the empty
  // list when there is none.
  static Task file_dialog(DialogKind kind, FileDialogOptions options, std::function<Msg(std::vector<std::string>)> f,
                          std::function<Msg(std::string)> on_error = nullptr);

  // The same work, marked as having changed nothing the view shows: the runtime builds no view
  // and draws nothing for a batch of messages whose tasks are all marked so.
  static Task unchanged(Task task);
  static Task unchanged() { return unchanged(Task()); }
  bool changes_view() const { return changes_view_; }

  Task map(MsgMapper f) const;
  bool empty() const { return actions_.empty(); }

  struct Action;
  explicit Task(std::vector<std::shared_ptr<const Action>> actions) : actions_(std::move(actions)) {}
  const std::vector<std::shared_ptr<const Action>>& actions() const { return actions_; }

 private:
  std::vector<std::shared_ptr<const Action>> actions_;
  bool changes_view_ = true;
};

// Widget operations by id.
Task focus(std::string id);
// Focuses the text field and selects its whole text.
Task focus_select_all(std::string id);
// Focuses the text field and selects the UTF-16 range [from, to) of its text (a file's name
// without its extension, say), clamped to the text.
Task focus_select(std::string id, int from, int to);
Task is_focused(std::string id, std::function<Msg(bool)> f);
Task snap_to(std::string id, float relative_y, float relative_x = 0);  // 1.0 = end
Task scroll_to(std::string id, Point absolute);

namespace window {
Task drag();
Task resize(ResizeEdge edge);
Task minimize();
Task toggle_maximize();
Task close();
Task set_min_size(Size s);
Task set_mode(WindowMode m);
Task set_icon(ImageHandle icon);
}  // namespace window

class Subscription {
 public:
  Subscription() = default;
  static Subscription none() { return {}; }
  static Subscription batch(std::vector<Subscription> subs);
  // A timer identified by (period, message): kept while returned, counting from when added.
  static Subscription every(std::chrono::milliseconds period, Msg m);
  // One message at a point in time, identified by (deadline, message): kept while returned, it
  // fires once when the deadline comes (at once when it has passed). Use it for a wait whose
  // end is known, so that the timer outlives the messages that come before it.
  static Subscription at(std::chrono::steady_clock::time_point deadline, Msg m);
  // Every event, with whether a widget captured it and the window id.
  static Subscription listen(std::function<std::optional<Msg>(const Event&, Status, int)> f);
  // Keyboard events no widget captured.
  static Subscription uncaptured_keys(std::function<std::optional<Msg>(const Event&)> f);
  // Every event no widget captured.
  static Subscription uncaptured(std::function<std::optional<Msg>(const Event&)> f);
  static Subscription resizes(std::function<Msg(int window, Size)> f);
  // Messages that another thread queues (see receiver_subscription.hpp for a channel's receiver).
  // When the subscription starts, `attach` is given a wake function that any thread may call once
  // something is queued (a channel's waker); the runtime then calls `drain` on the GUI thread and
  // hands the program what it returns, in order, as one batch. Wakes that come while a drain is
  // pending are merged. `detach` runs when the subscription ends or the runtime goes. `id` tells
  // one source from another while the program's subscriptions are rebuilt.
  static Subscription source(std::string id, std::function<void(std::function<void()> wake)> attach,
                             std::function<std::vector<Msg>()> drain, std::function<void()> detach = nullptr);
  Subscription map(MsgMapper f) const;

  struct Recipe;
  explicit Subscription(std::vector<std::shared_ptr<const Recipe>> r) : recipes_(std::move(r)) {}
  const std::vector<std::shared_ptr<const Recipe>>& recipes() const { return recipes_; }

 private:
  std::vector<std::shared_ptr<const Recipe>> recipes_;
};

}  // namespace veknative::toolkit
