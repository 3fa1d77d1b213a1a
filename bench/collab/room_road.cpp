// The road of room_road.py: a scripted Host (in this process, over a loopback socket), the room's
// own Host client following its session, the room peer that turns each assistant frame into a
// delta of the whole reply so far (redacted), and the guest server's listener and room sockets,
// with GUESTS guest sessions. It prints the port, one guest cookie a line, then "ready"; each line
// "publish RATE SECONDS [BYTES]" on its standard input makes the Host stream one reply on the
// room's follow stream: a start frame, then RATE text chunks a second for SECONDS, each
// "|N T xxx…" (its number, the steady clock's nanoseconds at its sending, padded to about BYTES,
// 150 when not given), so a guest reads a delta by the number of its last piece. It prints
// "published N" and ends when its standard input closes.
// Usage: bench_room_road GUESTS
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GUESTS\n", argv[0]);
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
  while (std::getline(std::cin, line)) {
    double rate = 0, seconds = 0;
    int bytes = 150;
    if (std::sscanf(line.c_str(), "publish %lf %lf %d", &rate, &seconds, &bytes) < 2 || rate <= 0) continue;
    const std::string padding(static_cast<std::size_t>(std::max(bytes - 30, 1)), 'x');
    const auto count = static_cast<std::uint64_t>(rate * seconds);
    host.send_item(*follow, {{"type", "assistant-stream"},
                             {"frame", {{"type", "start"}, {"attemptId", fmt::format("a{}", ++attempt)}}}});
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(start +
                                    std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * double(i) / rate)));
      host.send_item(
          *follow,
          {{"type", "assistant-stream"},
           {"frame",
            {{"type", "chunk"},
             {"chunk", {{"type", "text-delta"}, {"text", fmt::format("|{} {} {}", ++seq, steady_ns(), padding)}}}}}});
    }
    std::printf("published %llu\n", static_cast<unsigned long long>(count));
    std::fflush(stdout);
  }
  return 0;
}
