// The self-test probe: connects to a Host (at a URL, or one it launches), opens a session, drives
// the Host through the functions its options select and writes one line per observation, each
// beginning "probe: ", followed by a summary. The run ends at the first expected answer or when
// its deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::probe {

// The options of one run, taken from the command line by the start-up.
struct ProbeOptions {
  std::optional<vek::wire::HostEndpoint> url;  // the Host to connect to
  bool launch = false;                         // launch a Host instead (the URL is not used)
  std::optional<std::string> session;          // follow this session instead of the first listed
  std::optional<std::string> prompt;           // text of a plain prompt
  bool ops = false, image = false, files = false, file_upload = false, watch = false, terminal = false, jobs = false,
       schedule = false, plus = false, permission = false, workspace = false, schema = false, settings_write = false,
       add_model = false;
};

// Time as the probe sees it. The default clock is the real one; a test clock stands in so that
// the deadline and the waits can be observed without spending them.
class ProbeClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~ProbeClock() = default;
  virtual time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // How long one wait of `timeout` for the next Host event really blocks.
  virtual std::chrono::milliseconds real_wait(std::chrono::milliseconds timeout) { return timeout; }
  // Told after every wait: whether an event came, and the wait's time-out.
  virtual void waited(std::chrono::milliseconds /*timeout*/, bool /*got_event*/) {}
};

// The steady clock of the process.
ProbeClock& real_clock();

inline constexpr std::chrono::seconds kProbeDeadline{20};
inline constexpr std::chrono::milliseconds kProbeEventWait{250};
// How long the client, told to shut down at the end, is waited for (one stuck on a Host that
// does not answer is not waited for longer).
inline constexpr std::chrono::milliseconds kProbeShutdownGrace{1000};

struct ProbePorts {
  ProbeClock* clock = nullptr;                // null: the real clock
  std::function<void(std::string_view)> out;  // one whole line at a time; null: standard output
  std::chrono::milliseconds shutdown_grace = kProbeShutdownGrace;
};

// Runs the probe. Success once the summary line is written, whatever the steps achieved; an
// error text (written by the caller to standard error) when the run could not begin: no Host URL
// and no --launch, or a failed launch.
Result<void> run_probe(const ProbeOptions& options, const ProbePorts& ports = {});

}  // namespace veknative::probe
