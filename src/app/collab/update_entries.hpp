// What the window takes of the sharing panel (core/entries.hpp): its view in the popover slot, the
// answer to Escape with the layer it closes ((stack, layer, depth inside it, record member,
// function), asked topmost first as the window stacks those layers) and its Enter.
#pragma once

#include "app/collab/parts.hpp"
#include "app/collab/views.hpp"
#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"

#define VEK_COLLAB_ESCAPES(X) \
  X(Popover, collab_feature::view_share_project_popover, 0, collab_panel, escape_share_panel)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app. The sharing panel is the popover slot's eleventh member.
#define VEK_COLLAB_VIEWS(X) \
  X(ViewPlace::Popover, 11, collab_panel, collab_feature::view_share_project_popover, no_height)

namespace veknative::app::collab_feature {

// Escape closes the panel as its close chip does.
inline EscapeAnswer escape_share_panel(CollabPanelSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::SharePanel>(slot, panel_msg(CollabPanelMsg::Kind::Close));
}

}  // namespace veknative::app::collab_feature

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_COLLAB_KEYS(X) X(78, collab_panel, share_panel_enter)

namespace veknative::app::collab_feature {

// Enter takes the panel's gold button: "Start sharing" while the project is not shared yet.
KeyAnswer share_panel_enter(const CollabPanelSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::collab_feature
