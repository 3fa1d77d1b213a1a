// The host figures that registrations and heartbeats carry: processor use, memory, disks and
// uptime from /proc and statvfs, the operating system's version and the host name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "relay/wire.hpp"

namespace veknative::relay {

// VEK_RELAY_METRICS: off for "0", "no", "off", "false", "disabled" (trimmed, any case).
bool relay_metrics_enabled();
// The debug line of a figure the system would not give, which the snapshot then leaves out
// ("cpu", "memory", "uptime", "hostname").
void log_sampling_omitted(const char* subsystem);
// The system's host name, else HOSTNAME, else COMPUTERNAME (trimmed); none when all are blank.
std::optional<std::string> host_name();

// Where the sampler reads the system (a test points it at a folder of its own files).
struct SystemSources {
  std::filesystem::path proc = "/proc";
  std::filesystem::path mounts = "/proc/self/mounts";
  std::filesystem::path os_release = "/etc/os-release";
};

class MetricsSampler {
 public:
  explicit MetricsSampler(SystemSources sources = {});
  // One sample; the first leaves `cpu` out (it only primes the counters). A second call within
  // 200 ms of the last processor refresh first sleeps for the rest of the 200 ms.
  HostSnapshot sample();

 private:
  SystemSources sources_;
  bool primed_ = false;
  std::uint64_t last_total_ = 0, last_idle_ = 0;
  std::chrono::steady_clock::time_point last_refresh_{};
};

// A fresh sampler sampled once when metrics are enabled; all fields absent otherwise.
HostSnapshot registration_snapshot();
// The "PRETTY_NAME" of an os-release file ("Linux" when it has none).
std::string os_version_from(const std::filesystem::path& os_release);

}  // namespace veknative::relay
