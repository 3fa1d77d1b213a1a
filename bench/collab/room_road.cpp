// The road of room_road.py: a scripted Host (in this process, over a loopback socket), the room's
// own Host client following its session, the room peer that turns each assistant frame into a
// delta of the whole reply so far (redacted), and the guest server's listener and room sockets,
// with GUESTS guest sessions. It prints the port, one guest cookie a line, then "ready"; each line
// "publish RATE SECONDS [BYTES [PARAGRAPH]]" on its standard input makes the Host stream one reply
// on the room's follow stream: a start frame, then RATE text chunks a second for SECONDS, each
// "|N T xxx…" (its number, the steady clock's nanoseconds at its sending, padded to about BYTES,
// 150 when not given; every PARAGRAPH-th ends its paragraph with a blank line, none when 0 or not
// given), so a guest reads a delta by the number of its last piece. It prints "published N" and
// ends when its standard input closes.
// With --host SCRIPT SESSION it is only the Host, for the real program: the fake Host serving the
// script (the fake Host program's format), its tokened URL printed on the first line; "publish …"
// streams the reply to every stream that follows SESSION (the window's and the room's), and
// "followers K SECONDS" waits up to SECONDS for K of them and prints "followers N".
// Usage: bench_room_road GUESTS | bench_room_road --host SCRIPT SESSION
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "fanout_room.hpp"
#include "collab/owner/room_peer.hpp"
#include "fakes/fake_host.hpp"
#include "protocol/client.hpp"

using namespace veknative::collab;
using json = nlohmann::json;

namespace {

std::int64_t steady_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The room's state and broadcast are the room peer's; the rest is the tests' own access.
class PeerRoomAccess : public collabtest::FakeRoomAccess {
 public:
  RoomPeer* peer = nullptr;
  std::optional<RoomSnapshot> room_snapshot(std::string_view id) const override {
    if (!room_ready(id)) return std::nullopt;
    return peer->snapshot();
  }
  std::shared_ptr<RoomSubscription> subscribe_room(std::string_view id, std::function<void()> waker) override {
    if (!room_ready(id)) return nullptr;
    return peer->subscribe(std::move(waker));
  }
};

// Streams one reply as a "publish RATE SECONDS [BYTES [PARAGRAPH]]" line asks, each frame handed
// to `send`; false when the line is no such command.
bool publish(const std::string& line, int& attempt, std::uint64_t& seq, const std::function<void(json)>& send) {
  double rate = 0, seconds = 0;
  int bytes = 150, paragraph = 0;
  if (std::sscanf(line.c_str(), "publish %lf %lf %d %d", &rate, &seconds, &bytes, &paragraph) < 2 || rate <= 0)
    return false;
  const std::string padding(static_cast<std::size_t>(std::max(bytes - 30, 1)), 'x');
  const auto count = static_cast<std::uint64_t>(rate * seconds);
  send({{"type", "assistant-stream"}, {"frame", {{"type", "start"}, {"attemptId", fmt::format("a{}", ++attempt)}}}});
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * double(i) / rate)));
    const bool ends = paragraph > 0 && (i + 1) % std::uint64_t(paragraph) == 0;
    send({{"type", "assistant-stream"},
          {"frame",
           {{"type", "chunk"},
            {"chunk",
             {{"type", "text-delta"},
              {"text", fmt::format("|{} {} {}{}", ++seq, steady_ns(), padding, ends ? "\n\n" : "")}}}}}});
  }
  std::printf("published %llu\n", static_cast<unsigned long long>(count));
  std::fflush(stdout);
  return true;
}

// The Host alone, for the real program: serves the script, streams replies to the followers of
// `session`.
int serve_host(const char* script_file, const std::string& session) {
  std::ifstream in(script_file);
  const json script = json::parse(in, nullptr, false);
  veknative::fakes::FakeHost host(veknative::fakes::FakeHost::Options{});
  if (auto e = script.is_object() ? host.load_script(script) : std::optional<std::string>("not a JSON object")) {
    std::fprintf(stderr, "the script %s: %s\n", script_file, e->c_str());
    return 2;
  }
  std::printf("%s\n", host.url().c_str());
  std::fflush(stdout);
  std::uint64_t seq = 0;
  int attempt = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    int want = 0;
    double wait = 0;
    if (std::sscanf(line.c_str(), "followers %d %lf", &want, &wait) == 2) {
      host.wait_until([&] { return host.streams_following("session/follow", session) >= want; },
                      std::chrono::milliseconds(static_cast<std::int64_t>(wait * 1000)));
      std::printf("followers %d\n", host.streams_following("session/follow", session));
      std::fflush(stdout);
      continue;
    }
    publish(line, attempt, seq, [&](json frame) { host.send_to_session("session/follow", session, frame); });
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--host") return serve_host(argv[2], argv[3]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GUESTS | %s --host SCRIPT SESSION\n", argv[0], argv[0]);
    return 2;
  }
  const int guests = std::atoi(argv[1]);
  veknative::fakes::FakeHost host(veknative::fakes::FakeHost::Options{});
  host.on_stream("session/follow", [](const std::string&, const json&) {
    veknative::fakes::StreamScript s;
    s.items.push_back({{"type", "snapshot"},
                       {"header", {{"title", "Proj"}, {"cwd", "/home/owner/proj"}}},
                       {"cursor", 0},
                       {"records", json::array()},
                       {"projections", json::object()}});
    return s;
  });
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) {
    std::fprintf(stderr, "cannot read the Host's address %s\n", host.url().c_str());
    return 1;
  }
  auto client = veknative::protocol::spawn_host_client(*endpoint, true);
  (void)client.send(veknative::protocol::cmd::FollowSession{"S1"});
  RoomPeer peer(std::move(client), "S1", RedactionRules(std::vector<PathLabel>{{"/home/owner/proj", "项目"}}, true));
  const auto follow = host.wait_for_open("session/follow", 0, std::chrono::seconds(10));
  if (!follow) {
    std::fprintf(stderr, "the room never followed its session\n");
    return 1;
  }

  PeerRoomAccess access;
  access.peer = &peer;
  auto server = bench::serve_fanout_room(access, guests);
  if (!server) return 1;
  std::uint64_t seq = 0;
  int attempt = 0;
  std::string line;
  while (std::getline(std::cin, line))
    publish(line, attempt, seq, [&](json frame) { host.send_item(*follow, std::move(frame)); });
  return 0;
}
