// What the window takes of the composer's pickers (core/entries.hpp): the answers to Escape, each
// with its rank in the window's order (the lower rank is asked first).
#pragma once

#include "app/core/entries.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/state.hpp"

#define VEK_PICKERS_ESCAPES(X) \
  X(155, pickers, escape_permission_picker) \
  X(160, pickers, escape_model_picker) \
  X(170, pickers, escape_reasoning_picker)

namespace veknative::app::pickers {

inline EscapeAnswer escape_permission_picker(PickersSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::PermissionPicker>(slot));
}
inline EscapeAnswer escape_model_picker(PickersSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(close_overlay<overlay::ModelPicker>(slot));
}
inline EscapeAnswer escape_reasoning_picker(PickersSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::ReasoningPicker>(slot, msg::ReasoningPickerClose());
}

}  // namespace veknative::app::pickers
