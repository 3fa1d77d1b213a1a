// The composer's pickers and menus (tasks, plus, permission, reasoning, model) and the permission
// presets waiting for the Host: the feature's record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/anchors.hpp"
#include "toolkit/core.hpp"

namespace veknative::app {

struct PickersSlice {
  std::uint8_t permission_preset_wait = 0;
  bool presets_requested = false;
  std::optional<std::string> pending_permission_preset;
  AnchoredFlag tasks_menu;
  AnchoredFlag plus_menu;
  AnchoredFlag permission_picker;
  AnchoredFlag reasoning_picker;
  std::uint32_t model_picker_open = 0;
  toolkit::Point model_picker_anchor;
};

}  // namespace veknative::app
