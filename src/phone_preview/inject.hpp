// The phone's events replayed as a user's input into a window of the desktop: the normalised
// position mapped onto the window's rectangle, the key names and modifier words as keysyms, the
// wheel as notches. The primitives come from an `InputSink` (the X11 layer, or a recorder).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/screen.hpp"
#include "phone_preview/input_event.hpp"
#include "phone_preview/requests.hpp"

namespace veknative::phone_preview {

using platform::InputSink;

// The sink of the X11 layer.
class ScreenSink final : public InputSink {
 public:
  explicit ScreenSink(platform::Screen& screen) : screen_(screen) {}
  Status raise(const platform::ScreenWindow& w) override { return screen_.raise(w); }
  Status move_pointer(int x, int y) override { return screen_.move_pointer(x, y); }
  Status button(int b, bool press) override { return screen_.button(b, press); }
  Status key(std::uint32_t keysym, bool press) override { return screen_.key(keysym, press); }
  Status type_keysym(std::uint32_t keysym) override { return screen_.type_keysym(keysym); }
  Result<std::optional<platform::ScreenWindow>> locate(const platform::ScreenWindow& w) override {
    return screen_.locate(w);
  }
  Result<bool> has_focus(const platform::ScreenWindow& w) override { return screen_.has_focus(w); }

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
// "unsupported key {}", "the key chord {} belongs to the desktop and is not sent" (see
// desktop_chord), or the sink's.
Status inject_input(InputSink& sink, const ScreenRect& rect, const InputEvent& event);
// For a captured window: validates the event, raises the window, then injects into its client
// area below `inset_top` (the configured band).
Status focus_target_window(InputSink& sink, const platform::ScreenWindow& window, double inset_top,
                           const InputEvent& event);
// A chord the desktop answers rather than the window: any with super, ctrl with alt, alt with tab
// or esc, ctrl with esc. A phone's keys stay inside the window it steers.
bool desktop_chord(const KeyEvent& key);
// Before a batch for a captured window: it is still listed where its last frame showed it, and,
// raised, it holds the keyboard focus. Errors: "window {} is gone", "window {} moved since its last
// frame", "window {} does not have the keyboard focus", "cannot tell where window {} is: {}".
Status check_window_target(InputSink& sink, const platform::ScreenWindow& window);
// A batch for a captured window, checked as above, then in order; the first failure ends it.
Status inject_window_events(InputSink& sink, const platform::ScreenWindow& window, double inset_top,
                            const std::vector<InputEvent>& events);
// A batch for the program's own window: the rectangle of its last frame (`app_input_rect`), each
// event validated and injected in order; the first failure ends the batch.
Status apply_app_input(InputSink& sink, const PreviewState& state, const std::vector<InputEvent>& events);

// Of the windows of at least 120 × 120 whose owner or title holds `text` (ASCII case ignored),
// the one named exactly as `text` without its surrounding blanks (owner 4, title 2 points), then
// the largest, then the first listed; "no window matches {} ({} on-screen windows)" otherwise.
Result<platform::ScreenWindow> find_window(const std::vector<platform::ScreenWindow>& windows, std::string_view text);

}  // namespace veknative::phone_preview
