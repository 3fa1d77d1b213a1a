// The LAN gateway on loopback: body throughput, proxied requests per second with a new connection
// each, and the memory an idle connection holds. The upstream is a plain socket server here, so
// the figures are the gateway's.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/loopback.hpp"
#include "common/real_clients.hpp"
#include "lan_gateway/lan_gateway.hpp"

namespace {

using namespace vekbench;
using veknative::lan_gateway::LanGateway;

// Answers "GET /bytes/<n>" with n bytes and anything else with "ok", one request per connection,
// on as many threads as asked (each takes the next connection).
class Upstream {
 public:
  // `drain`: read what the gateway still sends before closing; without, close right after the
  // answer (for requests whose body never comes).
  explicit Upstream(int threads = 1, bool drain = true) : fd_(listen_loopback(port_)), drain_(drain) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Upstream() {
    stop_ = true;
    for (std::size_t i = 0; i < threads_.size(); ++i) ::close(connect_loopback(port_));
    for (auto& t : threads_) t.join();
    ::close(fd_);
  }
  unsigned short port() const { return port_; }

 private:
  void run() {
    static const std::string block(1 << 20, 'x');
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0 || stop_) {
        if (c >= 0) ::close(c);
        continue;
      }
      std::string head = read_head(c);
      if (head.rfind("GET /bytes/", 0) == 0) {
        std::size_t n = std::stoull(head.substr(11));
        std::string h = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n";
        write_all(c, h.data(), h.size());
        while (n > 0) {
          std::size_t k = std::min(n, block.size());
          write_all(c, block.data(), k);
          n -= k;
        }
      } else {
        static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        write_all(c, ok.data(), ok.size());
      }
      ::shutdown(c, SHUT_WR);
      char rest[4096];
      while (drain_ && ::recv(c, rest, sizeof rest, 0) > 0) {
      }
      ::close(c);
    }
  }
  unsigned short port_ = 0;
  int fd_;
  bool drain_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::shared_ptr<LanGateway> start_gateway(const Upstream& up) {
  veknative::lan_gateway::LanGatewayConfig c;
  c.port = 0;
  c.bind_address = "127.0.0.1";
  c.upstream_url = "http://127.0.0.1:" + std::to_string(up.port());
  auto g = LanGateway::start(c);
  if (!g) throw std::runtime_error(g.error());
  return *g;
}

// One request through the gateway; the bytes of the answer.
std::size_t fetch(unsigned short port, const std::string& target) {
  int fd = connect_loopback(port);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  write_all(fd, req.data(), req.size());
  static thread_local std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

void BM_GatewayBodyThroughput(benchmark::State& state) {
  Upstream up;
  auto gateway = start_gateway(up);
  const std::size_t body = 256u << 20;
  std::size_t moved = 0;
  for (auto _ : state) moved += fetch(gateway->port(), "/bytes/" + std::to_string(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(moved));
}
BENCHMARK(BM_GatewayBodyThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The time the gateway's thread ran on a processor so far, in nanoseconds (its schedstat); 0
// when it cannot be read.
double gateway_thread_cpu_ns() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != "vek-lan-gateway") continue;
    double ns = 0;
    std::ifstream(task.path() / "schedstat") >> ns;
    return ns;
  }
  return 0;
}

// Besides the rate, the gateway thread's own processor time per request: on a busy machine the
// rate mostly shows how soon the three threads of each request get a processor, this does not.
void BM_GatewayRequestsNewConnectionEach(benchmark::State& state) {
  Upstream up;
  auto gateway = start_gateway(up);
  const double cpu_before = gateway_thread_cpu_ns();
  for (auto _ : state) benchmark::DoNotOptimize(fetch(gateway->port(), "/small"));
  state.SetItemsProcessed(state.iterations());
  state.counters["gateway_cpu_us_per_request"] = (gateway_thread_cpu_ns() - cpu_before) / 1000.0 /
                                                 static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_GatewayRequestsNewConnectionEach)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// Four clients at once, each request on a new connection: how many requests the gateway's one
// thread proxies per second when phones do not wait for each other, rather than how fast one
// request goes round.
void BM_GatewayRequestsNewConnectionEachFourClients(benchmark::State& state) {
  Upstream up(4);
  auto gateway = start_gateway(up);
  constexpr int kClients = 4, kEach = 250;
  const double cpu_before = gateway_thread_cpu_ns();
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) benchmark::DoNotOptimize(fetch(gateway->port(), "/small"));
      });
    for (auto& t : clients) t.join();
  }
  const auto requests = state.iterations() * kClients * kEach;
  state.SetItemsProcessed(requests);
  state.counters["gateway_cpu_us_per_request"] =
      (gateway_thread_cpu_ns() - cpu_before) / 1000.0 / static_cast<double>(std::max<std::int64_t>(requests, 1));
}
BENCHMARK(BM_GatewayRequestsNewConnectionEachFourClients)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same requests straight to the upstream: the machine's own cost, for comparison.
void BM_DirectRequestsNewConnectionEach(benchmark::State& state) {
  Upstream up;
  for (auto _ : state) benchmark::DoNotOptimize(fetch(up.port(), "/small"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectRequestsNewConnectionEach)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Connections that sent part of a head and wait: the gateway's memory per connection.
void BM_GatewayIdleConnectionMemory(benchmark::State& state) {
  Upstream up;
  auto gateway = start_gateway(up);
  const int count = 400;
  for (auto _ : state) {
    long before = rss_kib();
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      int fd = connect_loopback(gateway->port());
      write_all(fd, "GET / HTTP/1.1\r\nHost: x", 23);
      fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long after = rss_kib();
    state.counters["KiB_per_idle_connection"] = static_cast<double>(after - before) / count;
    for (int fd : fds) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}
BENCHMARK(BM_GatewayIdleConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// 512 slow clients from one address (127.0.0.2, in a child process, so that their own sockets do
// not count here) send a head announcing a 1 MB body and never send it; each one the gateway
// closes connects again. Meanwhile 100 real clients from 127.0.0.3 fetch a small answer, each on a
// new connection, for 3 s. The process runs with a 1024 descriptor limit, as a desktop session
// often does. Figures: the real clients' answered requests a second, the requests that failed,
// and the most descriptors this process (gateway and stand-in Host) held at once.
void BM_GatewayRealClientsBesideSlowOnes(benchmark::State& state) {
  DesktopDescriptorLimit limit;
  {
    Upstream up(8, false);
    auto gateway = start_gateway(up);
    const unsigned short port = gateway->port();
    for (auto _ : state) {
      pid_t slow = ::fork();
      if (slow == 0) {
        const std::string head =
            "POST /upload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 1000000\r\n\r\n";
        std::vector<int> fds(512, -1);
        for (;;) {
          for (auto& fd : fds) {
            if (fd >= 0) {
              char b;
              ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
              if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(fd);
                fd = -1;
              }
            }
            if (fd < 0) {
              fd = connect_from("127.0.0.2", port);
              if (fd >= 0) write_all(fd, head.data(), head.size());
            }
          }
          ::usleep(20000);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the slow ones take their slots
      RealClients real;
      real.clients = 100;
      real.source = [](int) { return std::string("127.0.0.3"); };
      real.request = "GET /small HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
      real.answered = [](const std::string& got) {
        return got.size() >= 2 && got.compare(got.size() - 2, 2, "ok") == 0;
      };
      run_real_clients(state, limit.listing(), port, real);
      ::kill(slow, SIGKILL);
      ::waitpid(slow, nullptr, 0);
    }
  }
}
BENCHMARK(BM_GatewayRealClientsBesideSlowOnes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
