// What the window takes of the settings window (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/settings/view.hpp"
#include "ui/text_keys/window.hpp"
#include "app/core/window_messages.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"

#define VEK_SETTINGS_ESCAPES(X) \
  X(BodyLayer, view_settings_layer, 2, settings, escape_settings_dropdown) \
  X(BodyLayer, view_settings_layer, 0, settings, escape_dialog)

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_SETTINGS_LAYERS(X) \
  X(30, settings, view_about_layer) \
  X(60, settings, view_settings_layer)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_SETTINGS_MENU(X) \
  X(0, 10, 2, ui::text_key::SettingsEllipsis, msg::SettingsOpen()) \
  X(2, 20, 8, ui::text_key::ToggleTheme, msg::AppearanceToggled())

namespace veknative::app::settings {

inline EscapeAnswer escape_settings_dropdown(SettingsSlice& s, OverlaySlot&, const EscapeFacts&) {
  if (!s.settings_dropdown) return EscapeAnswer::not_open();
  s.settings_dropdown.reset();
  return EscapeAnswer::closed();
}
inline EscapeAnswer escape_dialog(SettingsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::Dialog>(slot, msg::SettingsClose());
}

}  // namespace veknative::app::settings
