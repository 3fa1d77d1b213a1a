// The LAN gateway between raw client sockets (the scripted phone) and a stand-in Host that
// records the exact bytes it receives: what reaches the Host is nothing, or one well-framed
// request.
#include "lan_gateway/lan_gateway.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/log.hpp"
#include "base/process.hpp"
#include "host/test_support.hpp"
#include "lan_gateway/heads.hpp"
#include "net/host_check.hpp"
#include "net/drip_attack.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"
#include "pairing/phone.hpp"

namespace veknative::lan_gateway {
namespace {

namespace fs = std::filesystem;
using vektest::Phone;

bool eventually(const std::function<bool()>& pred, int tries = 250) {
  for (int i = 0; i < tries && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return pred();
}

class Upstream {
 public:
  Upstream() {
    base::ProcessSpec spec;
    spec.program = vektest::system_python();
    spec.args = {vektest::test_source_dir() + "/fakes/echo_upstream.py", "--record", dir_.path.string()};
    auto p = base::Process::spawn(spec);
    if (!p) throw std::runtime_error("cannot start the stand-in Host");
    process_ = std::move(*p);
    process_.read_stdout({[this](std::string_view d) {
                            std::lock_guard lock(mutex_);
                            out_ += d;
                          },
                          [] {}});
    eventually([this] {
      std::lock_guard lock(mutex_);
      return out_.find('\n') != std::string::npos;
    });
    std::lock_guard lock(mutex_);
    port_ = static_cast<unsigned short>(std::stoi(out_.substr(out_.find("PORT ") + 5)));
  }
  ~Upstream() {
    process_.kill_tree();
    process_.wait();
  }
  unsigned short port() const { return port_; }
  // What each connection brought so far, in order.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (int k = 1; fs::exists(dir_.path / ("conn-" + std::to_string(k) + ".bin")); ++k)
      out.push_back(vektest::read_text(dir_.path / ("conn-" + std::to_string(k) + ".bin")));
    return out;
  }

 private:
  vektest::TempDir dir_{"vek-upstream"};
  base::Process process_;
  std::mutex mutex_;
  std::string out_;
  unsigned short port_ = 0;
};

class GatewayTest : public testing::Test {
 protected:
  void SetUp() override {
    LanGatewayConfig c;
    c.port = 0;
    c.bind_address = "127.0.0.1";
    c.upstream_url = "http://127.0.0.1:" + std::to_string(upstream_.port());
    c.head_timeout = std::chrono::milliseconds(1500);
    c.body_timeout = std::chrono::milliseconds(2000);
    c.tunnel_idle_timeout = std::chrono::milliseconds(1000);
    c.host_token = "host-tok-1234";
    auto g = LanGateway::start(c);
    ASSERT_TRUE(g) << g.error();
    gateway_ = *g;
    phone_.emplace(gateway_->port());
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(gateway_->port()); }
  // A published service at the stand-in Host under `prefix`, with the owner's token "cast-owner".
  void publish_cast_route(const std::string& prefix) {
    ServiceRoute cast;
    cast.authority = "127.0.0.1:" + std::to_string(upstream_.port());
    cast.origin = "http://" + cast.authority;
    cast.host = "127.0.0.1";
    cast.port = upstream_.port();
    cast.prefix = prefix;
    cast.bearer_token = "cast-owner";
    cast.caller_key = [] { return std::string("k3y"); };
    gateway_->set_service_routes({cast});
  }
  std::string get(const std::string& target, const std::string& extra = "", const std::string& from = "127.0.0.1") {
    return phone_->raw("GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n", from)["reply"];
  }

