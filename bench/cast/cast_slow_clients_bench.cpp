// The cast server beside slow clients: 200 slow clients from 8 loopback addresses (25 each, in a
// child process so that their sockets do not count here) hold connections as long as the server
// lets them: half send their head one byte every half second, half send a head announcing a
// 60,000-byte claim body and then drip it a byte every half second; each one the server closes
// connects again. Meanwhile 50 real clients, each from an address of its own, ask the health route
// on a new connection each, for 5 s. The process runs with a 1024 descriptor limit, as a desktop
// session often does. Figures: the real clients' answered requests a second, the requests that
// failed, and the most descriptors this process held at once.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cast_server/control_server.hpp"
#include "common/loopback.hpp"
#include "common/real_clients.hpp"

namespace {

namespace fs = std::filesystem;
namespace cs = veknative::cast_server;
using namespace vekbench;

// The slow clients' loop, in the child: never returns.
[[noreturn]] void run_slow_clients(unsigned short port) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string slow_head =
      "GET /api/cast/health HTTP/1.1\r\n" + host + "X-Pad: " + std::string(200, 'p') + "\r\n\r\n";
  const std::string body_head = "POST /api/cast/grants/claim HTTP/1.1\r\n" + host +
                                "Content-Type: application/json\r\nContent-Length: 60000\r\n\r\n{\"code\":\"";
  struct Slow {
    int fd = -1;
    std::size_t sent = 0;
    bool drips_body = false;
    std::string from;
  };
  std::vector<Slow> slow(200);
  for (std::size_t i = 0; i < slow.size(); ++i) {
    slow[i].from = "127.0.0." + std::to_string(11 + i % 8);
    slow[i].drips_body = i % 2 == 1;
  }
  for (;;) {
    for (auto& s : slow) {
      if (s.fd >= 0) {
        char b[256];
        ssize_t n = ::recv(s.fd, b, sizeof b, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {  // an answer or a close: start again
          ::close(s.fd);
          s.fd = -1;
        }
      }
      if (s.fd < 0) {
        s.fd = connect_from(s.from.c_str(), port);
        s.sent = 0;
        if (s.fd >= 0 && s.drips_body) write_all(s.fd, body_head.data(), body_head.size());
        continue;
      }
      if (s.drips_body) {
        write_all(s.fd, "1", 1);
      } else if (s.sent < slow_head.size()) {
        write_all(s.fd, slow_head.data() + s.sent, 1);
        ++s.sent;
      }
    }
    ::usleep(500000);
  }
}

void BM_CastRealClientsBesideSlowOnes(benchmark::State& state) {
  vekbench::DesktopDescriptorLimit limit;
  std::string tmpl = (fs::temp_directory_path() / "vek-bench-castslow-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  {
    cs::ControlServerOptions o;
    o.cast_folder = dir;
    o.token = cs::new_control_token();
    o.lan = false;
    auto server = cs::spawn_control_listener(o);
    if (!server) return state.SkipWithError(server.error().full_text().c_str());
    const unsigned short port = (*server)->port();
    for (auto _ : state) {
      pid_t child = ::fork();
      if (child == 0) run_slow_clients(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the slow ones take their slots
      vekbench::RealClients real;
      real.clients = 50;
      real.duration = std::chrono::seconds(5);
      real.source = [](int c) { return "127.0.1." + std::to_string(1 + c); };
      real.request =
          "GET /api/cast/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
      real.answered = [](const std::string& got) {
        return got.starts_with("HTTP/1.1 200") && got.ends_with("{\"ok\":true}");
      };
      vekbench::run_real_clients(state, limit.listing(), port, real);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CastRealClientsBesideSlowOnes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
