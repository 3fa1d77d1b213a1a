#include "relay/metrics.hpp"

#include <sys/statvfs.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "base/text.hpp"

namespace veknative::relay {

namespace fs = std::filesystem;

namespace {

void omitted(const char* subsystem) { log_sampling_omitted(subsystem); }

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Mount points of real block devices (a device path under /dev), each device once.
std::vector<std::pair<std::string, std::string>> block_mounts(const fs::path& mounts) {
  std::vector<std::pair<std::string, std::string>> out;
  auto text = read_text(mounts);
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string dev, dir;
    if (!(fields >> dev >> dir)) continue;
    if (dev.rfind("/dev/", 0) != 0 || dev.rfind("/dev/loop", 0) == 0) continue;
    if (!seen.insert(dev).second) continue;
    // Octal escapes of the mounts file (a blank is "\040").
    std::string path;
    for (std::size_t i = 0; i < dir.size(); ++i) {
      if (dir[i] == '\\' && i + 3 < dir.size()) {
        int v = (dir[i + 1] - '0') * 64 + (dir[i + 2] - '0') * 8 + (dir[i + 3] - '0');
        path.push_back(static_cast<char>(v));
        i += 3;
      } else {
        path.push_back(dir[i]);
      }
    }
    out.emplace_back(dev, path);
  }
  return out;
}

}  // namespace

bool relay_metrics_enabled() {
  const char* v = std::getenv("VEK_RELAY_METRICS");
  if (v == nullptr) return true;
  std::string t = base::ascii_lower(base::trim_unicode(v));
  return !(t == "0" || t == "no" || t == "off" || t == "false" || t == "disabled");
}

void log_sampling_omitted(const char* subsystem) {
  // The sampler's target keeps the name its readers filter on.
  base::logger("vek_native::relay::metrics")
      ->debug("metrics: sampling failed; omitting this field subsystem={}", subsystem);
}

std::optional<std::string> host_name() {
  // Unlike the pairing name, neither VEK_NATIVE_HOST_NAME nor a fixed last resort counts here.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) == 0) {
    std::string t(base::trim_unicode(buf));
    if (!t.empty()) return t;
  } else {
    omitted("hostname");
  }
  for (const char* var : {"HOSTNAME", "COMPUTERNAME"}) {
    if (const char* v = std::getenv(var)) {
      std::string t(base::trim_unicode(v));
      if (!t.empty()) return t;
    }
  }
  return std::nullopt;
}

std::string os_version_from(const fs::path& os_release) {
  auto text = read_text(os_release);
  if (text) {
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string v = line.substr(12);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      if (!v.empty()) return v;
    }
  }
  return "Linux";
}

MetricsSampler::MetricsSampler(SystemSources sources) : sources_(std::move(sources)) {}

HostSnapshot MetricsSampler::sample() {
  HostMetrics m;
  // Processor: the "cpu" line of /proc/stat, compared with the previous refresh.
  {
    auto now = std::chrono::steady_clock::now();
    if (primed_ && now - last_refresh_ < std::chrono::milliseconds(200))
      std::this_thread::sleep_for(std::chrono::milliseconds(200) - (now - last_refresh_));
    auto text = read_text(sources_.proc / "stat");
    std::uint64_t total = 0, idle = 0;
    bool ok = false;
    if (text) {
      std::istringstream in(*text);
      std::string label;
      in >> label;
      if (label == "cpu") {
        std::uint64_t v[10] = {};
        int n = 0;
        while (n < 10 && (in >> v[n])) ++n;
        if (n >= 4) {
          for (int i = 0; i < n && i < 8; ++i) total = sat_add(total, v[i]);
          idle = v[3] + (n > 4 ? v[4] : 0);
          ok = true;
        }
      }
    }
    if (!ok) {
      omitted("cpu");
    } else {
      if (primed_ && total > last_total_) {
        double dt = static_cast<double>(total - last_total_);
        double di = idle >= last_idle_ ? static_cast<double>(idle - last_idle_) : 0.0;
        double use = 100.0 * (1.0 - di / dt);
        if (std::isfinite(use)) m.cpu = static_cast<float>(std::clamp(use, 0.0, 100.0));
      } else if (primed_) {
        m.cpu = 0.0F;
      }
      primed_ = true;
      last_total_ = total;
      last_idle_ = idle;
      last_refresh_ = std::chrono::steady_clock::now();
    }
  }
  // Memory.
  {
    auto text = read_text(sources_.proc / "meminfo");
    std::optional<std::uint64_t> total, available;
    if (text) {
      std::istringstream in(*text);
      std::string key;
      std::uint64_t kb = 0;
      std::string unit;
      while (in >> key >> kb) {
        std::getline(in, unit);
        if (key == "MemTotal:") total = kb * 1024;
        if (key == "MemAvailable:") available = kb * 1024;
      }
    }
    if (!total || !available) {
      omitted("memory");
    } else {
      if (*total != 0) m.mem_total = *total;
      m.mem_used = *available <= *total ? *total - *available : *total;
    }
  }
  // Disks: each block device once, those of size 0 skipped.
  {
    std::uint64_t cap = 0, avail = 0;
    for (const auto& [dev, dir] : block_mounts(sources_.mounts)) {
      struct statvfs st {};
      if (::statvfs(dir.c_str(), &st) != 0) continue;
      std::uint64_t size = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      if (size == 0) continue;
      cap = sat_add(cap, size);
      avail = sat_add(avail, static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize);
    }
    if (cap != 0) {
      m.disk_total = cap;
      m.disk_free = std::min(avail, cap);
    }
  }
  // Uptime.
  {
    auto text = read_text(sources_.proc / "uptime");
    double up = 0;
    if (text && (std::istringstream(*text) >> up) && up >= 1.0)
      m.uptime = static_cast<std::uint64_t>(up);
    else if (!text)
      omitted("uptime");
  }
  HostSnapshot s;
  static std::once_flag once;
  static std::string os_version;
  std::call_once(once, [this] { os_version = os_version_from(sources_.os_release); });
  s.os_version = os_version;
  s.arch = kArch;
  s.hostname = host_name();
  if (!m.empty()) s.metrics = m;
  return s;
}

HostSnapshot registration_snapshot() {
  if (!relay_metrics_enabled()) return {};
  MetricsSampler sampler;
  return sampler.sample();
}

}  // namespace veknative::relay
