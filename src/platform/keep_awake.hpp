// Keeping the computer awake while the program works: the system's request behind a small
// interface (a sleep inhibitor), the request/release rules with their back-off, and the holder
// that the App keeps for its lifetime.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veknative::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// The outcome of one change of the request.
struct KeepAwakeReport {
  std::string detail;
  std::string api;
  bool active = false;  // the state after the change
  bool failed = false;
  friend bool operator==(const KeepAwakeReport&, const KeepAwakeReport&) = default;
};

struct KeepAwakeState {
  std::optional<SteadyTime> retry_after;  // while in the future, no new request is made
  bool active = false;                    // the request is held
};

// One way of asking the operating system not to sleep.
class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  // The name of the system interface ("SetThreadExecutionState", "systemd-inhibit", ...).
  virtual std::string api() const = 0;
  // Holds (true) or releases (false) the request: none on success, else the failure text.
  virtual std::optional<std::string> set(bool hold) = 0;
  // What a held request is, for the report ("ES_CONTINUOUS | ES_SYSTEM_REQUIRED").
  virtual std::string held_detail() const = 0;
  // What a release is, for the report ("system-required released").
  virtual std::string released_detail() const { return "system-required released"; }
  // Asked while a request is held: none while it still holds, else why it stopped (the helper
  // program that held it ended by itself). A request through a system call holds until released.
  virtual std::optional<std::string> lost() { return std::nullopt; }
};

// The inhibitor of this operating system: on Windows the thread execution state; elsewhere a
// `systemd-inhibit` child process when that program is on the search path (`search_path`, the
// process's PATH when none is given), else one that holds nothing and logs that once.
std::unique_ptr<SleepInhibitor> system_sleep_inhibitor(std::optional<std::string> search_path = std::nullopt);

// An inhibitor that runs `argv` (the program first, looked up on the search path) while the
// request is held. The child reads its standard input from a pipe that only this process holds,
// so it also ends when this process dies without releasing. A child that ends by itself (the
// program could not make the request) is reaped when `lost` is asked, which answers with the last
// line it wrote to its standard error, else its exit status. Posix only.
std::unique_ptr<SleepInhibitor> child_process_inhibitor(std::vector<std::string> argv, std::string api,
                                                        std::string held_detail);

// An inhibitor that holds nothing; every call succeeds. `reason` is logged on the first hold.
std::unique_ptr<SleepInhibitor> no_op_inhibitor(std::string reason);

inline constexpr std::chrono::seconds kKeepAwakeRetryPause{30};

// Moves the request towards `wanted`. Nothing is attempted (none) when the state already is
// `wanted`, or when a request is wanted within the pause after a failed one; releasing is never
// delayed. A failure leaves the request inactive and starts the 30-second pause; so does a held
// request that the inhibitor reports lost (a failed report, whatever is wanted).
std::optional<KeepAwakeReport> keep_awake_set(KeepAwakeState& state, SleepInhibitor& inhibitor, bool wanted,
                                              SteadyTime now);

// The App's holder of the request: remembers the last report for the views and releases an
// active request when it is dropped.
class KeepAwakeGuard {
 public:
  explicit KeepAwakeGuard(std::unique_ptr<SleepInhibitor> inhibitor = nullptr);
  ~KeepAwakeGuard();
  KeepAwakeGuard(const KeepAwakeGuard&) = delete;
  KeepAwakeGuard& operator=(const KeepAwakeGuard&) = delete;
  KeepAwakeGuard(KeepAwakeGuard&&) noexcept;
  KeepAwakeGuard& operator=(KeepAwakeGuard&&) noexcept;

  // The report of `keep_awake_set` when something changed (it becomes the last report), else none.
  std::optional<KeepAwakeReport> apply(bool wanted, SteadyTime now = std::chrono::steady_clock::now());
  const std::optional<KeepAwakeReport>& last_report() const { return last_report_; }
  const KeepAwakeState& state() const { return state_; }
  bool has_inhibitor() const { return inhibitor_ != nullptr; }
  // Replaces the inhibitor; a request held through the old one is released first.
  void set_inhibitor(std::unique_ptr<SleepInhibitor> inhibitor);

 private:
  SleepInhibitor& inhibitor();
  std::unique_ptr<SleepInhibitor> inhibitor_;  // made on first use when none was given
  KeepAwakeState state_;
  std::optional<KeepAwakeReport> last_report_;
};

}  // namespace veknative::platform
