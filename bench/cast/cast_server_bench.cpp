// Cast server figures over loopback: a page-turn control request with 1, 200 and 2,000 sessions
// in the store (target p50 at most 5 ms at 200; a turn at 2,000 within 1.5 x a turn at 1), GET of a 2 MiB page picture
// (requests per second), and the peak memory of the --cast-serve process taking a 256 MiB media upload (target at most
// 3 x the decoded size).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "cast/deck.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "cast_server/control_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace cs = veknative::cast_server;
namespace cast = veknative::cast;

fs::path server_folder(const fs::path& base = fs::temp_directory_path()) {
  std::string tmpl = (base / "vek-bench-castsrv-XXXXXX").string();
  return ::mkdtemp(tmpl.data());
}

// One kept-alive HTTP/1.1 connection to 127.0.0.1.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Client() { ::close(fd_); }
  // Sends the head (and `body`), returns the status and the body's length.
  std::pair<int, std::size_t> call(const std::string& head, const std::string& body = {}) {
    send_all(head);
    send_all(body);
    return read_reply();
  }
  void send_all(std::string_view data) {
    while (!data.empty()) {
      auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::pair<int, std::size_t> read_reply() {
    std::string got;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    while ((head_end = got.find("\r\n\r\n")) == std::string::npos) {
      auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {0, 0};
      got.append(buf, static_cast<std::size_t>(n));
    }
    int status = std::atoi(got.c_str() + 9);
    std::size_t length = 0;
    auto at = got.find("Content-Length: ");
    if (at == std::string::npos) at = got.find("content-length: ");
    if (at != std::string::npos && at < head_end) length = std::strtoull(got.c_str() + at + 16, nullptr, 10);
    std::size_t have = got.size() - head_end - 4;
    while (have < length) {
      auto n = ::recv(fd_, buf, std::min(sizeof buf, length - have), 0);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    return {status, length};
  }

 private:
  int fd_ = -1;
};

veknative::Result<std::unique_ptr<cs::ControlServerHandle>, veknative::Error> start_server(const fs::path& dir) {
  cs::ControlServerOptions o;
  o.cast_folder = dir;
  o.token = cs::new_control_token();
  o.lan = false;
  return cs::spawn_control_listener(o);
}

// The Host header names the listener's own port: the server refuses any other name.
std::string host_header(std::uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::string post(std::uint16_t port, const std::string& path, const std::string& token, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\n" + host_header(port) + "Authorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

void page_turns(benchmark::State& state, const fs::path& dir) {
  auto store = cast::session_store_in(dir);
  const int stored = static_cast<int>(state.range(0));
  cast::SessionFile file;
  for (int i = 0; i < stored; ++i)
    file.sessions.push_back(cast::new_cast_session("cast-" + std::to_string(10000000 + i), {"owner", "o"},
                                                   {"tv" + std::to_string(i) + "/main"},
                                                   {"d", "Deck", cast::DeckKind::ImageSet, 20}));
  if (auto saved = cast::save_sessions(store, file); !saved)
    return state.SkipWithError(saved.error().full_text().c_str());
  const std::string turned = "/api/cast/sessions/cast-" + std::to_string(10000000 + stored - 1) + "/control";
  auto server = start_server(dir);
  if (!server) return state.SkipWithError(server.error().full_text().c_str());
  const std::string& token = (*server)->token();
  Client client((*server)->port());
  std::vector<double> ms;
  int page = 1;
  for (auto _ : state) {
    std::string body = R"({"op":"page","page":)" + std::to_string(page++ % 20 + 1) + "}";
    auto t0 = std::chrono::steady_clock::now();
    auto [status, length] = client.call(post((*server)->port(), turned, token, body), body);
    auto t1 = std::chrono::steady_clock::now();
    if (status != 200) return state.SkipWithError(("status " + std::to_string(status)).c_str());
    double d = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(d * 1000);
    state.SetIterationTime(d);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  server->reset();
  fs::remove_all(dir);
}

void BM_PageTurn(benchmark::State& state) { page_turns(state, server_folder()); }
BENCHMARK(BM_PageTurn)
    ->ArgName("stored")
    ->Arg(1)
    ->Arg(200)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// The same turn with the cast folder in memory (/dev/shm), where a flush costs nothing: the part
// of a turn that is not waiting for the disk (a turn flushes the disk twice: the deck's state.json
// and the line it adds to the sessions' change file).
void BM_PageTurnInMemoryFolder(benchmark::State& state) {
  if (!fs::is_directory("/dev/shm")) return state.SkipWithError("no /dev/shm");
  page_turns(state, server_folder("/dev/shm"));
}
BENCHMARK(BM_PageTurnInMemoryFolder)
    ->ArgName("stored")
    ->Arg(1)
    ->Arg(200)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

void BM_Get2MiBPagePicture(benchmark::State& state) {
  fs::path dir = server_folder();
  cast::Deck deck;
  deck.id = "cast-bench001";
  cast::Slide slide;
  slide.index = 1;
  slide.file = "pages/1.png";
  deck.pages.push_back(slide);
  std::string picture(2 << 20, '\x42');
  (void)cast::write_deck(dir, deck.id, deck, {{"pages/1.png", picture}});
  auto server = start_server(dir);
  if (!server) return state.SkipWithError(server.error().full_text().c_str());
  const std::string& token = (*server)->token();
  Client client((*server)->port());
  std::string head = "GET /api/cast/sessions/cast-bench001/pages/1 HTTP/1.1\r\n" + host_header((*server)->port()) +
                     "Authorization: Bearer " + token + "\r\n\r\n";
  for (auto _ : state) {
    auto [status, length] = client.call(head);
    if (status != 200 || length != picture.size()) return state.SkipWithError("bad reply");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.size()));
  server->reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_Get2MiBPagePicture)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

std::size_t peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The program's own --cast-serve process takes the upload; the body is streamed from here.
void BM_MediaUpload256MiBPeakMemory(benchmark::State& state) {
  const char* bin = std::getenv("VEK_BENCH_VEKNATIVE");  // another build's binary
  if (!bin) bin = VEK_BENCH_DEFAULT_BIN;
  fs::path root = server_folder();
  veknative::base::ProcessSpec spec;
  spec.program = bin;
  spec.args = {"--cast-serve"};
  spec.env = {{"VEK_CONFIG_ROOT", root.string()}, {"HOME", root.string()}};
  spec.err = veknative::base::Stdio::Null;
  auto proc = veknative::base::Process::spawn(spec);
  if (!proc) return state.SkipWithError("cannot start veknative");
  int out = proc->take_stdout();
  std::string line;
  char c;
  while (::read(out, &c, 1) == 1 && c != '\n') line += c;
  auto info = nlohmann::json::parse(line);
  const std::size_t decoded = 268'435'456;
  const std::size_t encoded = (decoded + 2) / 3 * 4;
  for (auto _ : state) {
    Client client(info["port"].get<std::uint16_t>());
    std::string prefix = R"({"name":"clip.mp4","displayId":"tv1/main","data":")";
    std::string suffix = "AA==\"}";  // 268,435,456 = 3 x 89,478,485 + 1: the last group is padded
    client.send_all(post(info["port"].get<std::uint16_t>(), "/api/cast/media", info["token"],
                         std::string(prefix.size() + encoded - 4 + suffix.size(), ' ')));
    client.send_all(prefix);
    std::string chunk(4 << 20, 'A');  // "AAAA" decodes to zero bytes
    for (std::size_t sent = 0; sent < encoded - 4; sent += chunk.size())
      client.send_all(std::string_view(chunk).substr(0, std::min(chunk.size(), encoded - 4 - sent)));
    client.send_all(suffix);
    auto [status, length] = client.read_reply();
    if (status != 200) state.SkipWithError(("status " + std::to_string(status)).c_str());
  }
  double peak = static_cast<double>(peak_kib(proc->pid())) * 1024;
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_per_decoded"] = peak / static_cast<double>(decoded);
  proc->kill_tree();
  proc->wait();
  fs::remove_all(root);
}
BENCHMARK(BM_MediaUpload256MiBPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
