// The sleep inhibitor of Windows: the execution state of the main thread, over the same calls
// and request flags as display power, so that neither feature cancels the other's request.
#include "platform/display_power.hpp"
#include "platform/keep_awake.hpp"

namespace veknative::platform {

std::unique_ptr<SleepInhibitor> child_process_inhibitor(std::vector<std::string>, std::string, std::string) {
  return no_op_inhibitor("child process inhibitors are not used on Windows");
}

std::unique_ptr<SleepInhibitor> system_sleep_inhibitor(std::optional<std::string>) {
  return execution_state_inhibitor(system_power_calls());
}

}  // namespace veknative::platform