  Upstream upstream_;
  std::shared_ptr<LanGateway> gateway_;
  std::optional<Phone> phone_;
};

TEST_F(GatewayTest, ForwardsOneRequestWithItsBodyAndTheAnswerBack) {
  const std::string up = "127.0.0.1:" + std::to_string(upstream_.port());
  auto plain = get("/echo", "Origin: http://" + host() + "\r\nKeep-Alive: 5\r\n");
  EXPECT_EQ(plain.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << plain;
  EXPECT_NE(plain.find("X-Seen-Host: " + up), std::string::npos);
  EXPECT_NE(plain.find("Connection: close"), std::string::npos);
  EXPECT_EQ(plain.find("keep-alive"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return upstream_.received().size() == 1; }));
  EXPECT_EQ(upstream_.received()[0],
            "GET /echo HTTP/1.1\r\nHost: " + up + "\r\nOrigin: http://" + up + "\r\nConnection: close\r\n\r\n");

  struct Case {
    const char* name;
    std::string request;  // after the request line and Host
    std::string upstream_tail;  // what the Host must receive after the head
    std::string reply_part;
    int drip_ms = 0;
  };
  const Case cases[] = {
      {"length, dripped", "Content-Length: 10\r\n\r\n0123456789", "0123456789", "\r\n\r\n0123456789", 2},
      {"chunked", "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n1a;e=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nT: 1\r\n\r\n",
       "4\r\nabcd\r\n1a;e=1\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nT: 1\r\n\r\n", "abcdabcdefghijklmnopqrstuvwxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = upstream_.received().size();
    auto r = phone_->raw("POST /echo HTTP/1.1\r\nHost: " + host() + "\r\n" + c.request, "127.0.0.1", c.drip_ms)["reply"];
    EXPECT_NE(r.get<std::string>().find(c.reply_part), std::string::npos) << r;
    ASSERT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
    auto got = upstream_.received().back();
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.upstream_tail);
  }

  auto chunked = get("/chunked");
  EXPECT_NE(chunked.find("Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n6\r\nhello \r\n5;x=y\r\nworld\r\n0\r\nX-T: 1\r\n\r\n"),
            std::string::npos)
      << chunked;
  EXPECT_NE(get("/stream").find("\r\n\r\nstreamed body"), std::string::npos);
  auto interim = get("/continue");
  EXPECT_EQ(interim.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << interim;

}

// Only a WebSocket handshake the Host accepted becomes a tunnel, and nothing sent with the
// handshake (a second request to another Host among it) reaches the Host before its 101.
TEST_F(GatewayTest, ATunnelOpensOnlyAfterTheHostsSwitchAndNothingRidesAlong) {
  const std::string smuggled = "GET /secret HTTP/1.1\r\nHost: evil.example\r\n\r\n";
  auto handshake = [&](const std::string& target, const std::string& upgrade) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: keep-alive, Upgrade\r\nUpgrade: " + upgrade +
           "\r\n\r\n";
  };
  {
    nettest::RawClient ws(gateway_->port());
    ws.send(handshake("/ws", "websocket") + smuggled);
    auto head = ws.read_until("\r\n\r\n");
    EXPECT_EQ(head.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << head;
    ws.send("frame-bytes");  // after the switch, bytes go both ways
    EXPECT_EQ(ws.read_until("frame-bytes"), "frame-bytes");
  }
  struct Case {
    const char* name;
    std::string bytes;
    const char* reply;       // the start of the answer
    const char* host_sees;   // in what the Host received
  };
  const Case cases[] = {
      {"upgrade refused", handshake("/ws-refused", "websocket") + smuggled, "HTTP/1.1 426", "Upgrade: websocket"},
      {"not a WebSocket", handshake("/echo", "h2c") + smuggled, "HTTP/1.1 200", "Connection: close"},
      {"POST upgrade", "POST /echo HTTP/1.1\r\nHost: " + host() + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                       "Content-Length: 0\r\n\r\n" + smuggled, "HTTP/1.1 200", "Connection: close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = upstream_.received().size();
    auto r = phone_->raw(c.bytes)["reply"].get<std::string>();
    EXPECT_EQ(r.rfind(c.reply, 0), 0u) << r;
    EXPECT_EQ(r.find("101"), std::string::npos) << r;
    ASSERT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto got = upstream_.received().back();
    EXPECT_NE(got.find(c.host_sees), std::string::npos) << got;
    EXPECT_EQ(got.find("h2c"), std::string::npos) << got;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& got : upstream_.received()) EXPECT_EQ(got.find("/secret"), std::string::npos) << got;
}

// Paths are resolved before a route is chosen, and the upstream gets the resolved path.
// A port another gateway holds fails the start at its one try, saying the port is taken, even
// when the holder lets it go a moment later: the start runs on the window's thread and waits for
// nothing. Once the port is free a start takes it.
TEST_F(GatewayTest, ATakenPortFailsAtOnceAndSaysSo) {
  LanGatewayConfig c;
  c.port = gateway_->port();
  c.bind_address = "127.0.0.1";
  c.upstream_url = "http://127.0.0.1:" + std::to_string(upstream_.port());
  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    gateway_->stop();
  });
  auto taken = LanGateway::start(c);
  release.join();
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("port " + std::to_string(c.port) + ": the port is taken"), std::string::npos) << taken.error();
  EXPECT_NE(taken.error().find("Address already in use"), std::string::npos) << taken.error();
  auto free = LanGateway::start(c);
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ((*free)->port(), c.port);
}

TEST_F(GatewayTest, RoutesMatchTheNormalisedPath) {
  publish_cast_route("/api/cast");
  struct Case {
    const char* target;
    const char* forwarded;  // the request line's target at the upstream; "" for a refusal
    bool token;
  };
  const Case cases[] = {
      {"/api/cast/..", "/api/", false},
      {"/api/cast/../sessions", "/api/sessions", false},
      {"/api/cast/%2e%2e/sessions", "/api/sessions", false},
      {"/api/x/../cast/s?q=1", "/api/cast/s?q=1", true},
      {"/api/cast/%2e%2e?x=1", "/api/?x=1", false},
      {"/./api/cast", "/api/cast", true},
      {"http://evil.example/api/cast", "", false},
      {"*", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto before = upstream_.received().size();
    auto r = get(c.target, "Authorization: Bearer host-tok-1234\r\n");  // the Host's token: the owner's on a route
    if (!*c.forwarded) {
      EXPECT_EQ(r.rfind("HTTP/1.1 400", 0), 0u) << r;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(upstream_.received().size(), before);
      continue;
    }
    ASSERT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
    auto got = upstream_.received().back();
    EXPECT_EQ(got.rfind("GET " + std::string(c.forwarded) + " HTTP/1.1\r\n", 0), 0u) << got;
    EXPECT_EQ(got.find("cast-owner") != std::string::npos, c.token) << got;
  }
}

TEST_F(GatewayTest, MisframedRequestsNeverReachTheHostAsTwo) {
  auto post = [&](const std::string& rest) { return "POST /echo HTTP/1.1\r\nHost: " + host() + "\r\n" + rest; };
  struct Case {
    const char* name;
    std::string bytes;
    const char* reply;          // the start of the answer; "" for none
    bool reaches_host;          // the head reaches the Host (and only what the framing allows)
    const char* never_forwarded;  // bytes the Host must not see
  };
  const Case cases[] = {
      {"length then chunked", post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /x HTTP/1.1\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"chunked then length", post("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"two equal lengths", post("Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"), "HTTP/1.1 400", false, ""},
      {"two lengths", post("Content-Length: 2\r\nContent-Length: 9\r\n\r\n{}"), "HTTP/1.1 400", false, ""},
      {"a list of lengths", post("Content-Length: 2, 2\r\n\r\n{}"), "HTTP/1.1 400", false, ""},
      {"chunked, gzip", post("Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"obs-fold", post("X-A: 1\r\n folded\r\nContent-Length: 0\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"bare CR", post("X-A: 1\rContent-Length: 0\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"bare LF", post("X-A: 1\nContent-Length: 0\r\n\r\n"), "HTTP/1.1 400", false, ""},
      {"NUL", post(std::string("X-A: a\0b\r\n\r\n", 12)), "HTTP/1.1 400", false, ""},
      {"65,537-byte head", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX: " + std::string(65537, 'a') + "\r\n\r\n", "HTTP/1.1 431", false, ""},
      {"chunk size near 2^64", post("Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nab\r\n0\r\n\r\n"), "", true, "ffff"},
      {"chunk size +A", post("Transfer-Encoding: chunked\r\n\r\n+A\r\n0123456789\r\n0\r\n\r\n"), "", true, "+A"},
      {"no CRLF after chunk data", post("Transfer-Encoding: chunked\r\n\r\n5\r\nhelloGET /smuggled HTTP/1.1\r\n\r\n0\r\n\r\n"), "", true, "GET /smuggled"},
      {"bare LF in a chunk extension", post("Transfer-Encoding: chunked\r\n\r\n5;a\nGET /lf HTTP/1.1\r\nhello\r\n0\r\n\r\n"), "", true, "GET /lf"},
      {"bare CR in a chunk extension", post("Transfer-Encoding: chunked\r\n\r\n5;a\rGET /cr\r\nhello\r\n0\r\n\r\n"), "", true, "GET /cr"},
      {"a blank before the chunk size", post("Transfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n"), "", true, " 5"},
      {"a folded trailer line", post("Transfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n GET /fold\r\n\r\n"), "", true, "GET /fold"},
      {"a trailer line of no field", post("Transfer-Encoding: chunked\r\n\r\n0\r\nGET /trailer HTTP/1.1\r\n\r\n"), "", true, "GET /trailer"},
      {"expect 100-continue", post("Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}"), "HTTP/1.1 200", true, "Expect"},
      {"a foreign Host", "GET / HTTP/1.1\r\nHost: rebound.example:" + std::to_string(gateway_->port()) + "\r\n\r\n", "HTTP/1.1 403", false, ""},
      {"this computer on another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "HTTP/1.1 403", false, ""},
      {"cross-site fetch", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nSec-Fetch-Site: Cross-Site\r\n\r\n", "HTTP/1.1 403", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = upstream_.received().size();
    auto r = phone_->raw(c.bytes, "127.0.0.2")["reply"].get<std::string>();
    EXPECT_EQ(r.substr(0, std::strlen(c.reply)), c.reply) << r.substr(0, 200);
    if (!c.reaches_host) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(upstream_.received().size(), before);
      continue;
    }
    ASSERT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
    auto got = upstream_.received().back();
    EXPECT_EQ(got.rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(got.find(c.never_forwarded, got.find("\r\n") + 2), std::string::npos) << got;
  }
}

// Once the read buffer is used up a chunk line is read a byte at a time, so its 4096-byte limit
// holds however the line arrives: a longer size line sent after the head never reaches the Host,
// while one under the limit passes whole.
TEST_F(GatewayTest, AChunkLineOverItsLimitIsRefusedHoweverItArrives) {
  const std::string head = "POST /echo HTTP/1.1\r\nHost: " + host() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const std::size_t length : {std::size_t(4000), std::size_t(6000)}) {
    SCOPED_TRACE(length);
    const std::string marker = std::string(length, 'q');
    const auto before = upstream_.received().size();
    nettest::RawClient c(gateway_->port(), "127.0.0.2");
    ASSERT_TRUE(c.connected());
    c.send(head);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the head is read on its own
    c.send("2;" + marker + "\r\nok\r\n0\r\n\r\n");
    (void)c.read_until_closed(std::chrono::seconds(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto all = upstream_.received();
    const bool passed = all.size() > before && all.back().find(marker) != std::string::npos;
    EXPECT_EQ(passed, length < 4096);
  }
}

// The Host's answer head is read 4096 bytes at a time and refused once more than 64 KiB wait
// without its end, so a head that arrives at once passes only up to the limit and one read past it.
TEST_F(GatewayTest, AnAnswerHeadPastItsLimitIsRefusedEvenWhenItArrivesAtOnce) {
  const struct {
    std::size_t filler;
    bool passes;
  } cases[] = {{60000, true}, {70000, false}, {78000, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.filler);
    const std::string reply = get("/big-head/" + std::to_string(k.filler));
    const bool passed = reply.starts_with("HTTP/1.1 200") && reply.find(std::string(k.filler, 'f')) != std::string::npos;
    EXPECT_EQ(passed, k.passes) << reply.substr(0, 60);
  }
}

TEST_F(GatewayTest, SlowAndSurplusConnectionsAreClosedUnanswered) {
  // A head dripped past the time limit.
  auto slow = phone_->raw("GET / HTTP/1.1\r\nHost: " + host() + "\r\nX: " + std::string(40, 'a'), "127.0.0.2", 50);
  EXPECT_EQ(slow["reply"], "");
  EXPECT_TRUE(slow["closed"]);
  EXPECT_TRUE(upstream_.received().empty());

  // 512 open connections (32 from each of 16 addresses), every one still in its head; once they
  // go, requests pass as before.
  std::string sources;
  for (int a = 10; a < 26; ++a) sources += (sources.empty() ? "" : ",") + ("127.0.0." + std::to_string(a));
  auto hold = base::Process::spawn(Phone::spec({"hold", "--port", std::to_string(gateway_->port()), "--from", sources, "--count", "32"}));
  ASSERT_TRUE(hold);
  std::string ready;
  std::mutex m;
  hold->read_stdout({[&](std::string_view d) {
                       std::lock_guard lock(m);
                       ready += d;
                     },
                     [] {}});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return ready.find("ready") != std::string::npos;
  }));
  // A newcomer is still served: one of the heads that drip makes way for it.
  auto surplus = phone_->raw("GET /echo HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", "127.0.0.7");
  EXPECT_EQ(surplus["reply"].get<std::string>().rfind("HTTP/1.1 200", 0), 0u) << surplus["reply"];
  hold->kill_tree();
  hold->wait();
  EXPECT_TRUE(eventually([&] { return get("/echo").rfind("HTTP/1.1 200", 0) == 0; }));
}

// Sixty-four machines over four networks drip heads into every connection each may hold (the
// table's four times over) and open a new one for each closed: a fresh address, in one of their
// networks or in its own, is still answered within two seconds nineteen times in twenty.
TEST(GatewayAttack, HeadsDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 4096) GTEST_SKIP() << "the attack holds over two thousand descriptors";
  Upstream upstream;
  LanGatewayConfig c;
  c.port = 0;
  c.bind_address = "127.0.0.1";
  c.upstream_url = "http://127.0.0.1:" + std::to_string(upstream.port());
  auto g = LanGateway::start(c);
  ASSERT_TRUE(g) << g.error();
  const auto port = (*g)->port();
  auto tries = nettest::fresh_addresses_under_drip_attack("LAN gateway", port, 90, c.max_per_address,
                                                          "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  EXPECT_GE(tries.rate(), 0.95);
}

// The same sixty-four machines drip heads reopened after a second, and bodies (of posts the
// gateway forwards as they come) reopened at once or after a second: a fresh address is still
// answered within two seconds nineteen times in twenty. The Host behind it is a listener that
// takes every connection the gateway makes.
TEST(GatewayAttack, HeadsAndBodiesDrippedFromSixtyFourAddressesKeepNoNewcomerOut) {
  if (veknative::net::raise_descriptor_limit() < 8192) GTEST_SKIP() << "the attack holds over four thousand descriptors";
  auto router = std::make_shared<net::Router>();
  ASSERT_TRUE(router->add("GET", "/echo", [](const net::Request&) { return net::Response::text(200, "echo"); }));
  ASSERT_TRUE(router->add("POST", "/echo", [](const net::Request& r) { return net::Response::text(200, r.body); }));
  net::ListenerConfig host_config;
  host_config.max_connections = 4096;
  host_config.max_per_address = 4096;
  host_config.descriptor_reserve = 0;
  auto host = net::Listener::start(host_config, router);
  ASSERT_TRUE(host) << host.error();
  std::shared_ptr<LanGateway> gateway;
  LanGatewayConfig c;
  c.port = 0;
  c.bind_address = "127.0.0.1";
  c.upstream_url = "http://127.0.0.1:" + std::to_string((*host)->port());
  nettest::expect_fresh_addresses_answered_under_every_drip(
      "LAN gateway", 92, c.max_per_address,
      [&]() -> unsigned short {
        auto g = LanGateway::start(c);
        if (!g) return 0;
        gateway = *g;
        return gateway->port();
      },
      [](unsigned short port) { return "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"; },
      [](unsigned short port) {
        return "POST /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 4000\r\n\r\n";
      },
      [&] { gateway.reset(); });
}

// The Host's connection is opened once the body is in (all of a small one, the first 64 KiB of a
// larger one), so that a body that drips holds nothing there; what came goes up with the head,
// and the rest of a large body follows as it comes.
TEST_F(GatewayTest, TheHostIsOpenedOnlyOnceTheBodyIsIn) {
  const std::string big(100000, 'x');
  struct Case {
    const char* what;
    std::string framing, first, rest, echoed;
    bool opened_before_the_rest;
  } cases[] = {
      {"a declared body", "Content-Length: 10", "abcd", "efghij", "abcdefghij", false},
      {"a chunked body", "Transfer-Encoding: chunked", "4\r\nabcd\r\n", "0\r\n\r\n", "abcd", false},
      {"a chunk line still to end", "Transfer-Encoding: chunked", "4", "\r\nabcd\r\n0\r\n\r\n", "abcd", false},
      {"a body over a piece", "Content-Length: 100000", big.substr(0, 70000), big.substr(70000), big, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = upstream_.received().size();
    nettest::RawClient phone(gateway_->port());
    phone.send("POST /echo HTTP/1.1\r\nHost: " + host() + "\r\n" + c.framing + "\r\n\r\n" + c.first);
    if (c.opened_before_the_rest) {
      EXPECT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(upstream_.received().size(), before);
    }
    phone.send(c.rest);
    const std::string reply = phone.read_until_closed(std::chrono::seconds(5));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.echoed)) << reply.substr(0, 200);
    ASSERT_TRUE(eventually([&] { return upstream_.received().size() == before + 1; }));
  }
}

// One address takes no more than its share of the slots, and what it holds after the head (a body
// that never comes, a tunnel where nothing moves) is let go in time; clients on this computer are
// served all the while.
TEST_F(GatewayTest, HeldSlotsAreCappedPerAddressAndFreedInTime) {
  std::vector<std::unique_ptr<nettest::RawClient>> held;
  const std::string head = "POST /echo HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1000000\r\n\r\nab";
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<nettest::RawClient>(gateway_->port(), "127.0.0.2"));
    held.back()->send(head);
  }
  // The 8 beyond the share are closed at once; the check of each takes 20 ms, well under the
  // body's 2 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::size_t refused = 0;
  for (auto& c : held) {
    EXPECT_EQ(c->read_until_closed(std::chrono::milliseconds(5)), "");
    refused += c->closed();
  }
  EXPECT_EQ(refused, 8u);  // 40 less the 32 one address may hold
  nettest::RawClient tunnel(gateway_->port(), "127.0.0.3");
  tunnel.send("GET /ws HTTP/1.1\r\nHost: " + host() + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_EQ(tunnel.read_until("\r\n\r\n").rfind("HTTP/1.1 101", 0), 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/echo").rfind("HTTP/1.1 200", 0), 0u);  // loopback is served meanwhile

  for (auto& c : held) {
    EXPECT_EQ(c->read_until_closed(std::chrono::seconds(5)), "");  // cut unanswered when the body stopped coming
    EXPECT_TRUE(c->closed());
  }
  EXPECT_EQ(tunnel.read_until_closed(std::chrono::seconds(3)), "");
  EXPECT_TRUE(tunnel.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The route's token goes only in place of a credential the Host gave the phone: its access token
// as the bearer, or the session cookie the Host says is valid (asked once, then kept). A request
// without one, from this computer too, goes as it came; the caller's address goes with every
// routed request, and a caller header a client sends never passes.
TEST_F(GatewayTest, ARouteTakesItsPrefixAndItsTokenOnlyForItsOwners) {
  publish_cast_route("/api/cast/");
  auto seen = [](const std::string& reply, const std::string& what) {
    const std::string name = "X-Seen-" + what + ": ";
    auto at = reply.find(name);
    return at == std::string::npos ? std::string("<host>") : reply.substr(at + name.size(), reply.find("\r\n", at) - at - name.size());
  };
  struct Case {
    const char* target;
    std::string extra;
    const char* from;
    std::string authorization, cookie;
  };
  const Case cases[] = {
      {"/api/cast", "", "127.0.0.1", "", ""},  // a process on this computer brings its own
      {"/api/cast/sessions", "Authorization: Bearer host-tok-1234\r\n", "127.0.0.2", "Bearer cast-owner", ""},
      {"/api/cast/sessions", "Authorization: bearer  host-tok-1234 \r\n", "127.0.0.2", "Bearer cast-owner", ""},
      {"/api/cast/sessions", "Cookie: theme=dark; vek_session=live\r\n", "127.0.0.2", "Bearer cast-owner", ""},
      {"/api/cast/sessions", "Cookie: vek_session=stale\r\n", "127.0.0.2", "", "vek_session=stale"},
      // Wrong lengths and near misses of the token pass unchanged, for the server to refuse.
      {"/api/cast/sessions", "Authorization: Bearer host-tok-123\r\n", "127.0.0.2", "Bearer host-tok-123", ""},
      {"/api/cast/sessions", "Authorization: Bearer host-tok-12345\r\n", "127.0.0.2", "Bearer host-tok-12345", ""},
      {"/api/cast/sessions", "Authorization: Bearer " + std::string(6000, 'h') + "\r\n", "127.0.0.2",
       "Bearer " + std::string(6000, 'h'), ""},
      {"/api/cast/sessions", "Cookie: " + std::string(5000, 'c') + "\r\n", "127.0.0.2", "", std::string(5000, 'c')},
      // A device's or a guest's own token stays as it is, whatever cookie comes with it.
      {"/api/cast", "Authorization: Bearer grant\r\nCookie: vek_session=live\r\n", "127.0.0.1", "Bearer grant",
       "vek_session=live"},
      {"/api/castle", "Authorization: Bearer host-tok-1234\r\n", "127.0.0.2", "Bearer host-tok-1234", ""},
      {"/api/cast?x=1", "", "127.0.0.1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + c.from + " " + c.extra.substr(0, 60));
    const auto reply = get(c.target, c.extra + "X-VEK-Caller: k3y lan/10.9.9.9\r\n", c.from);
    EXPECT_EQ(seen(reply, "Authorization"), c.authorization);
    EXPECT_EQ(seen(reply, "Cookie"), c.cookie);
    const bool routed = std::string_view(c.target).starts_with("/api/cast/") || std::string_view(c.target) == "/api/cast";
    EXPECT_EQ(seen(reply, "Caller"), routed ? "k3y lan/" + std::string(c.from) : std::string());
  }

  // The Host was asked once about each session cookie of a sane length; the answers are kept.
  auto asks = [&] {
    int n = 0;
    for (const auto& r : upstream_.received()) n += r.rfind("GET /api/present.host ", 0) == 0;
    return n;
  };
  EXPECT_EQ(asks(), 2);
  EXPECT_EQ(seen(get("/api/cast", "Cookie: theme=dark; vek_session=live\r\n", "127.0.0.3"), "Authorization"), "Bearer cast-owner");
  EXPECT_EQ(seen(get("/api/cast", "Cookie: vek_session=stale\r\n", "127.0.0.3"), "Authorization"), "");
  EXPECT_EQ(asks(), 2);
  // Another Host: its own token, and its sessions asked about again.
  ASSERT_TRUE(gateway_->set_upstream("http://127.0.0.1:" + std::to_string(upstream_.port()), std::string("host-tok-2")));
  EXPECT_EQ(seen(get("/api/cast", "Authorization: Bearer host-tok-1234\r\n", "127.0.0.2"), "Authorization"), "Bearer host-tok-1234");
  EXPECT_EQ(seen(get("/api/cast", "Authorization: Bearer host-tok-2\r\n", "127.0.0.2"), "Authorization"), "Bearer cast-owner");
  EXPECT_EQ(seen(get("/api/cast", "Cookie: vek_session=live\r\n", "127.0.0.2"), "Authorization"), "Bearer cast-owner");
  EXPECT_EQ(asks(), 3);
}

TEST(GatewayHeads, OriginPolicy) {
  struct Case {
    net::HeaderList headers;
    std::optional<std::string> rejection;
  };
  const std::vector<Case> cases = {
      {{{"Host", "192.168.1.20:17880"}, {"Origin", "http://192.168.1.20:17880"}}, std::nullopt},
      {{{"Host", "192.168.1.20"}, {"Origin", "http://192.168.1.20:17880"}}, "Origin does not match Host\n"},
      {{{"Host", "desk.lan"}, {"Origin", "https://desk.lan"}}, std::nullopt},
      {{{"Host", "desk.lan"}, {"Origin", "http://DESK.lan"}}, std::nullopt},
      {{{"Host", "[fe80::1]:17880"}, {"Origin", "http://[fe80::1]:17880"}}, std::nullopt},
      {{{"Host", "x"}, {"Origin", "NULL"}}, "opaque Origin rejected\n"},
      {{{"Host", "x"}, {"Origin", "file:///etc"}}, "unsupported Origin scheme\n"},
      {{{"Host", "x"}, {"Origin", "http://"}}, "malformed Origin\n"},
      {{{"Host", "x"}, {"Origin", "ftp://x"}}, "unsupported Origin scheme\n"},
      {{{"Host", "anything"}}, std::nullopt},
      {{{"Sec-Fetch-Site", "same-origin"}, {"Host", "x"}}, std::nullopt},
      {{{"Sec-Fetch-Site", "CROSS-SITE"}, {"Host", "x"}}, "cross-site request rejected\n"},
      {{}, "missing Host header\n"},
      {{{"Host", "  "}}, "missing Host header\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::check_origin_policy(c.headers), c.rejection) << testing::PrintToString(c.headers);
}

TEST(GatewayHeads, HostNamesAndChunkSizes) {
  struct Host {
    const char* value;
    bool ours;
  };
  for (const auto& [value, ours] : std::vector<Host>{{"192.168.1.20:17880", true}, {"127.0.0.1:17880", true},
                                                     {"[::1]:17880", true}, {"localhost:17880", true},
                                                     {"desk-alias:17880", true}, {"192.168.1.21:17880", false},
                                                     {"192.168.1.20", false}, {"evil.example:17880", false},
                                                     {"u@192.168.1.20:17880", false}})
    EXPECT_EQ(net::host_names_this_computer(value, 17880, "192.168.1.20", {"desk-alias"}, net::ListenerReach::Lan), ours) << value;
  // This computer's own name (and its ".local" form) passes only where the listener is meant for
  // the network: any device there can answer lookups of it.
  char own[256] = {};
  ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
  for (const std::string& name : {std::string(own), std::string(own) + ".local"}) {
    EXPECT_TRUE(net::host_names_this_computer(name + ":17880", 17880, "192.168.1.20", {}, net::ListenerReach::Lan)) << name;
    EXPECT_FALSE(net::host_names_this_computer(name + ":17880", 17880, "127.0.0.1", {}, net::ListenerReach::Loopback))
        << name;
  }
  EXPECT_TRUE(net::host_names_this_computer("localhost:17880", 17880, "127.0.0.1", {}, net::ListenerReach::Loopback));
  // The authority the relay link forwards under passes, whatever the port, only while the link
  // holds it.
  {
    const net::ForwardedAuthority link("H1.Relay.Example:443");
    EXPECT_TRUE(net::host_names_this_computer("h1.relay.example:443", 17882, "127.0.0.1", {}, net::ListenerReach::Loopback));
    EXPECT_FALSE(net::host_names_this_computer("h1.relay.example:444", 17882, "127.0.0.1", {}, net::ListenerReach::Loopback));
    EXPECT_FALSE(net::host_names_this_computer("h2.relay.example:443", 17882, "127.0.0.1", {}, net::ListenerReach::Loopback));
  }
  EXPECT_FALSE(net::host_names_this_computer("h1.relay.example:443", 17882, "127.0.0.1", {}, net::ListenerReach::Loopback));
  EXPECT_EQ(net::reach_of_bind("127.0.0.1"), net::ListenerReach::Loopback);
  EXPECT_EQ(net::reach_of_bind("::1"), net::ListenerReach::Loopback);
  EXPECT_EQ(net::reach_of_bind("0.0.0.0"), net::ListenerReach::Lan);
  EXPECT_EQ(net::reach_of_bind("192.168.1.20"), net::ListenerReach::Lan);

  struct Size {
    std::string_view line;
    std::optional<std::uint64_t> size;
  };
  for (const auto& [line, size] : std::vector<Size>{{"1a;name=value\r\n", 26}, {"0\r\n", 0}, {"A", 10},
                                                    {"1a ;x", std::nullopt}, {"+A", std::nullopt}, {"-A", std::nullopt},
                                                    {"", std::nullopt}, {"fffffffffffffffd", 0xfffffffffffffffdull},
                                                    {"fffffffffffffffe", std::nullopt}, {"10000000000000000", std::nullopt},
                                                    {"0000000000000000001a", 26}, {"00000000000000000", 0},
                                                    // The extensions' grammar: blanks only around ";" and "=", a
                                                    // token or a quoted string for a value, no control character.
                                                    {"5;a=b;c\r\n", 5}, {"5; a = \"x;y\\\"z\"\r\n", 5},
                                                    {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5\t;a", std::nullopt},
                                                    {"5;", std::nullopt}, {"5;a=", std::nullopt}, {"5;=b", std::nullopt},
                                                    {"5;a\rb", std::nullopt}, {"5;a\nb\r\n", std::nullopt},
                                                    {std::string_view("5;a\0b", 5), std::nullopt}, {"5\n", std::nullopt},
                                                    {"5;a=\"open", std::nullopt}, {"5;a=b c", std::nullopt}}) {
    auto r = parse_chunk_size(line);
    EXPECT_EQ(r ? std::optional<std::uint64_t>(*r) : std::nullopt, size) << base::log_escape(line);
  }
  // Trailer lines are field lines: no fold, no control character, a token for a name.
  for (const auto& [line, ok] : std::vector<std::pair<std::string_view, bool>>{
           {"Expires: never\r\n", true}, {"X-Sum:\r\n", true}, {"X-Sum: a\tb\r\n", true},
           {" folded: x\r\n", false}, {"X Sum: y\r\n", false}, {": y\r\n", false}, {"X-Sum y\r\n", false},
           {"X-Sum: a\rb\r\n", false}, {"X-Sum: a\nb\r\n", false}, {std::string_view("X-Sum: a\0b\r\n", 12), false},
           {"X-Sum: y", false}}) {
    EXPECT_EQ(valid_trailer_line(line), ok) << base::log_escape(line);
  }
  auto head = parse_response_head("HTTP/1.1 200");
  ASSERT_TRUE(head);
  EXPECT_EQ(build_forward_response_head(*head), "HTTP/1.1 200 \r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(parse_response_head("HTTP/1.1  200 OK"));
  EXPECT_EQ(parse_upstream_url("https://127.0.0.1:4000").error(), "LAN gateway only supports http upstreams (got https)");
}

}  // namespace
}  // namespace veknative::lan_gateway

#include "pairing/pairing_service.hpp"

namespace veknative::lan_gateway {
namespace {

// A phone pairs by code and then reaches the Host through the gateway with the address it got, and
// casts with the token in it.
TEST_F(GatewayTest, APairedPhoneReachesTheHostWithTheAddressItWasGiven) {
  vektest::TempDir dir("vek-pairing-road");
  vektest::EnvGuard env;
  env.set("VEK_MACHINE_ID", std::nullopt);
  pairing::PairingConfig pc;
  pc.store_path = dir.path / "pairing.json";
  pc.bind_address = "127.0.0.1";
  pc.pairing_port = 0;
  pc.discovery_port = 0;
  auto pairing = pairing::start_pairing_service({"http://127.0.0.1:" + std::to_string(upstream_.port()), "tok-9"}, pc);
  pairing->set_lan_port(gateway_->port());
  Phone phone(pairing->snapshot().pairing_port, "127.0.0.2");
  auto claimed = phone.post("/veknative/pair/v1/claim",
                            {{"code", *pairing->snapshot().code}, {"device", {{"deviceId", "p7"}, {"name", "Phone"}}}});
  ASSERT_EQ(claimed["status"], 200) << claimed.dump();
  const std::string url = claimed["json"]["host"]["url"];
  ASSERT_EQ(url, "http://127.0.0.1:" + std::to_string(gateway_->port()) + "?token=tok-9");

  auto r = get("/" + url.substr(url.find('?')), "", "127.0.0.2");
  EXPECT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << r;
  EXPECT_EQ(upstream_.received().back().rfind("GET /?token=tok-9 HTTP/1.1\r\n", 0), 0u);

  // The token the phone was given makes it the cast route's owner; its pairing secret does not.
  ASSERT_TRUE(gateway_->set_upstream("http://127.0.0.1:" + std::to_string(upstream_.port()), std::string("tok-9")));
  publish_cast_route("/api/cast");
  const std::string token = url.substr(url.find("?token=") + 7);
  const std::string secret = claimed["json"]["credential"]["secret"];
  EXPECT_NE(get("/api/cast/sessions", "Authorization: Bearer " + token + "\r\n", "127.0.0.2").find("X-Seen-Authorization: Bearer cast-owner\r\n"),
            std::string::npos);
  EXPECT_EQ(get("/api/cast/sessions", "Authorization: Bearer " + secret + "\r\n", "127.0.0.2").find("cast-owner"),
            std::string::npos);
}

}  // namespace
}  // namespace veknative::lan_gateway
