// What the window takes of the jobs panel (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/window.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"
#include "app/terminal/view_jobs.hpp"

#define VEK_TERMINAL_ESCAPES(X) X(Popover, view_jobs_popover, 0, terminal, escape_jobs_panel)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_TERMINAL_MENU(X) X(2, 11, 7, ui::text_key::ToggleTerminal, msg::TerminalPaneToggle())

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the jobs panel is the popover slot's fourth member.
#define VEK_TERMINAL_VIEWS(X) X(ViewPlace::Popover, 4, terminal, view_jobs_popover, no_height)

namespace veknative::app::terminal {

inline EscapeAnswer escape_jobs_panel(TerminalSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::JobsPanel>(slot, msg::JobsPanelClose());
}

}  // namespace veknative::app::terminal
