// Keyboard moves among a window's widgets: the focus scope of a dialog that Tab moves within, and
// the paging of a scrollable by keys.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "toolkit/runtime/task.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::toolkit {

// The fields and enabled buttons inside make one focus scope (a dialog's): Tab and Shift+Tab that
// no widget takes move the keyboard to the next or the previous of them in the topmost scope, round
// from the last to the first, and into that scope when the focus is outside it. Without a scope Tab
// moves nothing, so buttons outside dialogs never take the keyboard. A focused button shows a ring
// (`Theme::focus_ring`) and Enter or Space presses it; a press of the pointer puts the ring away.
Element focus_scope(Element child);

// The marks a focus scope reports to the operations that walk the tree, as a measured widget
// reports its id: where the scope begins and where it ends.
inline constexpr std::string_view kFocusScopeBegin =
    "\x01"
    "focus-scope";
inline constexpr std::string_view kFocusScopeEnd =
    "\x01"
    "focus-scope-end";

// Scrolls the scrollable `id` vertically by `pages` of its own height (a tenth of it kept in view
// as overlap), negative upwards; an infinite count reaches the top or the end. `report` gives the
// message the scrollable's own scrolling would publish for where it ends, as the wheel does.
Task scroll_pages(std::string id, float pages, std::function<Msg(Viewport)> report);

}  // namespace veknative::toolkit
