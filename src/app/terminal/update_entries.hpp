// What the window takes of the jobs panel (core/entries.hpp): the answers to Escape, each
// with its rank in the window's order (the lower rank is asked first).
#pragma once

#include "app/core/entries.hpp"
#include "ui/text_keys/window.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"

#define VEK_TERMINAL_ESCAPES(X) \
  X(190, terminal, escape_jobs_panel)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_TERMINAL_MENU(X) \
  X(2, 11, 7, ui::text_key::ToggleTerminal, msg::TerminalPaneToggle())

namespace veknative::app::terminal {

inline EscapeAnswer escape_jobs_panel(TerminalSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::JobsPanel>(slot, msg::JobsPanelClose());
}

}  // namespace veknative::app::terminal
