// The guest server on loopback: exact bytes through a raw socket, refusals on the head before the
// body is sent, the Host check, and a room socket from the upgrade to the validity tick, which
// runs only while a socket is open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "collab/guest_server/guest_server.hpp"
#include "collab/owner/security.hpp"
#include "fake_room_access.hpp"
#include "fake_server.hpp"
#include "log_capture.hpp"
#include "net/drip_attack.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"
#include "relay/link_agent.hpp"
#include "test_paths.hpp"

using namespace veknative::collab;
using nettest::RawClient;

namespace {

constexpr std::uint64_t kServerNow = 1'900'000'000'000ULL;

class GuestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Space s;
    s.id = "room1";
    s.title = "Room";
    s.max_guests = 3;
    s.allow_stop = true;
    s.links.push_back(SpaceLink{.token = "tok", .token_hash = "", .created_ms = 0, .expires_ms = kServerNow + 3'600'000,
                                .max_guests = 3, .revoked = false, .editor = true});
    access.spaces["room1"] = s;
    access.rooms["room1"] = RoomSnapshot{"sess", {RoomItem{1, "user", "message", "hi", {}}}, 1, true, {}, {}};
    GuestServerOptions o;
    o.bind = "127.0.0.1";
    o.port = 0;
    o.validity_tick = std::chrono::milliseconds(100);
    o.seams.now_ms = [this] { return now.load(); };
    auto started = GuestServer::start(access, o);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    access.with_sessions([&](GuestSessionStore& st) {
      token = st.create_guest_session("room1", "tok", "Ann", true, true, kServerNow + 3'600'000, "127.0.0.1", kServerNow);
      // A visit of the link, whose unlocks have their bodies read.
      pre = st.new_pre_session_token("room1", "tok", kServerNow);
    });
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  std::string exchange(const std::string& bytes) {
    RawClient c(server->port());
    c.send(bytes);
    return c.read_until_closed();
  }

