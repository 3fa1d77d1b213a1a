// Real clients beside slow ones, for the benchmarks of the listeners: plain requests, each on a new
// connection, from many threads for a while, with the most descriptors this process held
// meanwhile; and the descriptor limit of a desktop session for the length of a benchmark.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/loopback.hpp"

namespace vekbench {

// While it lives the soft limit of open descriptors is 1024, as a desktop session often starts
// programs with; it holds a listing of /proc/self/fd to count them with.
class DesktopDescriptorLimit {
 public:
  DesktopDescriptorLimit() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit low = old_;
    low.rlim_cur = std::min<rlim_t>(1024, old_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &low);
    listing_ = ::opendir("/proc/self/fd");
  }
  ~DesktopDescriptorLimit() {
    if (listing_) ::closedir(listing_);
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }
  DesktopDescriptorLimit(const DesktopDescriptorLimit&) = delete;
  DesktopDescriptorLimit& operator=(const DesktopDescriptorLimit&) = delete;
  DIR* listing() const { return listing_; }

 private:
  rlimit old_{};
  DIR* listing_ = nullptr;
};

struct RealClients {
  int clients = 50;
  std::function<std::string(int)> source;            // the loopback address client i connects from
  std::string request;                               // sent on each connection
  std::function<bool(const std::string&)> answered;  // whether a whole reply counts as answered
  std::chrono::seconds duration{3};
};

// Runs the clients: each sends its request on a new connection after another until the time is
// up (a reply that does not come within 1 s fails). Sets the counters real_requests_per_s,
// real_requests_failed and peak_descriptors (of this process, sampled every 10 ms).
inline void run_real_clients(benchmark::State& state, DIR* listing, unsigned short port, const RealClients& how) {
  std::atomic<bool> done{false};
  std::atomic<int> peak{0}, answered{0}, failed{0};
  std::thread sampler([&] {
    while (!done) {
      int n = open_descriptors(listing);
      int p = peak.load();
      while (n > p && !peak.compare_exchange_weak(p, n)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto until = std::chrono::steady_clock::now() + how.duration;
  std::vector<std::thread> real;
  for (int c = 0; c < how.clients; ++c)
    real.emplace_back([&, c] {
      const std::string from = how.source(c);
      char buf[4096];
      while (std::chrono::steady_clock::now() < until) {
        int fd = connect_from(from.c_str(), port);
        if (fd < 0) {
          ++failed;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        write_all(fd, how.request.data(), how.request.size());
        std::string got;
        for (;;) {
          ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        if (how.answered(got))
          ++answered;
        else
          ++failed;
      }
    });
  for (auto& t : real) t.join();
  done = true;
  sampler.join();
  state.counters["real_requests_per_s"] = answered.load() / static_cast<double>(how.duration.count());
  state.counters["real_requests_failed"] = failed.load();
  state.counters["peak_descriptors"] = peak.load();
}

}  // namespace vekbench
