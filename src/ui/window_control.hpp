// The minimise, maximise/restore and close controls of the self-drawn title rows.
#pragma once

#include <cstdint>

#include "toolkit/widgets/widgets.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {

enum class WindowControl : std::uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };

struct WindowControlState : toolkit::State {
  bool hovered = false;
  bool pressed = false;
};

// A fixed 34 x 26 widget: rounded hover background (red with a white cross for close), the icon
// centred at 16 x 16, and the message sent on a left press and release over it.
toolkit::Element window_control_button(toolkit::Msg msg, const Palette& palette, WindowControl control);

}  // namespace veknative::ui