  // Opens a room socket with the guest's cookie and reads the upgrade's head; `buffer` keeps what
  // came after it.
  void open_room_socket(RawClient& c, std::string& buffer) { open_room_socket(c, buffer, token); }
  void open_room_socket(RawClient& c, std::string& buffer, const std::string& cookie) {
    c.send("GET /c/room1/ws HTTP/1.1\r\nHost: " + host() +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nCookie: vekn_collab=" + cookie + "\r\n\r\n");
    ASSERT_TRUE(nettest::eventually([&] {
      pollfd p{c.fd(), POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char b[4096];
        auto n = ::recv(c.fd(), b, sizeof b, 0);
        if (n > 0) buffer.append(b, static_cast<std::size_t>(n));
      }
      return buffer.find("\r\n\r\n") != std::string::npos;
    }));
    ASSERT_TRUE(buffer.starts_with("HTTP/1.1 101")) << buffer;
    EXPECT_NE(buffer.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    buffer.erase(0, buffer.find("\r\n\r\n") + 4);
  }

  std::atomic<std::uint64_t> now{kServerNow};
  collabtest::FakeRoomAccess access;
  std::unique_ptr<GuestServer> server;
  std::string token;
  std::string pre;
};

// Reads one server frame (unmasked) from the raw socket: opcode and payload.
std::optional<std::pair<int, std::string>> read_frame(int fd, std::string& buffer) {
  auto fill = [&](std::size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (buffer.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return false;
      buffer.append(buf, static_cast<std::size_t>(got));
    }
    return buffer.size() >= n;
  };
  if (!fill(2)) return std::nullopt;
  int opcode = buffer[0] & 0x0f;
  std::size_t len = static_cast<unsigned char>(buffer[1]) & 0x7f, head = 2;
  if (len == 126) {
    if (!fill(4)) return std::nullopt;
    len = (static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3]);
    head = 4;
  }
  if (!fill(head + len)) return std::nullopt;
  std::string payload = buffer.substr(head, len);
  buffer.erase(0, head + len);
  return std::pair{opcode, payload};
}

std::string masked_text(const std::string& text) {
  std::string f;
  f.push_back(static_cast<char>(0x81));
  f.push_back(static_cast<char>(0x80 | text.size()));  // short frames only
  const char mask[4] = {1, 2, 3, 4};
  f.append(mask, 4);
  for (std::size_t i = 0; i < text.size(); ++i) f.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
  return f;
}

TEST_F(GuestServerTest, HealthAndRefusalsOnTheWire) {
  auto health = exchange("GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << health;
  EXPECT_NE(health.find("Connection: close"), std::string::npos);
  EXPECT_NE(health.find(R"({"ok":true,"version":"0.2.54"})"), std::string::npos);
  // An HTTP/1.0 browser is told the same, also when it asked to keep the connection.
  for (const std::string extra : {"", "Connection: keep-alive\r\n"}) {
    auto old_client = exchange("GET /c/healthz HTTP/1.0\r\nHost: " + host() + "\r\n" + extra + "\r\n");
    EXPECT_TRUE(old_client.starts_with("HTTP/1.0 200")) << old_client;
    EXPECT_NE(old_client.find("Connection: close\r\n"), std::string::npos) << old_client;
  }

  auto foreign = exchange("GET /c/healthz HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_TRUE(foreign.starts_with("HTTP/1.1 403")) << foreign;

  // Refused on the head: the body is never sent, the reply comes anyway.
  struct Case {
    std::string headers, code;
  } heads[] = {
      {"X-Collab: 01\r\nContent-Type: application/json\r\n", "\"csrf\""},
      {"Content-Type: application/json\r\n", "\"csrf\""},
      {"X-Collab: 1\r\nOrigin: http://127.0.0.2:1\r\nContent-Type: application/json\r\n", "\"origin\""},
      {"X-Collab: 1\r\nContent-Type: application/JSON\r\nCookie: vekn_collab=" + token + "\r\n", "\"content_type\""},
      {"X-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab=nope\r\n", "\"unauthorized\""},
  };
  for (const auto& c : heads) {
    auto reply = exchange("POST /c/room1/api/prompt HTTP/1.1\r\nHost: " + host() + "\r\n" + c.headers +
                          "Content-Length: 4194304\r\n\r\n");
    EXPECT_NE(reply.find(c.code), std::string::npos) << c.headers << reply;
  }
  // The room socket of a page whose Origin is opaque (a sandboxed frame, a local file) or foreign.
  for (const std::string origin : {"null", "http://evil.example", "file://"}) {
    auto ws = exchange("GET /c/room1/ws HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + origin +
                       "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\nCookie: vekn_collab=" + token + "\r\n\r\n");
    EXPECT_TRUE(ws.starts_with("HTTP/1.1 403")) << origin << ws;
    EXPECT_NE(ws.find("\"origin\""), std::string::npos) << origin;
  }
  // A valid cookie on another room's path.
  auto other = exchange("POST /c/room2/api/prompt HTTP/1.1\r\nHost: " + host() +
                        "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab=" + token +
                        "\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_NE(other.find("\"unauthorized\""), std::string::npos) << other;

  // A body that is not UTF-8 is refused in the same form as every other refusal, its code and the
  // reader's message (the bytes it quotes made readable), on both JSON routes.
  for (const std::string route : {"unlock", "prompt"}) {
    const std::string body = "{\"passcode\":\"\xC3(\"}";
    auto reply = exchange("POST /c/room1/api/" + route + " HTTP/1.1\r\nHost: " + host() +
                          "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=" + pre + "; vekn_collab=" +
                          token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 400")) << route << reply;
    const auto refusal = nlohmann::json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(refusal.is_object()) << route << reply;
    EXPECT_EQ(refusal.value("code", ""), "bad_request") << route;
    EXPECT_NE(refusal.value("message", "").find("UTF-8"), std::string::npos) << route << reply;
    EXPECT_TRUE(refusal.contains("traceId")) << route;
  }

  // 4 MiB + 1 with a head that passes: 413 in the guest API's form.
  RawClient big(server->port());
  big.send("POST /c/room1/api/unlock HTTP/1.1\r\nHost: " + host() +
           "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=" + pre + "\r\nContent-Length: 4194305\r\n\r\n");
  // The whole body is taken before the client reads, and the reply ends in an orderly close.
  EXPECT_EQ(big.send(std::string(4194305, ' '), std::chrono::seconds(10)), 4194305u);
  auto too_big = big.read_until_closed();
  EXPECT_TRUE(too_big.starts_with("HTTP/1.1 413")) << too_big.substr(0, 200);
  EXPECT_NE(too_big.find("\"payload\""), std::string::npos);
  EXPECT_FALSE(big.reset());
}

// The API is its table: each endpoint answers its own method only, in the API's form, and a POST
// without the page's header is refused on its head, its body never read.
TEST_F(GuestServerTest, EachEndpointOfTheTableTakesItsMethodAndItsHeadChecks) {
  for (const auto& endpoint : GuestRoutes::endpoints()) {
    const std::string name(endpoint.name);
    const std::string other = endpoint.method == "GET" ? "POST" : "GET";
    auto wrong = exchange(other + " /c/room1/api/" + name + " HTTP/1.1\r\nHost: " + host() +
                          "\r\nX-Collab: 1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(wrong.starts_with("HTTP/1.1 405")) << name << wrong;
    EXPECT_NE(wrong.find("\"method\""), std::string::npos) << name << wrong;
    if (endpoint.method != "POST") continue;
    auto unheaded = exchange("POST /c/room1/api/" + name + " HTTP/1.1\r\nHost: " + host() +
                             "\r\nCookie: vekn_collab=" + token + "\r\nContent-Length: 1048576\r\n\r\n");
    EXPECT_TRUE(unheaded.starts_with("HTTP/1.1 403")) << name << unheaded;
    EXPECT_NE(unheaded.find("\"csrf\""), std::string::npos) << name << unheaded;
  }
  // A POST without a JSON body takes a small one at most.
  auto big = exchange("POST /c/room1/api/leave HTTP/1.1\r\nHost: " + host() + "\r\nX-Collab: 1\r\nCookie: vekn_collab=" +
                      token + "\r\nContent-Length: " + std::to_string(kGuestSmallBodyLimit + 1) + "\r\n\r\n");
  EXPECT_TRUE(big.starts_with("HTTP/1.1 413")) << big;
}

TEST_F(GuestServerTest, RoomSocketStreamsAndClosesAtTheValidityTick) {
  RawClient c(server->port());
  std::string buffer;
  open_room_socket(c, buffer);

  auto snapshot = read_frame(c.fd(), buffer);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->second, R"({"type":"snapshot","items":[{"seq":1,"role":"user","kind":"message","text":"hi"}],"last_seq":1})");
  auto status = read_frame(c.fd(), buffer);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->second, R"({"type":"status","busy":true,"queue":[]})");
  EXPECT_TRUE(nettest::eventually([&] {
    bool open = false;
    access.with_sessions([&](GuestSessionStore& st) { open = st.count_space_sessions("room1") == 1; });
    return open;
  }));

  RoomEvent delta;
  delta.kind = RoomEvent::Kind::Delta;
  delta.text = "writing";
  access.publish(delta);
  auto live = read_frame(c.fd(), buffer);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->second, R"({"type":"delta","text":"writing"})");

  c.send(masked_text(R"({"type":"ping"})"));
  EXPECT_EQ(read_frame(c.fd(), buffer)->second, R"({"type":"pong"})");
  c.send(masked_text(R"({"type":"answer","id":"q9","selected":["a",3]})"));
  EXPECT_EQ(read_frame(c.fd(), buffer)->second, R"({"type":"notice","text":"unknown question"})");
  c.send(masked_text(R"({"type":"cancel"})"));
  c.send(masked_text("not json"));
  EXPECT_TRUE(nettest::eventually([&] {
    std::lock_guard g(access.m);
    return access.cancels.size() == 1;
  }));

  // The owner revokes the link: the socket closes at the next tick and the place is free again.
  {
    std::lock_guard g(access.m);
    access.spaces["room1"].links[0].revoked = true;
  }
  std::optional<std::pair<int, std::string>> f;
  while ((f = read_frame(c.fd(), buffer)) && f->first != 8) ADD_FAILURE() << "frame " << f->second;
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, 8);  // close
  c.close();
  EXPECT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 0; }));
  access.with_sessions([&](GuestSessionStore& st) { EXPECT_EQ(st.count_space_sessions("room1"), 0u); });
}

