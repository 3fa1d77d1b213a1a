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

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The mobile access panel is the popover slot's second member.
#define VEK_RELAY_VIEWS(X) \
  X(ViewPlace::Popover, 2, relay, relay_panel::view_mobile_access_popover, relay_panel::mobile_access_popover_height)

namespace veknative::app::relay_panel {

inline EscapeAnswer escape_relay_panel(RelaySlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::RelayPanel>(slot, msg::RelayPanelClose());
}

}  // namespace veknative::app::relay_panel
