// The permission presets waiting for the Host: the pickers feature's record. The composer's pickers
// and menus (tasks, plus, permission, reasoning, model) open in the window's overlay slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veknative::app {

struct PickersSlice {
  std::uint8_t permission_preset_wait = 0;
  bool presets_requested = false;
  std::optional<std::string> pending_permission_preset;
};

}  // namespace veknative::app
