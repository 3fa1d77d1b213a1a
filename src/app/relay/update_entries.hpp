// What the window takes of the relay panel (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/relay/views.hpp"
#include "app/relay/messages.hpp"
#include "app/relay/state.hpp"

#define VEK_RELAY_ESCAPES(X) X(Popover, relay_panel::view_mobile_access_popover, 0, relay, escape_relay_panel)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_RELAY_LAYERS(X) X(40, relay, relay_panel::view_pairing_request_card)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The mobile access panel is the popover slot's second member.
#define VEK_RELAY_VIEWS(X) \
  X(ViewPlace::Popover, 2, relay, relay_panel::view_mobile_access_popover, relay_panel::mobile_access_popover_height)

namespace veknative::app::relay_panel {

inline EscapeAnswer escape_relay_panel(RelaySlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::RelayPanel>(slot, msg::RelayPanelClose());
}

}  // namespace veknative::app::relay_panel

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_RELAY_KEYS(X) \
  X(60, relay, relay_panel_key) \
  X(73, relay, pairing_request_key)

namespace veknative::app::relay_panel {

// The relay panel moves its focus with Tab and activates its focused control with Enter, unless
// that control is one of its text fields.
KeyAnswer relay_panel_key(const RelaySlice& s, const KeyPress& press, KeyContext& context);
// Escape denies the phone's connection request the window shows. Enter is never its: a key meant
// for the composer must never let a device in (Tab to Allow, then Enter).
KeyAnswer pairing_request_key(const RelaySlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::relay_panel
