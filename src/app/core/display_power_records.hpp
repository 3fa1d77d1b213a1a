// The phone preview's display policy and the display state the App keeps: the preview feature
// applies them, the settings window shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/display_power.hpp"

namespace veknative::app {

// The display policy: the "display" section of the phone-preview settings (`preview.json`).
struct DisplayConfig {
  bool phone_control = false;  // the phone may change the display
  bool off = false;            // keep the screen off
  bool keep_awake = false;     // keep the screen on
  bool restore_on_leave = true;
  friend bool operator==(const DisplayConfig&, const DisplayConfig&) = default;
};

// Which version of `display.json` was read last: its modification time since the Unix epoch (zero
// before 1970) and its size.
struct DisplayRequestStamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::uint64_t size = 0;
  friend bool operator==(const DisplayRequestStamp&, const DisplayRequestStamp&) = default;
};

// The App's display state.
struct DisplayPowerState {
  std::optional<DisplayRequestStamp> request_stamp;                 // none: never seen, or gone since
  std::uint64_t seq = 0;                                            // `seq` of the last request read
  std::optional<platform::PowerReport> last_report;                 // none until the first apply
  std::optional<std::chrono::steady_clock::time_point> last_check;  // last apply or re-check while "off"
  // The policy in force (keep_awake is false whenever off is set).
  bool phone_control = false;
  bool off = false;
  bool keep_awake = false;
  bool restore_on_leave = false;
  bool display_required = false;  // the display-required request is held
  bool screen_off = false;        // the monitor-off broadcast was sent and not yet undone
  bool refused = false;           // the last phone request wanted a change while phone control was off
  platform::DisplayMode applied_mode = platform::DisplayMode::Leave;
};

}  // namespace veknative::app
