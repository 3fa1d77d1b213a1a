// What Escape closes of the update dialog: the answers of this feature, each with its rank in the
// window's order (core/escape.hpp: the lower rank is asked first).
#pragma once

#include "app/core/escape.hpp"
#include "app/update/messages.hpp"
#include "app/update/state.hpp"

#define VEK_UPDATE_ESCAPES(X) \
  X(10, updates, escape_update_dialog)

namespace veknative::app::update {

inline EscapeAnswer escape_update_dialog(UpdateSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return close_overlay_by<overlay::UpdateDialog>(slot, msg::UpdateOverlayClose());
}

}  // namespace veknative::app::update
