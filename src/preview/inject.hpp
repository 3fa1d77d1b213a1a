// The phone's events replayed as a user's input into a window of the desktop: the normalised
// position mapped onto the window's rectangle, the key names and modifier words as keysyms, the
// wheel as notches. The primitives come from an `InputSink` (the X11 layer, or a recorder).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "platform/screen.hpp"
#include "preview/input_event.hpp"

namespace veknative::preview {

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual Status raise(const platform::ScreenWindow& window) = 0;
  virtual Status move_pointer(int x, int y) = 0;
  virtual Status button(int button, bool press) = 0;
  virtual Status key(std::uint32_t keysym, bool press) = 0;
  virtual Status type_keysym(std::uint32_t keysym) = 0;
};

// The sink of the X11 layer.
class ScreenSink final : public InputSink {
 public:
  explicit ScreenSink(platform::Screen& screen) : screen_(screen) {}
  Status raise(const platform::ScreenWindow& w) override { return screen_.raise(w); }
  Status move_pointer(int x, int y) override { return screen_.move_pointer(x, y); }
  Status button(int b, bool press) override { return screen_.button(b, press); }
  Status key(std::uint32_t keysym, bool press) override { return screen_.key(keysym, press); }
  Status type_keysym(std::uint32_t keysym) override { return screen_.type_keysym(keysym); }

 private:
  platform::Screen& screen_;
};

// Where on the screen the phone's frame lies: origin and extent in screen pixels.
struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The keysym of a key name (ASCII letters lowered first): backspace, tab, enter/return,
// esc/escape, pageup, pagedown, end, home, the arrows (also as left/up/right/down) and delete.
std::optional<std::uint32_t> key_keysym(std::string_view name);
// The keysym of a modifier word (exact, lower case): ctrl/control, shift, alt/option,
// meta/cmd/command/super.
std::optional<std::uint32_t> modifier_keysym(std::string_view word);
// The keysym that types one Unicode character.
std::uint32_t char_keysym(char32_t c);
// The pixel of a normalised position: the rectangle's size at least 1, the position limited to
// 0..1, rounded half away from zero.
std::pair<int, int> map_position(const ScreenRect& rect, double u, double v);

// Replays one event into the rectangle (expected valid). Errors: "unknown pointer action {}",
// "unsupported key {}", or the sink's.
Status inject_input(InputSink& sink, const ScreenRect& rect, const InputEvent& event);
// For a captured window: validates the event, raises the window, then injects into its client
// area below `inset_top` (the configured band).
Status focus_target_window(InputSink& sink, const platform::ScreenWindow& window, double inset_top, const InputEvent& event);

}  // namespace veknative::preview