// One room, three guests, one of whom stops reading: the room is subscribed once for them all
// (each event encoded once, the same bytes queued on every socket); the reading guests get every
// event in order while the one whose queue fills is cut alone; the subscription goes with the
// room's last socket, and the next guest subscribes anew.
TEST_F(GuestServerTest, ARoomFeedsItsGuestsFromOneSubscriptionAndCutsOnlyTheOneThatStopsReading) {
  {
    // The sessions name their link by its digest: they stay valid at every tick.
    std::lock_guard g(access.m);
    access.spaces["room1"].links[0].token_hash = token_hash("tok");
  }
  std::vector<std::string> tokens{token};
  for (const char* name : {"Bob", "Cy"})
    access.with_sessions([&](GuestSessionStore& st) {
      tokens.push_back(st.create_guest_session("room1", "tok", name, false, true, kServerNow + 3'600'000, "127.0.0.1",
                                               kServerNow));
    });
  const auto subscriptions = [&] {
    std::lock_guard g(access.m);
    return access.subscriptions.size();
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<std::string> buffers(3);
  for (int i = 0; i < 3; ++i) {
    // The first keeps a small window, so that what it does not read fills its queue soon.
    clients.push_back(std::make_unique<RawClient>(server->port(), nullptr, i == 0 ? 4096 : 0));
    open_room_socket(*clients.back(), buffers[i], tokens[i]);
    ASSERT_TRUE(read_frame(clients.back()->fd(), buffers[i]));  // the snapshot
    ASSERT_TRUE(read_frame(clients.back()->fd(), buffers[i]));  // the status
  }
  EXPECT_EQ(subscriptions(), 1u);

  constexpr int kEvents = 1500;
  const std::string body(16 * 1024, 'x');
  std::atomic<int> got[2] = {0, 0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&, r] {
      for (int n = 1; n <= kEvents; ++n) {
        auto f = read_frame(clients[r + 1]->fd(), buffers[r + 1]);
        if (!f || f->second != R"({"type":"notice","text":")" + std::to_string(n) + " " + body + "\"}") {
          ADD_FAILURE() << "guest " << r + 1 << " at event " << n << ": " << (f ? f->second.substr(0, 60) : "nothing");
          return;
        }
        got[r] = n;
      }
    });
  for (int n = 1; n <= kEvents; ++n) {
    RoomEvent e;
    e.kind = RoomEvent::Kind::Notice;  // a delta waiting would give way to the next
    e.text = std::to_string(n) + " " + body;
    access.publish(e);
    // Paced by the readers: their own queues never fill.
    if (n % 32 == 0 && !nettest::eventually([&] { return got[0] >= n - 64 && got[1] >= n - 64; })) {
      ADD_FAILURE() << "the readers fell behind at event " << n;
      break;
    }
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(got[0].load(), kEvents);
  EXPECT_EQ(got[1].load(), kEvents);
  EXPECT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 2; })) << "the guest that stopped reading stays";

  clients.clear();
  ASSERT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 0; }));
  RawClient later(server->port());
  std::string buffer;
  open_room_socket(later, buffer, tokens[1]);
  ASSERT_TRUE(read_frame(later.fd(), buffer));
  ASSERT_TRUE(read_frame(later.fd(), buffer));
  EXPECT_EQ(subscriptions(), 2u);
  RoomEvent e;
  e.kind = RoomEvent::Kind::Delta;
  e.text = "after";
  access.publish(e);
  auto f = read_frame(later.fd(), buffer);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->second, R"({"type":"delta","text":"after"})");
}

