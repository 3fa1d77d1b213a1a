// The update source word and the command line's update overrides for the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veknative::startup {

enum class UpdateSource { Manifest, Plugin };

// Trimmed, ASCII-lower-cased "manifest" or "plugin"; none for anything else (the empty word too).
std::optional<UpdateSource> parse_update_source(std::string_view word);

struct UpdateOverrides {
  std::optional<std::string> source;    // --update-source, unchanged
  std::optional<std::string> manifest;  // --update-manifest
  std::optional<std::string> channel;   // --update-channel
};

// Stores the overrides once per process; later calls are dropped. Safe from any thread.
void remember_update_overrides(UpdateOverrides overrides);

// None until remember_update_overrides ran; then the recorded values.
std::optional<UpdateOverrides> recorded_update_overrides();

}  // namespace veknative::startup
