// What the window takes of the relay panel (core/entries.hpp): the answers to Escape, each
// with its rank in the window's order (the lower rank is asked first).
#pragma once

#include "app/core/entries.hpp"
#include "app/relay/views.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"

#define VEK_RELAY_ESCAPES(X) \
  X(90, relay, escape_relay_panel)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_RELAY_LAYERS(X) \
  X(40, relay, relay_panel::view_pairing_request_card)

namespace veknative::app::relay_panel {

inline EscapeAnswer escape_relay_panel(RelaySlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::RelayPanel>(slot, msg::RelayPanelClose());
}

}  // namespace veknative::app::relay_panel
