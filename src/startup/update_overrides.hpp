// The update source word and the command line's update overrides for the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "self_update/settings.hpp"

namespace veknative::startup {

// Trimmed, ASCII-lower-cased "manifest" or "plugin"; none for anything else (the empty word too).
using self_update::parse_update_source;
using self_update::UpdateSource;

struct UpdateOverrides {
  std::optional<std::string> source;    // --update-source, unchanged
  std::optional<std::string> manifest;  // --update-manifest
  std::optional<std::string> channel;   // --update-channel
};

// Stores the overrides once per process (the source and manifest also in the update settings'
// cell, where the window's update settings read them); later calls are dropped. Safe from any thread.
void remember_update_overrides(UpdateOverrides overrides);

// None until remember_update_overrides ran; then the recorded values.
std::optional<UpdateOverrides> recorded_update_overrides();

}  // namespace veknative::startup
