// The guest server's slots under slow clients: 200 clients from 8 loopback addresses, and 320 from
// 5 (in a child process, so that their sockets do not count here), each send an unlock head announcing a 4 MiB
// body and then drip it a byte every 2 s, connecting again whenever the server closes them.
// Meanwhile 50 real guests, each from an address of its own, ask for the health page on a new
// connection each, for 3 s. The process runs with a 1024 descriptor limit, as a desktop session
// often does. Figures: the real guests' answered requests a second, the requests that failed,
// and the most descriptors this process (the guest server) held at once.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "common/loopback.hpp"
#include "common/real_clients.hpp"

using namespace veknative::collab;

namespace {

constexpr std::uint64_t kSlotsNow = 1'900'000'000'000ULL;

[[noreturn]] void run_slow_clients(unsigned short port, int clients, int addresses) {
  const std::string head = "POST /c/room1/api/unlock HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=x\r\n"
                           "Content-Length: 4194304\r\n\r\n";
  struct Slow {
    int fd = -1;
    std::string from;
    std::chrono::steady_clock::time_point next_drip;
  };
  std::vector<Slow> slow(static_cast<std::size_t>(clients));
  for (std::size_t i = 0; i < slow.size(); ++i)
    slow[i].from = "127.0.0." + std::to_string(2 + i % static_cast<std::size_t>(addresses));
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& s : slow) {
      if (s.fd >= 0) {
        char b[512];
        ssize_t n = ::recv(s.fd, b, sizeof b, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || n > 0) {
          ::close(s.fd);  // closed, or answered (503, 408): connect again
          s.fd = -1;
        } else if (now >= s.next_drip) {
          vekbench::write_all(s.fd, " ", 1);
          s.next_drip = now + std::chrono::seconds(2);
        }
      }
      if (s.fd < 0) {
        s.fd = vekbench::connect_from(s.from.c_str(), port);
        if (s.fd >= 0) vekbench::write_all(s.fd, head.data(), head.size());
        s.next_drip = now + std::chrono::seconds(2);
      }
    }
    ::usleep(20000);
  }
}

void BM_GuestServerRealGuestsBesideSlowOnes(benchmark::State& state) {
  vekbench::DesktopDescriptorLimit limit;
  collabtest::FakeRoomAccess access;
  Space s;
  s.id = "room1";
  s.max_guests = 100;
  access.spaces["room1"] = s;
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = 0;
  o.seams.now_ms = [] { return kSlotsNow; };
  auto server = GuestServer::start(access, o);
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const unsigned short port = (*server)->port();
  for (auto _ : state) {
    pid_t slow = ::fork();
    if (slow == 0) run_slow_clients(port, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the slow ones take their slots
    vekbench::RealClients real;
    real.clients = 50;
    real.source = [](int c) { return "127.0.1." + std::to_string(1 + c); };
    real.request = "GET /c/healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    real.answered = [](const std::string& got) { return got.starts_with("HTTP/1.1 200"); };
    vekbench::run_real_clients(state, limit.listing(), port, real);
    ::kill(slow, SIGKILL);
    ::waitpid(slow, nullptr, 0);
  }
}
BENCHMARK(BM_GuestServerRealGuestsBesideSlowOnes)
    ->Args({200, 8})
    ->Args({320, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
