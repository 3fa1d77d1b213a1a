// The LAN gateway on loopback: body throughput, proxied requests per second with a new connection
// each, and the memory an idle connection holds. The upstream is a plain socket server here, so
// the figures are the gateway's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/loopback.hpp"
#include "lan_gateway/lan_gateway.hpp"

namespace {

using namespace vekbench;
using veknative::lan_gateway::LanGateway;

// Answers "GET /bytes/<n>" with n bytes and anything else with "ok", one request per connection.
class Upstream {
 public:
  Upstream() : fd_(listen_loopback(port_)), thread_([this] { run(); }) {}
  ~Upstream() {
    stop_ = true;
    ::close(connect_loopback(port_));
    thread_.join();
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
      while (::recv(c, rest, sizeof rest, 0) > 0) {
      }
      ::close(c);
    }
  }
  unsigned short port_ = 0;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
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

void BM_GatewayRequestsNewConnectionEach(benchmark::State& state) {
  Upstream up;
  auto gateway = start_gateway(up);
  for (auto _ : state) benchmark::DoNotOptimize(fetch(gateway->port(), "/small"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GatewayRequestsNewConnectionEach)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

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

}  // namespace
