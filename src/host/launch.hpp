// Starting a Host and reading the tokened URL it prints.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "base/process.hpp"
#include "host/command.hpp"
#include "host/failure.hpp"
#include "host/host_version.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::host {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Owns a running Host. Releasing it ends the Host's whole process tree and waits for the child.
class HostProcess {
 public:
  HostProcess() = default;
  HostProcess(base::Process child, HostVersionRecord record) : child_(std::move(child)), record_(std::move(record)) {}
  HostProcess(HostProcess&&) noexcept = default;
  HostProcess& operator=(HostProcess&& o) noexcept;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() { stop(); }

  pid_t pid() const { return child_.pid(); }
  const HostVersionRecord& record() const { return record_; }
  // Ends the tree now (idempotent).
  void stop();

 private:
  base::Process child_;
  HostVersionRecord record_;
};

struct HostLaunch {
  vek::wire::HostEndpoint url;
  HostProcess host;
};

// end_process_tree of the child, then kill and wait; errors ignored.
void stop_host_child(base::Process& child);

Result<HostLaunch, LaunchError> launch_host(LaunchMethod method, const CancelFlag& cancel,
                                            const std::optional<HostBind>& bind, const LaunchOptions& options);
// The same with tools already discovered (launch_host discovers them itself).
Result<HostLaunch, LaunchError> launch_host_with(LaunchMethod method, const HostTools& tools, const CancelFlag& cancel,
                                                 const std::optional<HostBind>& bind, const LaunchOptions& options);
Result<HostLaunch, LaunchError> spawn_host_read_url(const HostLaunchCommand& command, const CancelFlag& cancel,
                                                    std::uint16_t port, const LaunchOptions& options);
// The first method the machine's tools allow (checkout, managed install, npx), launched with
// `options`; the error of no_launch_method_error when none is.
Result<HostLaunch, LaunchError> launch_local_host(const LaunchOptions& options, const CancelFlag& cancel);

// The URL candidate of an output line: from the first "http://" (else "https://") to the first
// white space; empty when the line holds neither or the candidate carries no "token=".
std::optional<std::string> url_candidate(std::string_view line);

}  // namespace veknative::host