// What the room published since the last drain goes out as a guest would show it: a delta with
// another right behind it is left out, and nothing else is dropped or reordered.
TEST_F(GuestServerTest, ADeltaRightBehindAnotherIsLeftOutAndTheRestKeepsItsOrder) {
  RawClient c(server->port());
  std::string buffer;
  open_room_socket(c, buffer);
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the snapshot
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the status
  std::shared_ptr<collabtest::FakeSubscription> sub;
  {
    std::lock_guard g(access.m);
    ASSERT_EQ(access.subscriptions.size(), 1u);
    sub = access.subscriptions[0];
  }
  const auto event = [](RoomEvent::Kind kind, std::string text) {
    RoomEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  };
  using K = RoomEvent::Kind;
  {
    std::lock_guard g(sub->m);
    sub->queued = {event(K::Delta, "a"), event(K::Delta, "ab"), event(K::Notice, "n1"), event(K::Delta, "abc"),
                   event(K::Notice, "n2"), event(K::Delta, "abcd"), event(K::Delta, "abcde")};
  }
  sub->waker();
  std::vector<std::string> got;
  for (int i = 0; i < 5; ++i) {
    auto f = read_frame(c.fd(), buffer);
    ASSERT_TRUE(f);
    got.push_back(f->second);
  }
  EXPECT_EQ(got, (std::vector<std::string>{R"({"type":"delta","text":"ab"})", R"({"type":"notice","text":"n1"})",
                                           R"({"type":"delta","text":"abc"})", R"({"type":"notice","text":"n2"})",
                                           R"({"type":"delta","text":"abcde"})"}));
}

