// The power calls of Linux and other Posix systems: the display request as an idle inhibitor
// child (`systemd-inhibit --what=idle … cat`) and the monitor off through `xset dpms force off`.
#include <sys/wait.h>

#include <chrono>
#include <vector>

#include "base/process.hpp"
#include "platform/display_power.hpp"
#include "platform/program_search.hpp"

namespace veknative::platform {

namespace {

// How long the monitor-off command may take before it counts as failed.
constexpr std::chrono::milliseconds kMonitorOffTimeout{500};

// Runs `program` with its standard streams on /dev/null and waits at most `timeout` for it: true
// when it exited with status 0. A program that takes longer is killed.
bool run_quietly(const std::filesystem::path& program, std::vector<std::string> args,
                 std::chrono::milliseconds timeout) {
  base::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.out = base::Stdio::Null;
  spec.err = base::Stdio::Null;
  auto child = base::Process::spawn(spec);
  if (!child) return false;
  if (auto status = child->wait_for(timeout)) return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  child->kill_tree();
  child->wait();
  return false;
}

class PosixPowerCalls final : public PowerCalls {
 public:
  explicit PosixPowerCalls(std::optional<std::string> search_path) : search_path_(std::move(search_path)) {}

  // Only the display bit needs a request of its own here: keep-awake holds the system's
  // sleep inhibitor itself.
  std::uint32_t set_thread_execution_state(std::uint32_t flags) override {
    if (flags & kEsDisplayRequired) {
      if (!idle_) {
        auto program = find_program("systemd-inhibit", search_path_);
        if (!program) return 0;
        idle_ = child_process_inhibitor({program->string(), "--what=idle", "--who=VEKNative",
                                         "--why=The phone preview keeps the screen on", "--mode=block", "cat"},
                                        "systemd-inhibit", "idle inhibited");
      }
      if (idle_->set(true)) return 0;
    } else if (idle_) {
      (void)idle_->set(false);
    }
    const std::uint32_t previous = state_;
    state_ = flags | kEsContinuous;
    return previous;
  }

  std::intptr_t broadcast_monitor_off() override {
    auto program = find_program("xset", search_path_);
    if (!program) return 0;
    return run_quietly(*program, {"dpms", "force", "off"}, kMonitorOffTimeout) ? 1 : 0;
  }

 private:
  std::optional<std::string> search_path_;
  std::unique_ptr<SleepInhibitor> idle_;  // releases the request when the calls are dropped
  std::uint32_t state_ = kEsContinuous;
};

}  // namespace

std::shared_ptr<PowerCalls> system_power_calls(std::optional<std::string> search_path) {
  return std::make_shared<PosixPowerCalls>(std::move(search_path));
}

}  // namespace veknative::platform
