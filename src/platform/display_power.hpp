// Display power for the phone preview: keeping the screen on or turning the monitor off. It goes
// through the same execution-state request of the main thread as keep-awake, so both features
// share two process-wide request flags and every call passes the flags of both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keep_awake.hpp"

namespace veknative::platform {

// Bits of the thread execution state (the values of the Windows interface).
inline constexpr std::uint32_t kEsSystemRequired = 0x00000001u;
inline constexpr std::uint32_t kEsDisplayRequired = 0x00000002u;
inline constexpr std::uint32_t kEsContinuous = 0x80000000u;

// What each feature wants of the execution state. Kept for the life of the process and used only
// from the main thread: keep-awake sets the system-required wish, display power the
// display-required one.
struct PowerRequestFlags {
  bool system_required_requested = false;
  bool display_required_requested = false;
};
PowerRequestFlags& power_request_flags();

// The flags of an execution-state call for these wishes: the display request implies the system
// request; with neither only ES_CONTINUOUS (which clears what this thread asked before).
std::uint32_t execution_flags(const PowerRequestFlags& flags);
inline std::uint32_t requested_execution_flags() { return execution_flags(power_request_flags()); }

// The operating system's power calls.
class PowerCalls {
 public:
  virtual ~PowerCalls() = default;
  // Sets the calling thread's execution state to `flags`: the previous state, 0 on failure.
  virtual std::uint32_t set_thread_execution_state(std::uint32_t flags) = 0;
  // Asks the system to power the monitor off: non-zero on success, 0 when it failed or timed out.
  virtual std::intptr_t broadcast_monitor_off() = 0;
};

// The calls of this operating system. Windows: SetThreadExecutionState and the SC_MONITORPOWER
// broadcast. Elsewhere the display-required bit holds an idle inhibitor (a `systemd-inhibit
// --what=idle` child, when that program is on `search_path`, else the call fails) and the monitor
// goes off through `xset dpms force off` (0 when `xset` is not on the search path or fails).
// `search_path` defaults to the process's PATH.
std::shared_ptr<PowerCalls> system_power_calls(std::optional<std::string> search_path = std::nullopt);

// A sleep inhibitor over the execution state: each change passes the flags of both wishes, so a
// held display request survives the release of the system request.
std::unique_ptr<SleepInhibitor> execution_state_inhibitor(std::shared_ptr<PowerCalls> calls);

// What is done to the display. Values above 1 count as "off".
enum class DisplayMode : std::uint8_t { Leave = 0, Awake = 1, Off = 2 };
std::string_view display_mode_name(DisplayMode mode);  // "leave", "awake", "off"

// How a display change was made; the names are those of the state file the phone reads.
enum class DisplayMethod : std::uint8_t {
  MacosDeclareUserActivity = 0,
  MacosFadeOverlay = 1,
  MacosWake = 2,
  WindowsMonitorPower = 3,
  WindowsExecutionState = 4,
  LinuxDpms = 5,
  LinuxLockScreen = 6,
  Noop = 7,
  Unsupported = 8,
  Failed = 9,
};
std::string_view display_method_name(DisplayMethod method);

// The outcome of one display change.
struct PowerReport {
  std::string detail;
  bool woken = false;
  DisplayMode mode = DisplayMode::Leave;  // the mode that was asked for
  DisplayMethod method = DisplayMethod::Noop;
  friend bool operator==(const PowerReport&, const PowerReport&) = default;
};

// Moves the display towards `mode`. `display_required` (the display request is held) and
// `screen_off` (the monitor-off broadcast was sent and not yet undone) are the caller's state,
// changed in place. "leave" releases a held display request without waking the monitor; "awake"
// holds the display request; "off" releases it and powers the monitor off.
PowerReport display_power_set(bool& display_required, bool& screen_off, DisplayMode mode, PowerCalls& calls);

}  // namespace veknative::platform