// The tick sleeps while no socket is open; a socket opened after the last one closed is still
// checked, and a session that expires closes it.
TEST_F(GuestServerTest, ASocketOpenedAfterAQuietSpellClosesWhenItsSessionExpires) {
  {
    RawClient first(server->port());
    std::string buffer;
    open_room_socket(first, buffer);
    ASSERT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 1; }));
  }
  ASSERT_TRUE(nettest::eventually([&] { return server->open_room_sockets() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // ticks that find no socket

  RawClient c(server->port());
  std::string buffer;
  open_room_socket(c, buffer);
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the snapshot
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the status
  now = kServerNow + 3'600'000;  // the session's end
  std::optional<std::pair<int, std::string>> f;
  while ((f = read_frame(c.fd(), buffer)) && f->first != 8) ADD_FAILURE() << "frame " << f->second;
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, 8);
  EXPECT_EQ(f->second.substr(2), "session ended");
}

TEST_F(GuestServerTest, IdleAndTricklingClientsDoNotStarveOtherGuests) {
  // One address holding many idle connections and one sending its head a byte at a time: another
  // guest is still answered, and the idle ones beyond the per-address cap are closed at once.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.3"));
  RawClient trickle(server->port(), "127.0.0.4");
  for (char ch : std::string("GET /c/healthz HTTP/1.1\r\nHo")) trickle.send(std::string(1, ch));
  auto health = exchange("GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_TRUE(health.starts_with("HTTP/1.1 200")) << health;
  std::size_t refused = 0;
  for (auto& c : idle) refused += c->read_until_closed(std::chrono::milliseconds(50)).size() > 0 ? 1 : 0;
  EXPECT_GE(refused, 80u - 64u);  // beyond the per-address cap: 503 and closed
}

// Five addresses that each open as many connections as they may and drip request bodies into
// them hold only their share: a sixth address is answered at once.
TEST_F(GuestServerTest, AFewAddressesDrippingBodiesLeaveSlotsForEveryoneElse) {
  const std::string head = "POST /c/room1/api/unlock HTTP/1.1\r\nHost: " + host() +
                           "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=" + pre + "\r\n"
                           "Content-Length: 4194304\r\n\r\n{";
  std::vector<std::unique_ptr<RawClient>> dripping;
  for (int a = 0; a < 5; ++a) {
    const std::string from = "127.0.0." + std::to_string(21 + a);
    for (int i = 0; i < 64; ++i) {
      dripping.push_back(std::make_unique<RawClient>(server->port(), from.c_str()));
      dripping.back()->send(head, std::chrono::milliseconds(200));
    }
  }
  RawClient guest(server->port(), "127.0.0.30");
  guest.send("GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  const std::string reply = guest.read_until_closed(std::chrono::seconds(3));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  std::size_t turned_away = 0;
  for (auto& c : dripping) turned_away += c->read_until_closed(std::chrono::milliseconds(20)).starts_with("HTTP/1.1 503");
  EXPECT_GE(turned_away, 5u * (64 - kGuestSlotsPerAddress)) << "each address holds no more than its share";
}

// Sixty-four addresses over four networks drip heads into every connection each may hold and
// open a new one for each closed: a fresh address, in one of their networks or in its own, is
// still answered within two seconds nineteen times in twenty.
TEST_F(GuestServerTest, HeadsDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 4096) GTEST_SKIP() << "the attack holds over a thousand descriptors";
  nettest::DripAttack attack(server->port(), nettest::spread_addresses(70, 64, 4), kGuestSlotsPerAddress,
                             "GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\nX-Pad: ");
  ASSERT_TRUE(nettest::eventually([&] { return attack.opened() >= 64 * kGuestSlotsPerAddress; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto fresh = [](int i) {
    return i % 2 ? "127.71." + std::to_string(i) + ".9" : "127.70." + std::to_string(i % 4) + "." + std::to_string(100 + i);
  };
  auto tries = nettest::try_fresh_addresses("guest server", server->port(), fresh,
                                            "GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n",
                                            "HTTP/1.1 200", 40);
  EXPECT_GE(tries.rate(), 0.95);
}

// The same sixty-four addresses drip heads reopened after a second, and bodies (of unlocks, whose
// head passes the checks) reopened at once or after a second: a fresh address is still answered
// within two seconds nineteen times in twenty.
TEST_F(GuestServerTest, HeadsAndBodiesDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 4096) GTEST_SKIP() << "the attack holds over a thousand descriptors";
  std::unique_ptr<GuestServer> own;
  nettest::expect_fresh_addresses_answered_under_every_drip(
      "guest server", 72, kGuestSlotsPerAddress,
      [&]() -> unsigned short {
        GuestServerOptions o;
        o.bind = "127.0.0.1";
        o.port = 0;
        o.seams.now_ms = [this] { return now.load(); };
        auto started = GuestServer::start(access, o);
        if (!started) return 0;
        own = std::move(*started);
        return own->port();
      },
      [](unsigned short port) { return "GET /c/healthz HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"; },
      [this](unsigned short port) {
        return "POST /c/room1/api/unlock HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=" + pre + "\r\n"
               "Content-Length: 4000\r\n\r\n{";
      },
      [&] { own.reset(); });
}

// Guests over the relay all reach the guest server from this computer's address, through one
// link, and the relay names none of them: one guest holding every room socket its share allows
// keeps no other guest out, and a stranger's wrong passcodes lock only the stranger's own visit,
// so an invited guest who opens the link after them is seated with the right passcode and opens a
// room socket of its own. The relay is the fake relay, played by a script on its controller socket.
// A share of its own goes only with a visit or a session this server gave out: unlocks with cookies
// made up on this computer's address are refused on their heads, none of their bodies read.
TEST_F(GuestServerTest, OverTheRelayEachGuestHoldsItsOwnShareAndLockout) {
  auto& room = access.spaces["room1"];
  room.verifier = hash_passcode("K7M2QX9P");
  room.verifier.iterations = 1000;
  room.verifier.hash = passcode_pbkdf2("K7M2QX9P", room.verifier.salt.data(), room.verifier.salt.size(), 1000);
  const std::string agent_token = "v1.agent-token.sig";
  vektest::FakeServerProcess relay(vektest::system_python(),
                                   {vektest::test_source_dir() + "/fakes/fake_relay.py", "--agent-token", agent_token},
                                   vektest::FakeServerProcess::Ending::CloseInput);
  veknative::relay::LinkAgentSetup setup;
  setup.link_url = "ws://127.0.0.1:" + std::to_string(relay.port()) + "/link/agent?hostId=h1";
  setup.agent_token = agent_token;
  setup.host_id = "h1";
  setup.host_addr = "127.0.0.1:9";  // no Host: only the room's route is asked for
  setup.routes = {{"/c", server->port()}};
  // The link sends the name the relay serves the phones under as Host, not this server's own.
  setup.advertised_authority = "h1.relay.example:443";
  setup.host_port = 9;
  veknative::relay::LinkAgent agent(setup);

  const std::size_t sockets = kGuestSlotsPerAddress + 4;
  veknative::base::ProcessSpec spec;
  spec.program = vektest::system_python();
  spec.args = {vektest::test_source_dir() + "/relay/guests_through_relay.py", std::to_string(relay.port()), "h1", "room1",
               "tok", "K7M2QX9P", token, std::to_string(sockets)};
  spec.out = veknative::base::Stdio::Pipe;
  spec.err = veknative::base::Stdio::Inherit;
  auto player = veknative::base::Process::spawn(spec);
  ASSERT_TRUE(player);
  const int out = player->take_stdout();
  std::string line;
  char c = 0;
  while (::read(out, &c, 1) == 1 && c != '\n') line += c;
  ::close(out);
  player->wait();
  const auto got = nlohmann::json::parse(line, nullptr, false);
  ASSERT_TRUE(got.is_object()) << line;
  EXPECT_EQ(got["held"], kGuestSlotsPerAddress) << got;
  EXPECT_EQ(got["refused"], sockets - kGuestSlotsPerAddress) << got;  // beyond the guest's own share
  EXPECT_EQ(got["stranger"], nlohmann::json({403, 403, 403, 403, 403, 403})) << got;
  EXPECT_EQ(got["stranger_last"], "too many attempts; retry in 30000 ms") << got;
  EXPECT_EQ(got["invited_enter"], 302) << got;
  EXPECT_EQ(got["invited_unlock"], 200) << got;
  EXPECT_EQ(got["invited_socket"], true) << got;

  std::vector<std::unique_ptr<RawClient>> made_up;
  for (std::size_t i = 0; i < kGuestSlotsPerAddress + 4; ++i) {
    made_up.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.41"));
    made_up.back()->send("POST /c/room1/api/unlock HTTP/1.1\r\nHost: " + host() +
                         "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=made-up-" +
                         std::to_string(i) + "; vekn_collab=made-up-" + std::to_string(i) +
                         "\r\nContent-Length: 4000\r\n\r\n{");
  }
  // Their heads are refused before a byte of their bodies is read: none of them holds a place.
  // (Those that came while the first were being answered may find the address's share full.)
  std::size_t refused = 0, answered = 0;
  for (auto& c : made_up) {
    const std::string reply = c->read_until_closed(std::chrono::milliseconds(500));
    refused += reply.starts_with("HTTP/1.1 401");
    answered += reply.starts_with("HTTP/1.1 401") || reply.starts_with("HTTP/1.1 503");
  }
  EXPECT_EQ(answered, made_up.size());
  EXPECT_GE(refused, kGuestSlotsPerAddress);
}

TEST_F(GuestServerTest, BindFailureNamesTheAddress) {
  GuestServerOptions o;
  o.bind = "127.0.0.1";
  o.port = server->port();
  auto second = GuestServer::start(access, o);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("bind collaboration server on 127.0.0.1:" + std::to_string(server->port())))
      << second.error();
}

// A connection that ends with an error leaves a debug line with its reason; one closed after its
// reply, by a guest that sent nothing, or by the server's stop leaves none.
TEST_F(GuestServerTest, AConnectionEndedByAnErrorIsLoggedAndAClosedOneIsNot) {
  vektest::LogCapture log({"VEKNative::collab::server"});
  auto lines = [&] {
    std::vector<std::string> out;
    const std::string text = log.text();
    for (std::size_t at = text.find("collab: connection ended"); at != std::string::npos;
         at = text.find("collab: connection ended", at + 1))
      out.push_back(text.substr(at, text.find('\n', at) - at));
    return out;
  };
  EXPECT_TRUE(exchange("GET /c/healthz HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").starts_with("HTTP/1.1 200"));
  RawClient(server->port()).close();

  const std::string unlock = "POST /c/room1/api/unlock HTTP/1.1\r\nHost: " + host() +
                             "\r\nX-Collab: 1\r\nContent-Type: application/json\r\nCookie: vekn_collab_pre=" + pre + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool reset;  // the guest resets the connection instead of closing it
    const char* line;
  } cases[] = {
      {"malformed request line", "GET/ HTTP/1.1\r\n\r\n", false, "collab: connection ended error=400 Bad Request"},
      {"head cut short", "GET /c/healthz HTTP/1.1\r\nHo", false, "collab: connection ended error=End of file"},
      {"reset during the head", "GET /c/healthz HTTP/1.1\r\nHo", true,
       "collab: connection ended error=Connection reset by peer"},
      {"body cut short", unlock + "Content-Length: 10\r\n\r\n{\"a\"", false, "collab: connection ended error=partial message"},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->port());
    client.send(c.bytes);
    if (c.reset) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the head's start has been read
      linger hard{1, 0};
      ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      client.close();
    } else {
      client.shutdown_write();
      client.read_until_closed();
    }
    ++expected;
    EXPECT_TRUE(nettest::eventually([&] { return lines().size() >= expected; })) << log.text();
    auto seen = lines();
    ASSERT_GE(seen.size(), expected);
    EXPECT_EQ(seen[expected - 1], c.line);
  }
  EXPECT_EQ(lines().size(), expected) << log.text();  // the two closed connections were not logged

  // Nor is one that the server's own stop ends halfway through its head.
  RawClient halfway(server->port());
  halfway.send("GET /c/healthz HTTP/1.1\r\nHo");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.reset();
  EXPECT_EQ(lines().size(), expected) << log.text();
}

}  // namespace

// The server that goes with the last room tells its guests first: a close frame saying the room
// ended, not a cut connection that a page would keep retrying.
TEST_F(GuestServerTest, AGuestIsToldTheRoomEndedBeforeTheServerGoes) {
  RawClient c(server->port());
  std::string buffer;
  open_room_socket(c, buffer);
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the snapshot
  ASSERT_TRUE(read_frame(c.fd(), buffer));  // the status
  std::thread stopping([&] { server.reset(); });
  std::optional<std::pair<int, std::string>> f;
  while ((f = read_frame(c.fd(), buffer)) && f->first != 8) ADD_FAILURE() << "frame " << f->second;
  if (f) {
    std::string reply("\x88\x82\0\0\0\0", 6);
    reply += f->second.substr(0, 2);
    c.send(reply);
  }
  stopping.join();
  ASSERT_TRUE(f);
  ASSERT_GE(f->second.size(), 2u);
  EXPECT_EQ((static_cast<unsigned char>(f->second[0]) << 8) | static_cast<unsigned char>(f->second[1]), 1000);
  EXPECT_EQ(f->second.substr(2), "room ended");
}
