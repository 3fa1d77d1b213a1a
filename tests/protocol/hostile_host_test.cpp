// What answers on the Host's port is not always a Host: a program that sends what no Host sends is
// dropped with the fault said and tried again, its memory following the bytes it sent; and the
// launch token goes only to the Host the window started, never to a program that took its port.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "fake_server.hpp"
#include "host/process.hpp"
#include "log_capture.hpp"
#include "protocol/client.hpp"
#include "protocol/client_fixture.hpp"
#include "test_paths.hpp"
#include "vek/wire/frame_records.hpp"
#include "vek/wire/rpc.hpp"

namespace {

using namespace veknative;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t rss_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

// The highest resident memory of this process while it lives, sampled every few milliseconds.
class PeakMemory {
 public:
  PeakMemory() : thread_([this] {
      while (!done_) {
        peak_ = std::max(peak_.load(), rss_bytes());
        std::this_thread::sleep_for(2ms);
      }
    }) {}
  ~PeakMemory() { stop(); }
  std::size_t stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

std::size_t lines_of(const fs::path& record, const std::string& text) {
  std::ifstream in(record);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line == text;
  return n;
}

// Takes the client's events until a `Disconnected`.
std::optional<protocol::ev::Disconnected> next_drop(protocol::HostClient& client, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    auto e = client.events.recv_for(until - std::chrono::steady_clock::now());
    if (!e) continue;
    if (auto* d = std::get_if<protocol::ev::Disconnected>(&*e)) return *d;
  }
  return std::nullopt;
}

fs::path fresh_record(const char* name) {
  const fs::path p = fs::temp_directory_path() / fmt::format("vek-hostile-{}-{}.txt", name, ::getpid());
  fs::remove(p);
  return p;
}

protocol::HostClientOptions quick_retries(protocol::HostLimits limits) {
  protocol::HostClientOptions o;
  o.limits = limits;
  o.backoff_wait = [](std::uint32_t, std::chrono::milliseconds) { return 20ms; };
  return o;
}

// The ways of taking the memory or the socket: a reply announcing 10 GB, one delimited by the close
// that goes on, chunks that go on, a socket frame announcing 1 GiB of which a little comes,
// fragments that go on, a reply or a socket message of 10 MiB of small values (a tree of them would
// cost forty times that), and a socket frame trickled a byte at a time. Each time the client says
// the Host misbehaved, tries again, and holds no more than twice what came and 64 MB.
TEST(HostileHost, APeerPastTheLimitsIsDroppedAsMisbehavingAndTriedAgainInMemoryThatFollowsItsBytes) {
  constexpr std::size_t kCap = std::size_t{8} << 20;
  constexpr std::size_t kSlack = std::size_t{64} << 20;
  constexpr std::size_t kValuesBytes = std::size_t{10} << 20;  // the fake's replies of many values
  struct Case {
    const char* mode;
    protocol::HostLimits limits;
    bool call;           // the attack is the reply to a call (else the mux socket's messages)
    std::size_t taken;   // the most the client may read of it
  } cases[] = {
      {"length", {kCap, 30s}, true, 0},
      {"close", {kCap, 30s}, true, kCap},
      {"chunked", {kCap, 30s}, true, kCap},
      {"frame", {protocol::kLargestHostMessage, 600ms}, false, 64 << 10},
      {"fragments", {kCap, 30s}, false, kCap},
      // Well under the byte caps, but of more values than any Host sends: refused by their count.
      {"values", {protocol::kLargestHostMessage, 30s}, true, kValuesBytes},
      {"numbers", {protocol::kLargestHostMessage, 30s}, true, kValuesBytes},
      {"values-frame", {protocol::kLargestHostMessage, 30s}, false, kValuesBytes},
      // A frame that comes on a byte at a time, never silent for long: its progress is counted.
      {"trickle", {protocol::kLargestHostMessage, 600ms}, false, 64 << 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path record = fresh_record(c.mode);
    vektest::FakeServerProcess peer(vektest::system_python(),
                                    {vektest::test_source_dir() + "/fakes/hostile_host.py", c.mode, record.string()});
    auto endpoint = vek::wire::parse_host_url(fmt::format("http://127.0.0.1:{}/?token=launch-token", peer.port()));
    ASSERT_TRUE(endpoint.ok());
    const std::size_t before = rss_bytes();
    PeakMemory peak;
    auto client = protocol::spawn_host_client(*endpoint, false, quick_retries(c.limits));
    if (c.call) client.send(protocol::cmd::ListSessions{});
    auto drop = next_drop(client, 20s);
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->fault, protocol::ev::PeerFault::Misbehaved) << drop->reason;
    EXPECT_NE(drop->reason.find("the Host misbehaved"), std::string::npos) << drop->reason;
    // It comes back for another try.
    for (int i = 0; i < 500 && lines_of(record, "connect") < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(lines_of(record, "connect"), 2u);
    const std::size_t top = peak.stop();
    EXPECT_LE(top, before + 2 * c.taken + kSlack) << "peak " << (top >> 20) << " MiB, before " << (before >> 20) << " MiB";
    client = protocol::HostClient{};
    fs::remove(record);
  }
}

// While a session whose history the window holds is followed, a frame of another stream whose
// records hold that history's last event is read from it; where the whole frame, read again as
// another stream's, holds more values than its size allows (records before that event of a value
// every two bytes, in a frame of a repeated key that only the tree road reads), the Host
// misbehaved, and the client says so as it drops the connection.
TEST(HostileHost, AFrameOfAnotherStreamPastItsValuesIsMisbehavingWhenReadAgainWhole) {
  fakes::FakeHost host;
  host.on_stream("session/follow", [&](const std::string&, const nlohmann::json&) {
    fakes::StreamScript s;
    s.items.push_back({{"type", "snapshot"}, {"cursor", 2}, {"header", {{"title", "T"}}},
                       {"records", nlohmann::json::array({{{"event", {{"type", "assistant/message"}, {"seq", 2}, {"time", 1002}, {"data", {{"text", "x"}}}}}}})}});
    return s;
  });
  std::string zeros;
  for (int i = 0; i < (1 << 20); ++i) zeros += i ? ",0" : "0";
  // (A key said twice leaves the frame to the tree road, which counts its values.)
  const std::string dense = R"({"type":"item","type":"item","streamId":"events","value":{"type":"snapshot","records":[)"
                            R"({"event":{"type":"tool/result","seq":1,"time":1001,"data":{"a":[)" + zeros + R"(]}}},)"
                            R"({"event":{"type":"assistant/message","seq":2,"time":1002,"data":{"text":"x"}}}]}})";
  ASSERT_TRUE(vek::wire::past_frame_value_budget(dense, "value"));
  host.react(fakes::Reaction{.on_open = "session/follow", .sends = {fakes::ReactionSend{.stream = "$events", .delay = 100ms, .raw = {dense}}}});
  protocol::testing::ClientRun run(host);
  run.held_end = [&](const std::string& id) -> std::optional<protocol::HeldEnd> {
    return id == "s" ? std::optional<protocol::HeldEnd>(protocol::HeldEnd{2, 1002, "assistant/message"}) : std::nullopt;
  };
  run.start();
  ASSERT_TRUE(run.next<protocol::ev::Connected>());
  run.send(protocol::cmd::FollowSession{"s"});
  auto d = run.next<protocol::ev::Disconnected>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fault, protocol::ev::PeerFault::Misbehaved) << d->reason;
  EXPECT_NE(d->reason.find("values in"), std::string::npos) << d->reason;
}

// A listening socket of this process on the port (a program other than the child).
class Squatter {
 public:
  explicit Squatter(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd_, 4) == 0;
  }
  ~Squatter() { ::close(fd_); }
  bool bound() const { return bound_; }
  // Whether a connection came within the wait.
  bool called(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(HostileHost, TheLaunchTokenGoesOnlyToTheHostTheWindowStartedNotToAProgramThatTookItsPort) {
  const fs::path record = fresh_record("launched");
  std::uint16_t port = 0;
  std::uint32_t pid = 0;
  {
    // The Host the window started (a child of this process in a group of its own).
    vektest::FakeServerProcess host(vektest::system_python(),
                                    {vektest::test_source_dir() + "/fakes/hostile_host.py", "quiet", record.string()});
    port = static_cast<std::uint16_t>(host.port());
    pid = static_cast<std::uint32_t>(host.pid());
    EXPECT_EQ(host::port_holder(port, pid), host::PortHolder::Tree);
    EXPECT_FALSE(host::launched_host_refusal(fmt::format("http://127.0.0.1:{}", port), pid).has_value());
  }
  // It ended, and nothing listens there.
  EXPECT_EQ(host::port_holder(port, pid), host::PortHolder::Nobody);
  // Another program takes the port.
  Squatter other(port);
  ASSERT_TRUE(other.bound());
  EXPECT_EQ(host::port_holder(port, pid), host::PortHolder::Other);
  const std::string base = fmt::format("http://127.0.0.1:{}", port);
  auto endpoint = vek::wire::parse_host_url(base + "/?token=launch-token");
  ASSERT_TRUE(endpoint.ok());
  auto options = quick_retries({});
  options.check_launched_host = [base, pid] { return host::launched_host_refusal(base, pid); };
  auto client = protocol::spawn_host_client(*endpoint, false, std::move(options));
  auto drop = next_drop(client, 10s);
  ASSERT_TRUE(drop.has_value());
  EXPECT_EQ(drop->fault, protocol::ev::PeerFault::NotLaunchedHost) << drop->reason;
  EXPECT_NE(drop->reason.find(fmt::format("port {}", port)), std::string::npos) << drop->reason;
  // Tried again, and still nothing is sent to it: not even a connection is made.
  ASSERT_TRUE(next_drop(client, 10s).has_value());
  EXPECT_FALSE(other.called(200ms));
  client = protocol::HostClient{};
  fs::remove(record);
}

// A port another program holds fails every try the same way: the log says so once, and again
// only when the failure changes.
TEST(HostileHost, AFailureThatRepeatsIsLoggedOnceForEachNewWay) {
  vektest::LogCapture log({"VEKNative::protocol"}, spdlog::level::info);
  auto endpoint = vek::wire::parse_host_url("http://127.0.0.1:9/?token=launch-token");
  ASSERT_TRUE(endpoint.ok());
  auto options = quick_retries({});
  auto tries = std::make_shared<std::atomic<int>>(0);
  options.check_launched_host = [tries]() -> std::optional<std::string> {
    return fmt::format("port 9 is held by a program other than the Host this window started (process {})", ++*tries <= 4 ? 100 : 200);
  };
  auto client = protocol::spawn_host_client(*endpoint, false, std::move(options));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(next_drop(client, 10s).has_value()) << i;
  client = protocol::HostClient{};
  const std::string text = log.text();
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the connection to the Host was lost"), 2u) << text;
  EXPECT_EQ(count("(process 100)"), 1u) << text;
  EXPECT_EQ(count("(process 200)"), 1u) << text;
}

}  // namespace
