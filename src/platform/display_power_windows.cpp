// The power calls of Windows: the main thread's execution state and the monitor-power broadcast.
#include <windows.h>

#include "platform/display_power.hpp"

namespace veknative::platform {

namespace {

class WindowsPowerCalls final : public PowerCalls {
 public:
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override {
    return static_cast<std::uint32_t>(SetThreadExecutionState(static_cast<EXECUTION_STATE>(flags)));
  }
  std::intptr_t broadcast_monitor_off() override {
    DWORD_PTR answer = 0;
    const LRESULT sent =
        SendMessageTimeoutW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2, SMTO_ABORTIFHUNG, 500, &answer);
    return static_cast<std::intptr_t>(sent);
  }
};

}  // namespace

std::shared_ptr<PowerCalls> system_power_calls(std::optional<std::string>) {
  static const auto calls = std::make_shared<WindowsPowerCalls>();
  return calls;
}

}  // namespace veknative::platform
