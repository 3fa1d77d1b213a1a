// The mobile access panel: the relay sign-in and registration form while signed out, else the
// status page of the relay link (account, host id, slug, trusted host, heartbeat, last error) with
// Disconnect or Reconnect; and the height estimate the root view places the popover with.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/relay/state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/palette.hpp"

namespace veknative::app::relay_panel {

toolkit::Element view_mobile_access(const RelaySlice& state, bool zh, const ui::Palette& p);
// The laid-out panel's height (padding included), estimated from its rows and wrapped texts.
float mobile_access_height(const RelaySlice& state, bool zh);

// A tab-like pill: the accent when chosen, a ring when focused.
toolkit::Element chip_button(const ui::Palette& p, std::string label, bool chosen, bool focused, toolkit::Msg msg);

// Lines of a text wrapped at any character at that width (wide characters count the font size,
// white space 0.3 of it, the rest 0.56).
std::uint32_t estimate_wrapped_lines(std::string_view text, float max_width, float font_size);

}  // namespace veknative::app::relay_panel
