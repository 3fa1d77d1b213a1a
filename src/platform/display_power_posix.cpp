// The power calls of Linux and other Posix systems: the display request as an idle inhibitor
// child (`systemd-inhibit --what=idle … cat`) and the monitor off through `xset dpms force off`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/display_power.hpp"
#include "platform/program_search.hpp"

extern char** environ;

namespace veknative::platform {

namespace {

// How long the monitor-off command may take before it counts as failed.
constexpr std::chrono::milliseconds kMonitorOffTimeout{500};

// Runs `argv` with its standard streams on /dev/null and waits at most `timeout` for it: true
// when it exited with status 0. A program that takes longer is killed.
bool run_quietly(const std::filesystem::path& program, std::vector<std::string> argv,
                 std::chrono::milliseconds timeout) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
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
    return run_quietly(*program, {program->string(), "dpms", "force", "off"}, kMonitorOffTimeout) ? 1 : 0;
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
