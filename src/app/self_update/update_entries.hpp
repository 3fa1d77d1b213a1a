// What the window takes of the update dialog (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/self_update/view.hpp"

#define VEK_SELF_UPDATE_ESCAPES(X) X(BodyLayer, view_about_layer, 0, updates, escape_update_dialog)

// The layers over the whole window: (rank, record member, the view, qualified from veknative::app).
#define VEK_SELF_UPDATE_TOP_LAYERS(X) X(50, updates, self_update::view_update_dialog_layer)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_SELF_UPDATE_MENU(X) \
  X(4, 10, 13, ui::text_key::KeyboardShortcuts, msg::UpdateOpenSettings()) \
  X(4, 20, 14, ui::text_key::AboutVEKNative, msg::UpdateOverlayOpen())

namespace veknative::app::self_update {

inline EscapeAnswer escape_update_dialog(UpdateSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::UpdateDialog>(slot, msg::UpdateOverlayClose());
}

}  // namespace veknative::app::self_update

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_SELF_UPDATE_KEYS(X) X(70, updates, update_dialog_key)

namespace veknative::app::self_update {

// The update dialog over everything: Enter is its main button, Escape its "Later" or "Cancel" (and
// nothing while a required release leaves no way but quitting: what stands under it stays). The
// About dialog closes with Enter.
KeyAnswer update_dialog_key(const UpdateSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::self_update
