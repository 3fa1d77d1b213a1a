// The sleep inhibitor of Windows: the execution state of the main thread. The process-wide
// request flags let the display request of the phone preview and the keep-awake request share
// one call without cancelling each other.
#include <windows.h>

#include "platform/keep_awake.hpp"

namespace veknative::platform {

namespace {

bool system_required_requested = false;
bool display_required_requested = false;

EXECUTION_STATE requested_flags() {
  if (display_required_requested) return ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
  if (system_required_requested) return ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
  return ES_CONTINUOUS;
}

class ExecutionStateInhibitor final : public SleepInhibitor {
 public:
  std::string api() const override { return "SetThreadExecutionState"; }
  std::string held_detail() const override { return "ES_CONTINUOUS | ES_SYSTEM_REQUIRED"; }
  std::optional<std::string> set(bool hold) override {
    system_required_requested = hold;
    if (SetThreadExecutionState(requested_flags()) == 0) return std::string("SetThreadExecutionState returned 0");
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<SleepInhibitor> child_process_inhibitor(std::vector<std::string>, std::string, std::string) {
  return no_op_inhibitor("child process inhibitors are not used on Windows");
}

std::unique_ptr<SleepInhibitor> system_sleep_inhibitor(std::optional<std::string>) { return std::make_unique<ExecutionStateInhibitor>(); }

}  // namespace veknative::platform
