#include "platform/display_power.hpp"

#include <fmt/format.h>

namespace veknative::platform {

namespace {

class ExecutionStateInhibitor final : public SleepInhibitor {
 public:
  explicit ExecutionStateInhibitor(std::shared_ptr<PowerCalls> calls) : calls_(std::move(calls)) {}
  std::string api() const override { return "SetThreadExecutionState"; }
  std::string held_detail() const override { return "ES_CONTINUOUS | ES_SYSTEM_REQUIRED"; }
  // The system-required wish is already set by the caller (keep_awake_set or the holder's drop).
  std::optional<std::string> set(bool) override {
    if (calls_->set_thread_execution_state(requested_execution_flags()) == 0)
      return std::string("SetThreadExecutionState returned 0");
    return std::nullopt;
  }

 private:
  std::shared_ptr<PowerCalls> calls_;
};

PowerReport report(std::string detail, DisplayMode mode, DisplayMethod method) {
  return PowerReport{std::move(detail), false, mode, method};
}

// Drops the display wish and tells the system; the call's result does not matter here.
void release_display_request(bool& display_required, PowerCalls& calls) {
  power_request_flags().display_required_requested = false;
  (void)calls.set_thread_execution_state(requested_execution_flags());
  display_required = false;
}

}  // namespace

PowerRequestFlags& power_request_flags() {
  static PowerRequestFlags flags;
  return flags;
}

std::uint32_t execution_flags(const PowerRequestFlags& flags) {
  if (flags.display_required_requested) return kEsContinuous | kEsSystemRequired | kEsDisplayRequired;
  if (flags.system_required_requested) return kEsContinuous | kEsSystemRequired;
  return kEsContinuous;
}

std::unique_ptr<SleepInhibitor> execution_state_inhibitor(std::shared_ptr<PowerCalls> calls) {
  return std::make_unique<ExecutionStateInhibitor>(std::move(calls));
}

std::string_view display_mode_name(DisplayMode mode) {
  switch (static_cast<std::uint8_t>(mode)) {
    case 0: return "leave";
    case 1: return "awake";
    default: return "off";
  }
}

std::string_view display_method_name(DisplayMethod method) {
  switch (method) {
    case DisplayMethod::MacosDeclareUserActivity: return "macosDeclareUserActivity";
    case DisplayMethod::MacosFadeOverlay: return "macosFadeOverlay";
    case DisplayMethod::MacosWake: return "macosWake";
    case DisplayMethod::WindowsMonitorPower: return "windowsMonitorPower";
    case DisplayMethod::WindowsExecutionState: return "windowsExecutionState";
    case DisplayMethod::LinuxDpms: return "linuxDpms";
    case DisplayMethod::LinuxLockScreen: return "linuxLockScreen";
    case DisplayMethod::Noop: return "noop";
    case DisplayMethod::Unsupported: return "unsupported";
    case DisplayMethod::Failed: return "failed";
  }
  return "failed";
}

PowerReport display_power_set(bool& display_required, bool& screen_off, DisplayMode mode, PowerCalls& calls) {
  const auto value = static_cast<std::uint8_t>(mode);
  if (value == 0) {
    if (!display_required && !screen_off) return report("unchanged", DisplayMode::Leave, DisplayMethod::Noop);
    if (display_required) release_display_request(display_required, calls);
    // The monitor stays as it is: the next input wakes it.
    screen_off = false;
    return report("released", DisplayMode::Leave, DisplayMethod::Noop);
  }
  if (value == 1) {
    const bool was_off = screen_off;
    screen_off = false;
    if (display_required) return report("unchanged", DisplayMode::Awake, DisplayMethod::Noop);
    power_request_flags().display_required_requested = true;
    if (calls.set_thread_execution_state(kEsContinuous | kEsSystemRequired | kEsDisplayRequired) == 0)
      return report("SetThreadExecutionState returned 0", DisplayMode::Awake, DisplayMethod::Failed);
    display_required = true;
    return report(was_off ? "ES_DISPLAY_REQUIRED (any input also wakes the monitor)" : "ES_DISPLAY_REQUIRED",
                  DisplayMode::Awake, DisplayMethod::WindowsExecutionState);
  }
  if (screen_off) return report("unchanged", DisplayMode::Off, DisplayMethod::Noop);
  if (display_required) release_display_request(display_required, calls);
  const std::intptr_t result = calls.broadcast_monitor_off();
  // Set also after a failure, so that a repeated "off" does not broadcast again.
  screen_off = true;
  if (result != 0) return report("SC_MONITORPOWER = POWER_OFF", DisplayMode::Off, DisplayMethod::WindowsMonitorPower);
  return report(fmt::format("WM_SYSCOMMAND/SC_MONITORPOWER broadcast failed ({})", result), DisplayMode::Off,
                DisplayMethod::Failed);
}

}  // namespace veknative::platform
