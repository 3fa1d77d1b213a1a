// What Escape closes of the settings window: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"

#define VEK_SETTINGS_ESCAPES(X) \
  X(140, settings, escape_settings_dropdown) \
  X(320, settings, escape_dialog)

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
