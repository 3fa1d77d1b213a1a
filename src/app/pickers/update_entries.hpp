// What the window takes of the composer's pickers (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/state.hpp"
#include "app/pickers/views.hpp"

#define VEK_PICKERS_ESCAPES(X) \
  X(Popover, view_permission_presets_popover, 0, pickers, escape_permission_picker) \
  X(Popover, view_model_picker_popover, 0, pickers, escape_model_picker) \
  X(Popover, view_thinking_popover, 0, pickers, escape_reasoning_picker)

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the popover slot's members by their numbers in the slot.
#define VEK_PICKERS_VIEWS(X) \
  X(ViewPlace::Popover, 14, pickers, view_thinking_popover, no_height) \
  X(ViewPlace::Popover, 15, pickers, view_projects_popover, no_height) \
  X(ViewPlace::Popover, 16, pickers, view_agent_mode_popover, no_height) \
  X(ViewPlace::Popover, 17, pickers, view_permission_presets_popover, no_height) \
  X(ViewPlace::Popover, 18, pickers, view_model_picker_popover, no_height)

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
