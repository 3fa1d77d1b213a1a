// The guest server's costly steps: one unlock request end to end (the passcode check with its
// 120000 rounds, the session, the cookie), writing one room event, and one room event fanned out
// to 50 room sockets on loopback until every socket has read it.
#include <poll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_events.hpp"
#include "collab/guest_server/guest_routes.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "net/loopback.hpp"

using namespace veknative::collab;

namespace {

constexpr std::uint64_t kBenchNow = 1'900'000'000'000ULL;

void add_room(collabtest::FakeRoomAccess& access) {
  Space s;
  s.id = "room1";
  s.max_guests = 1000;
  s.verifier = hash_passcode("K7M2QX9P");
  s.links.push_back(SpaceLink{.token = "tok",
                              .token_hash = "",
                              .created_ms = 0,
                              .expires_ms = kBenchNow * 2,
                              .max_guests = 1000,
                              .revoked = false,
                              .editor = true});
  access.spaces["room1"] = s;
  access.rooms["room1"] = RoomSnapshot{};
}

void BM_UnlockRequest(benchmark::State& state) {
  collabtest::FakeRoomAccess access;
  add_room(access);
  GuestRoutes routes(access, GuestSeams{[] { return kBenchNow; }});
  veknative::net::Request r;
  r.method = "POST";
  r.target = "/c/room1/api/unlock";
  r.body = R"({"passcode":"k7m2qx9p","name":"Ann"})";
  r.peer_address = "127.0.0.1";
  for (auto _ : state) {
    state.PauseTiming();
    std::string pre;
    access.with_sessions([&](GuestSessionStore& st) { pre = st.new_pre_session_token("room1", "tok", kBenchNow); });
    r.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}, {"Cookie", "vekn_collab_pre=" + pre}};
    state.ResumeTiming();
    auto reply = routes.handle(r);
    if (reply.status != 200) state.SkipWithError("unlock refused");
  }
}
BENCHMARK(BM_UnlockRequest)->Unit(benchmark::kMillisecond);

void BM_WriteRoomSnapshot(benchmark::State& state) {
  RoomEvent e;
  e.kind = RoomEvent::Kind::Snapshot;
  for (std::uint64_t i = 0; i < 200; ++i)
    e.items.push_back(RoomItem{i, "assistant", "message", std::string(400, 'x') + "\"\n中文", {}});
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = room_event_text(e);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRoomSnapshot)->Unit(benchmark::kMicrosecond);

// Reads until `needle` has arrived on the socket.
bool read_until(int fd, std::string& buffer, std::string_view needle) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (buffer.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char b[8192];
    auto n = ::recv(fd, b, sizeof b, 0);
    if (n <= 0) return false;
    buffer.append(b, static_cast<std::size_t>(n));
  }
  buffer.erase(0, buffer.find(needle) + needle.size());
  return true;
}

void BM_RoomEventFanOut50(benchmark::State& state) {
  collabtest::FakeRoomAccess access;
  add_room(access);
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = 0;
  o.seams.now_ms = [] { return kBenchNow; };
  auto server = GuestServer::start(access, o);
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const std::string host = "127.0.0.1:" + std::to_string((*server)->port());
  std::vector<std::unique_ptr<nettest::RawClient>> clients;
  std::vector<std::string> buffers(50);
  for (int i = 0; i < 50; ++i) {
    std::string token;
    access.with_sessions([&](GuestSessionStore& st) {
      token = st.create_guest_session("room1", "tok", "G", true, true, kBenchNow * 2, "127.0.0.1", kBenchNow);
    });
    auto c = std::make_unique<nettest::RawClient>((*server)->port());
    c->send("GET /c/room1/ws HTTP/1.1\r\nHost: " + host +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nCookie: vekn_collab=" +
            token + "\r\n\r\n");
    if (!read_until(c->fd(), buffers[i], "\"last_seq\":0}")) {
      state.SkipWithError("socket did not open");
      return;
    }
    clients.push_back(std::move(c));
  }
  RoomEvent e;
  e.kind = RoomEvent::Kind::Delta;
  std::uint64_t n = 0;
  for (auto _ : state) {
    e.text = "streaming " + std::to_string(++n);
    const std::string needle = e.text + "\"}";
    access.publish(e);
    for (int i = 0; i < 50; ++i)
      if (!read_until(clients[i]->fd(), buffers[i], needle)) state.SkipWithError("event lost");
  }
}
BENCHMARK(BM_RoomEventFanOut50)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
