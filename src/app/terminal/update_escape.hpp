// What Escape closes of the jobs panel: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/state.hpp"

#define VEK_TERMINAL_ESCAPES(X) \
  X(190, terminal, escape_jobs_panel)

namespace veknative::app::terminal {

inline EscapeAnswer escape_jobs_panel(TerminalSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::JobsPanel>(slot, msg::JobsPanelClose());
}

}  // namespace veknative::app::terminal
