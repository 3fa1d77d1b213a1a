// The desktop's windows for the phone preview: listing the top-level windows, capturing one (or
// the whole screen) as pixels, and the input primitives that replay a phone's gestures there. On
// X11 through xcb with the XTest extension; elsewhere (or without an X display) opening fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace veknative::platform {

// One top-level window as the list gives it.
struct ScreenWindow {
  std::uint64_t handle = 0;  // the platform's window id
  std::string app_name;      // the owning program (X11: the class of WM_CLASS)
  std::string title;
  double left = 0, top = 0;  // the bounds, in screen pixels
  double width = 1, height = 1;
  std::int64_t client_inset_x = 0, client_inset_y = 0;
  std::int64_t client_width = 1, client_height = 1;
  std::uint32_t id = 0;  // the low 32 bits of the handle: how the phone names the window
  std::uint32_t pid = 0;
  friend bool operator==(const ScreenWindow&, const ScreenWindow&) = default;
};

// 8-bit RGBA rows.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The input primitives that replay a user's gestures: raising a window, the pointer, its buttons
// (1 left, 3 right, 4 and 5 the vertical wheel) and keys by keysym.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual Status raise(const ScreenWindow& window) = 0;
  virtual Status move_pointer(int x, int y) = 0;
  virtual Status button(int button, bool press) = 0;
  virtual Status key(std::uint32_t keysym, bool press) = 0;
  virtual Status type_keysym(std::uint32_t keysym) = 0;
  // The window as the desktop lists it now; none once it is gone.
  virtual Result<std::optional<ScreenWindow>> locate(const ScreenWindow& window) = 0;
  // Whether the keyboard focus lies in the window.
  virtual Result<bool> has_focus(const ScreenWindow& window) = 0;
};

class Screen final : public InputSink {
 public:
  // The X display named (empty: $DISPLAY). Errors: "no X display" (none named), "cannot open X
  // display {}", "the X server has no XTest extension" is not an error (input then fails).
  static Result<std::unique_ptr<Screen>> open(const std::string& display = {});
  ~Screen() override;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Mapped top-level windows, top of the stacking order first where the window manager says it.
  Result<std::vector<ScreenWindow>> list_windows();
  // The window's pixels (covered parts included where the server composites) and its list entry;
  // "window {id} is gone" when it is no longer listed.
  Result<std::pair<Pixels, ScreenWindow>> capture_window(std::uint32_t id);
  // The whole screen.
  Result<Pixels> capture_screen();
  std::pair<int, int> screen_size() const;
  // Where the window's top-left pixel lies on the screen (any window, listed or not).
  Result<std::pair<int, int>> origin(std::uint64_t handle);

  // Input as a user makes it (XTest): each call is flushed and synchronised.
  Status raise(const ScreenWindow& window) override;
  Status move_pointer(int x, int y) override;
  Status button(int button, bool press) override;
  // A keysym pressed or released; a keysym the keyboard lacks is mapped onto a spare key first.
  Status key(std::uint32_t keysym, bool press) override;
  // Types one character (a keysym with Shift where its level needs it).
  Status type_keysym(std::uint32_t keysym) override;
  Result<std::optional<ScreenWindow>> locate(const ScreenWindow& window) override;
  Result<bool> has_focus(const ScreenWindow& window) override;

  struct Impl;

 private:
  explicit Screen(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::platform
