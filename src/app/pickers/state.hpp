// The permission presets waiting for the Host: the pickers feature's record. The composer's pickers
// and menus (tasks, plus, permission, reasoning, model) open in the window's overlay slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace veknative::app {

struct PickersSlice {
  bool presets_requested = false;
  std::optional<std::string> pending_permission_preset;
  // When the preset stops waiting for the Host's confirmation.
  std::optional<std::chrono::steady_clock::time_point> permission_preset_deadline;
};

}  // namespace veknative::app
