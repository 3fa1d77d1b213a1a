// What Escape closes of the relay panel: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"

#define VEK_RELAY_ESCAPES(X) \
  X(90, relay, escape_relay_panel)

namespace veknative::app::relay_panel {

inline EscapeAnswer escape_relay_panel(RelaySlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::RelayPanel>(slot, msg::RelayPanelClose());
}

}  // namespace veknative::app::relay_panel
