// The listener on real loopback sockets: bad input of every kind ends only its own connection
// (with its status or a close) and leaks nothing; the head deadline, the connection limits, the
// body limit, a client that never reads, keep-alive and HEAD, and a stop that ends everything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "net/address_group.hpp"
#include "net/listener.hpp"
#include "net/loopback.hpp"

using namespace veknative::net;
using namespace std::chrono_literals;
using nettest::RawClient;

namespace {

struct Server {
  std::atomic<int> calls{0};
  std::shared_ptr<Router> router = std::make_shared<Router>();
  std::unique_ptr<Listener> listener;

  explicit Server(ListenerConfig config = fast_config()) {
    EXPECT_TRUE(router->add("POST", "/echo", [this](const Request& r) {
      ++calls;
      return Response::text(200, r.body);
    }));
    EXPECT_TRUE(router->add("GET", "/hello", [this](const Request& r) {
      ++calls;
      return Response::text(200, "hello " + r.peer_address);
    }));
    EXPECT_TRUE(router->add("GET", "/big", [](const Request&) { return Response::text(200, std::string(32 << 20, 'x')); }));
    auto started = Listener::start(std::move(config), router);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    if (started) listener = std::move(*started);
  }
  unsigned short port() const { return listener->port(); }

  static ListenerConfig fast_config() {
    ListenerConfig c;
    c.head_timeout = 1000ms;
    c.read_timeout = 500ms;
    c.write_timeout = 500ms;
    c.request_timeout = 5000ms;
    c.head_limit = 8 * 1024;
    c.body_limit = 1024;
    return c;
  }
  bool idle() const {
    return nettest::eventually([&] { return listener->open_connections() == 0; });
  }
};

std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

const std::string kGood = "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

}  // namespace

TEST(Listener, BadInputEndsOnlyItsConnectionAndLeaksNothing) {
  Server server;
  {
    RawClient warm(server.port());  // the first connection sets up what the thread keeps
    warm.send(kGood);
    warm.read_until_closed();
  }
  ASSERT_TRUE(server.idle());
  server.calls = 0;
  const std::size_t fds = nettest::open_fds();
  const std::size_t threads = nettest::threads();

  struct Case {
    const char* name;
    std::string bytes;
    const char* status;  // the reply's status line, or "" for a close without a reply
  };
  const std::string h = "Host: a\r\n";
  const Case cases[] = {
      {"malformed request line", "GET/HTTP/1.1\r\n" + h + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"not HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "HTTP/1.1 400 Bad Request"},
      {"header folding", "GET /hello HTTP/1.1\r\n" + h + "X-A: a\r\n\tb\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"NUL byte", "GET /hello HTTP/1.1\r\n" + h + std::string("X-A: \0\r\n\r\n", 9), "HTTP/1.1 400 Bad Request"},
      {"1 MB header", "GET /hello HTTP/1.1\r\n" + h + "X-A: " + std::string(1 << 20, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"negative length", "POST /echo HTTP/1.1\r\n" + h + "Content-Length: -5\r\n\r\nabc", "HTTP/1.1 400 Bad Request"},
      {"overflowing length", "POST /echo HTTP/1.1\r\n" + h + "Content-Length: 184467440737095516160\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"length beside chunked", "POST /echo HTTP/1.1\r\n" + h + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"body over the limit", "POST /echo HTTP/1.1\r\n" + h + "Content-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
       "HTTP/1.1 413 Payload Too Large"},
      {"chunked body over the limit",
       "POST /echo HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'b') + "\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"unfinished chunked body", "POST /echo HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", ""},
      // GET and HEAD take no body: one they announce is refused before a byte of it is read.
      {"a GET that announces a body", "GET /hello HTTP/1.1\r\n" + h + "Content-Length: 4000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"a GET with a chunked body", "GET /hello HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"a HEAD that announces a body", "HEAD /hello HTTP/1.1\r\n" + h + "Content-Length: 3\r\n\r\nabc",
       "HTTP/1.1 413 Payload Too Large"},
      {"a GET no route takes with a body", "GET /nowhere HTTP/1.1\r\n" + h + "Content-Length: 3\r\n\r\nabc",
       "HTTP/1.1 413 Payload Too Large"},
      {"unfinished head", "GET /hello HTTP/1.1\r\nHo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(c.bytes);
    std::string reply = client.read_until_closed(5s);
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(status_line(reply), c.status);
    if (!std::string_view(c.status).empty()) {
      EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    }
  }
  EXPECT_EQ(server.calls, 0);  // nothing of it reached a route

  // The server still serves, and gave back every descriptor and thread.
  RawClient good(server.port());
  good.send(kGood);
  EXPECT_EQ(status_line(good.read_until_closed()), "HTTP/1.1 200 OK");
  good.close();
  ASSERT_TRUE(server.idle());
  EXPECT_TRUE(nettest::eventually([&] { return nettest::open_fds() == fds; })) << nettest::open_fds() << " vs " << fds;
  EXPECT_EQ(nettest::threads(), threads);
}

TEST(Listener, AHeadSentSlowlyIsDroppedAtTheHeadDeadline) {
  Server server;  // head deadline 1 s
  RawClient slow(server.port());
  const std::string head = kGood;
  auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  // A byte every 250 ms: every read is quick, the whole head would take seconds.
  while (sent < head.size() && !slow.closed()) {
    if (slow.send(head.substr(sent, 1), 100ms) == 1) ++sent;
    slow.read_until_closed(250ms);
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(slow.closed());
  EXPECT_LT(sent, head.size());
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(server.idle());
  EXPECT_EQ(server.calls, 0);
}

TEST(Listener, TheConnectionLimitsRefuseTheNextOne) {
  auto config = Server::fast_config();
  config.head_timeout = 10s;
  config.request_timeout = 20s;
  config.max_connections = 3;
  config.max_per_address = 2;
  Server server(config);

  RawClient a(server.port()), b(server.port());
  ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 2; }));
  RawClient c(server.port());  // a third from 127.0.0.1: over the per-address limit
  EXPECT_EQ(status_line(c.read_until_closed()), "HTTP/1.1 503 Service Unavailable");

  RawClient d(server.port(), "127.0.0.2");  // another address is still let in
  ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 3; }));
  RawClient e(server.port(), "127.0.0.3");  // over the limit in all
  std::string refused = e.read_until_closed();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);

  a.close();  // a place comes free
  ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 2; }));
  RawClient f(server.port());
  f.send(kGood);
  EXPECT_EQ(status_line(f.read_until_closed()), "HTTP/1.1 200 OK");
}

TEST(Listener, AddressesGroupByTheirNetwork) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.0.2.7", "192.0.2.0/24"},
      {"127.60.3.9", "127.60.3.0/24"},
      {"::ffff:192.0.2.7", "192.0.2.0/24"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"relay", "relay"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"", ""},
  };
  for (const auto& [address, network] : cases) EXPECT_EQ(network_of(address), network) << address;
}

// With room for newcomers: a full table closes the oldest head of the busiest address in the
// busiest network, a network at its share of heads closes its own oldest, a connection being
// served is never closed for it, and an address over its own share is still refused.
TEST(Listener, ANewcomerTakesThePlaceOfTheOldestHeadOfTheBusiestNetwork) {
  auto config = Server::fast_config();
  config.head_timeout = 10s;
  config.write_timeout = 10s;
  config.request_timeout = 20s;
  config.max_connections = 4;
  config.max_per_address = 2;
  config.make_room_for_newcomers = true;
  config.max_heads_per_network = 3;
  auto head_from = [](Server& server, const char* from) {
    auto c = std::make_unique<RawClient>(server.port(), from);
    c->send("GET /hello HTTP/1.1\r\nX-Pad: ");
    std::this_thread::sleep_for(30ms);  // in this order
    return c;
  };
  auto gone = [](RawClient& c) {
    c.read_until_closed(100ms);
    return c.closed();
  };
  {
    Server server(config);
    auto b1 = head_from(server, "127.0.1.2");
    auto a1 = head_from(server, "127.0.0.2");
    auto a2 = head_from(server, "127.0.0.3");
    RawClient busy(server.port(), "127.0.2.2", 4096);  // being served: a reply it never reads
    busy.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 4; }));
    RawClient newcomer(server.port(), "127.0.3.2");
    newcomer.send(kGood);
    EXPECT_EQ(status_line(newcomer.read_until_closed()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(gone(*a1));   // the oldest of 127.0.0.0/24, which held two heads
    EXPECT_FALSE(gone(*b1));  // older, but alone in its network
    EXPECT_FALSE(gone(*a2));
    EXPECT_FALSE(gone(busy));
    EXPECT_EQ(server.listener->closed_for_newcomers(), 1u);
    // An address at its own share is refused however many heads others hold.
    ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 3; }));
    auto d1 = head_from(server, "127.0.7.2");
    auto d2 = head_from(server, "127.0.7.2");
    RawClient d3(server.port(), "127.0.7.2");
    EXPECT_EQ(status_line(d3.read_until_closed()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_FALSE(gone(busy));
  }
  {
    // Three heads are a network's share: a fourth from it closes its oldest, though the table has room.
    config.max_connections = 64;
    Server server(config);
    auto c1 = head_from(server, "127.0.5.2");
    auto c2 = head_from(server, "127.0.5.3");
    auto c3 = head_from(server, "127.0.5.4");
    auto other = head_from(server, "127.0.6.2");
    auto c4 = head_from(server, "127.0.5.5");
    EXPECT_TRUE(nettest::eventually([&] { return gone(*c1); }));
    EXPECT_FALSE(gone(*c2));
    EXPECT_FALSE(gone(*c4));
    EXPECT_FALSE(gone(*other));
  }
}

// A connection whose body drips gives way as a head does: of the busiest address of the busiest
// network, the one furthest behind its rate (a young body that sent little before an old one that
// kept up), and its waits count in its network's share.
TEST(Listener, ANewcomerTakesThePlaceOfTheBodyFurthestBehindItsRate) {
  auto config = Server::fast_config();
  config.head_timeout = 10s;
  config.read_timeout = 10s;
  config.write_timeout = 10s;
  config.request_timeout = 20s;
  config.max_connections = 4;
  config.max_per_address = 3;
  config.make_room_for_newcomers = true;
  config.max_heads_per_network = 3;
  config.min_body_rate = 1024;  // a byte a millisecond
  auto body_from = [](Server& server, const char* from, std::size_t sent) {
    auto c = std::make_unique<RawClient>(server.port(), from);
    c->send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n" + std::string(sent, 'b'));
    std::this_thread::sleep_for(30ms);  // in this order
    return c;
  };
  auto gone = [](RawClient& c) {
    c.read_until_closed(100ms);
    return c.closed();
  };
  {
    Server server(config);
    auto kept_up = body_from(server, "127.0.0.2", 900);  // older, but 900 ms ahead
    auto dripping = body_from(server, "127.0.0.2", 2);
    auto alone = body_from(server, "127.0.1.2", 2);
    RawClient busy(server.port(), "127.0.2.2", 4096);
    busy.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 4; }));
    RawClient newcomer(server.port(), "127.0.3.2");
    newcomer.send(kGood);
    EXPECT_EQ(status_line(newcomer.read_until_closed()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(gone(*dripping));
    EXPECT_FALSE(gone(*kept_up));
    EXPECT_FALSE(gone(*alone));
    EXPECT_FALSE(gone(busy));
    EXPECT_EQ(server.listener->closed_for_newcomers(), 1u);
  }
  {
    // Three bodies are a network's share: a fourth connection from it closes one, though the table
    // has room.
    config.max_connections = 64;
    Server server(config);
    auto c1 = body_from(server, "127.0.5.2", 2);
    auto c2 = body_from(server, "127.0.5.3", 2);
    auto c3 = body_from(server, "127.0.5.4", 2);
    RawClient c4(server.port(), "127.0.5.5");
    c4.send(kGood);
    EXPECT_EQ(status_line(c4.read_until_closed()), "HTTP/1.1 200 OK");
    EXPECT_TRUE(nettest::eventually([&] { return gone(*c1); }));
    EXPECT_FALSE(gone(*c2));
    EXPECT_FALSE(gone(*c3));
  }
}

TEST(Listener, AClientThatNeverReadsIsCutAtTheWriteDeadline) {
  Server server;
  const std::size_t fds = nettest::open_fds();
  {
    RawClient lazy(server.port(), nullptr, 4096);
    lazy.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 1; }));
    // It never reads: the server's write stalls and times out.
    EXPECT_TRUE(server.idle());
  }
  EXPECT_TRUE(nettest::eventually([&] { return nettest::open_fds() == fds; }));
  RawClient good(server.port());
  good.send(kGood);
  EXPECT_EQ(status_line(good.read_until_closed()), "HTTP/1.1 200 OK");
}

TEST(Listener, KeepAliveServesRequestsInTurnAndHeadGetsNoBody) {
  Server server;
  RawClient client(server.port());
  client.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc"
              "HEAD /hello HTTP/1.1\r\nHost: a\r\n\r\n"
              "GET /nowhere HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  std::string all = client.read_until_closed();
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(all.find("HTTP/1.1 200 OK"), 0u);
  auto second = all.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos);
  auto third = all.find("HTTP/1.1 404 Not Found");
  ASSERT_NE(third, std::string::npos);
  std::string head_reply = all.substr(second, third - second);
  EXPECT_NE(head_reply.find("Content-Length: 15"), std::string::npos) << head_reply;  // "hello 127.0.0.1"
  EXPECT_EQ(head_reply.substr(head_reply.size() - 4), "\r\n\r\n");  // and no body
  EXPECT_NE(all.find("\r\n\r\nabc"), std::string::npos);
}

// A route may place Content-Length among its headers; one that does not state the body's length
// is replaced by the true one, written after the route's headers.
TEST(Listener, ARoutesContentLengthStaysInPlaceOnlyWhenItIsTrue) {
  Server server;
  for (const auto& [path, length] : {std::pair{"/placed", "2"}, std::pair{"/lying", "99"}}) {
    ASSERT_TRUE(server.router->add("GET", path, [length = length](const Request&) {
      Response r;
      r.headers = {{"Content-Length", length}, {"X-Kind", "a"}};
      r.body = "ok";
      return r;
    }));
  }
  const std::pair<const char*, const char*> cases[] = {
      {"/placed", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Kind: a\r\nConnection: close\r\n\r\nok"},
      {"/lying", "HTTP/1.1 200 OK\r\nX-Kind: a\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const auto& [path, reply] : cases) {
    RawClient client(server.port());
    client.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.read_until_closed(), reply) << path;
  }
}

TEST(Listener, StopEndsEveryOpenConnectionAndJoinsTheThread) {
  const std::size_t threads_before = nettest::threads();
  auto config = Server::fast_config();
  config.head_timeout = 30s;
  config.request_timeout = 60s;
  auto server = std::make_unique<Server>(config);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<RawClient>(server->port()));
  clients[0]->send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\npart");  // mid-body
  clients[1]->send("GET /hel");                                                          // mid-head
  ASSERT_TRUE(nettest::eventually([&] { return server->listener->open_connections() == 5; }));
  EXPECT_GT(nettest::threads(), threads_before);

  auto start = std::chrono::steady_clock::now();
  server->listener->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(server->listener->open_connections(), 0u);
  // The thread is joined; the kernel drops its task entry a moment after the join returns, so a
  // loaded machine may still list it for a turn.
  EXPECT_TRUE(nettest::eventually([&] { return nettest::threads() == threads_before; }, 500ms))
      << nettest::threads() << " threads against " << threads_before;
  for (auto& c : clients) {
    c->read_until_closed(2s);
    EXPECT_TRUE(c->closed());
  }
  RawClient late(server->port());
  EXPECT_FALSE(late.connected());
  server.reset();
}

TEST(Listener, ReportsTheBoundPortAndRefusesABadAddress) {
  Server server;
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.listener->address(), "127.0.0.1");
  ListenerConfig taken = Server::fast_config();
  taken.port = server.port();
  auto second = Listener::start(taken, std::make_shared<Router>());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().rfind("listen on 127.0.0.1:" + std::to_string(server.port()) + ": ", 0), 0u) << second.error();
  ListenerConfig bad;
  bad.address = "not-an-address";
  EXPECT_FALSE(Listener::start(bad, nullptr));
}

// Near the process's descriptor limit new connections are closed at once, so that the process
// keeps descriptors for its files and its other sockets; the limit raised to the hard one at
// start lifts that.
TEST(Listener, RefusesConnectionsBeforeDescriptorsRunOut) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  ListenerConfig config = Server::fast_config();
  config.head_timeout = 3000ms;
  config.max_connections = 1000;
  config.max_per_address = 1000;
  config.descriptor_reserve = 16;
  Server server(config);
  // Room for about 20 more descriptors here; the flood comes from a child process, whose own
  // sockets do not count against this one.
  rlimit low = saved;
  low.rlim_cur = nettest::open_fds() + 20 + config.descriptor_reserve;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(descriptor_limit(), low.rlim_cur);
  const unsigned short port = server.port();
  pid_t flood = ::fork();
  if (flood == 0) {
    rlimit plenty = saved;
    ::setrlimit(RLIMIT_NOFILE, &plenty);
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
        (void)!::write(fd, "GET /hello HTTP/1.1\r\n", 21);  // a head that does not end: each one holds its slot
      fds.push_back(fd);
    }
    ::sleep(2);
    ::_exit(0);
  }
  ASSERT_GT(flood, 0);
  EXPECT_TRUE(nettest::eventually([&] { return server.listener->open_connections() >= 15; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(server.listener->open_connections(), 30u);
  // The process can still open a file while the flood holds its slots, and a connection is served
  // once the flood went.
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  ::waitpid(flood, nullptr, 0);
  EXPECT_TRUE(server.idle());
  RawClient after(server.port());
  after.send(kGood);
  EXPECT_EQ(status_line(after.read_until_closed()), "HTTP/1.1 200 OK");

  EXPECT_EQ(raise_descriptor_limit(), static_cast<std::size_t>(saved.rlim_max));
  EXPECT_EQ(descriptor_limit(), static_cast<std::size_t>(saved.rlim_max));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(Listener, RoutesDecideTheirBodyLimitAndRefuseOnTheHeadBeforeTheBody) {
  auto router = std::make_shared<Router>();
  std::atomic<int> calls{0};
  auto echo = [&calls](const Request& r) {
    ++calls;
    return Response::text(200, std::to_string(r.body.size()));
  };
  ASSERT_TRUE(router->add("POST", "/small", echo, RouteLimits{16, nullptr}));
  ASSERT_TRUE(router->add("POST", "/large", echo, RouteLimits{4096, nullptr}));
  ASSERT_TRUE(router->add("POST", "/guarded", echo, RouteLimits{0, [](const Request& head) -> std::optional<Response> {
                            if (head.header("X-Pass") == "1") return std::nullopt;
                            return Response::text(403, "no pass");
                          }}));
  ASSERT_TRUE(router->add("POST", "/plain", echo));
  auto config = Server::fast_config();  // listener body limit 1024
  config.read_timeout = 3000ms;
  auto started = Listener::start(config, router);
  ASSERT_TRUE(started);
  auto& listener = **started;

  auto post = [&](const std::string& path, const std::string& extra, std::size_t length, bool send_body) {
    RawClient c(listener.port());
    c.send("POST " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + extra +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n" + (send_body ? std::string(length, 'b') : ""));
    return c.read_until_closed(2000ms);
  };
  struct Case {
    const char* path;
    const char* extra;
    std::size_t length;
    bool send_body;
    const char* status;
  };
  const Case cases[] = {
      {"/small", "", 16, true, "HTTP/1.1 200 OK"},
      {"/small", "", 17, false, "HTTP/1.1 413 Payload Too Large"},   // refused on the declared length
      {"/large", "", 2000, true, "HTTP/1.1 200 OK"},                  // above the listener's 1024
      {"/large", "", 4097, false, "HTTP/1.1 413 Payload Too Large"},
      {"/plain", "", 1025, false, "HTTP/1.1 413 Payload Too Large"},  // the listener's own limit
      {"/guarded", "", 1000, false, "HTTP/1.1 403 Forbidden"},        // answered with no body sent
      {"/guarded", "X-Pass: 1\r\n", 10, true, "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto reply = post(c.path, c.extra, c.length, c.send_body);
    EXPECT_EQ(status_line(reply), c.status) << c.path << " " << c.length;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << c.path << ": waited for a body";
  }
  EXPECT_EQ(calls.load(), 3);

  // A chunked body is held to the route's limit while it is read.
  RawClient chunked(listener.port());
  chunked.send("POST /small HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n1\r\nx\r\n0\r\n\r\n");
  EXPECT_EQ(status_line(chunked.read_until_closed(2000ms)), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(calls.load(), 3);
}

// A client that sends the whole of a refused body before it reads (a browser uploading too large
// a picture) gets the refusal and the connection's orderly end: what it sends is read, up to
// twice the largest body a route takes, instead of being answered with a reset, which can
// destroy the refusal before the client has read it. Past that amount, or when it only trickles,
// it is cut off.
TEST(Listener, ARefusedClientIsReadUntilItStopsSendingThenCutOffPastItsAllowance) {
  auto router = std::make_shared<Router>();
  ASSERT_TRUE(router->add("POST", "/upload", [](const Request&) { return Response::text(200, "kept"); },
                          RouteLimits{4 << 20, nullptr}));  // 8 MiB are read after a refusal
  auto config = Server::fast_config();
  config.read_timeout = 1000ms;
  config.request_timeout = 3000ms;
  auto started = Listener::start(config, router);
  ASSERT_TRUE(started);
  auto& listener = **started;

  struct Case {
    const char* name;
    std::string head;
    std::size_t body;  // bytes the client sends after the head, before reading
    bool taken;        // every byte is taken, then the reply and an orderly end come
  };
  const std::string post = "POST /upload HTTP/1.1\r\nHost: a\r\n";
  const Case cases[] = {
      {"declared past the limit", post + "Content-Length: 8388608\r\n\r\n", 8 << 20, true},
      {"chunked past the limit", post + "Transfer-Encoding: chunked\r\n\r\n7ffffff\r\n", 8 << 20, true},
      {"head refused by the listener", post + "X-A: " + std::string(16 << 10, 'a') + "\r\n\r\n", 8 << 20, true},
      {"more than the allowance", post + "Content-Length: 67108864\r\n\r\n", 64 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(listener.port());
    ASSERT_EQ(client.send(c.head), c.head.size());
    const std::size_t sent = client.send(std::string(c.body, 'b'), 20s);
    const std::string reply = client.read_until_closed(5s);
    EXPECT_TRUE(client.closed());
    if (c.taken) {
      EXPECT_EQ(sent, c.body) << "the connection was reset under the sender";
      EXPECT_TRUE(reply.starts_with("HTTP/1.1 4")) << reply.substr(0, 100);
      EXPECT_FALSE(client.reset()) << "the reply ended in a reset";
    } else {
      EXPECT_LT(sent, c.body);
    }
  }

  // A refused client that only trickles is cut within about a second, not held to the time a
  // real upload is given.
  RawClient trickle(listener.port());
  trickle.send(post + "Content-Length: 8388608\r\n\r\n");
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 8s && trickle.send(std::string(1024, 'b'), 100ms) == 1024)
    std::this_thread::sleep_for(100ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(nettest::eventually([&] { return listener.open_connections() == 0; }));
}

// A connection closed after an ordinary answer (the client asked for it, the route did, or the
// client speaks HTTP/1.0) may already carry the client's next requests: they are read and
// dropped, so the answer arrives whole and the connection ends in order. Closed with them unread,
// the connection would be reset, and the reset throws away what of the answer is still queued
// (here a long answer to a client that reads slowly). A client that goes on sending past the
// allowance is still cut off.
TEST(Listener, AnOrdinaryCloseReadsWhatTheClientStillSendsWithinTheSameAllowance) {
  Server server;
  const std::string long_body(1 << 20, 'l');
  ASSERT_TRUE(server.router->add("GET", "/long", [&](const Request&) { return Response::text(200, long_body); }));
  ASSERT_TRUE(server.router->add("GET", "/bye", [&](const Request&) {
    auto res = Response::text(200, long_body);
    res.set_header("Connection", "close");
    return res;
  }));
  // Past what the listener reads with a head, so that some of it waits in the system's buffer.
  const std::string next = "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 262144\r\n\r\n" +
                           std::string(262144, 'n');
  struct Case {
    const char* name;
    std::string first;
    std::size_t more;  // bytes the client sends after `next`, before reading
    bool taken;
  };
  const Case cases[] = {
      {"the client asks to close", "GET /long HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 0, true},
      {"the route closes", "GET /bye HTTP/1.1\r\nHost: a\r\n\r\n", 0, true},
      {"HTTP/1.0", "GET /long HTTP/1.0\r\nHost: a\r\n\r\n", 0, true},
      {"more than the allowance", "GET /long HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 64 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port(), nullptr, 4096);
    const std::string sending = c.first + next + std::string(c.more, 'm');
    const auto start = std::chrono::steady_clock::now();
    const std::size_t sent = client.send(sending, 20s);
    const std::string reply = client.read_until_closed(5s);
    EXPECT_TRUE(client.closed());
    if (c.taken) {
      EXPECT_EQ(sent, sending.size()) << "the connection was reset under the sender";
      EXPECT_TRUE(reply.starts_with("HTTP/1.") && status_line(reply).ends_with(" 200 OK")) << reply.substr(0, 100);
      const auto body = reply.find("\r\n\r\n");
      ASSERT_NE(body, std::string::npos);
      EXPECT_EQ(reply.size() - body - 4, long_body.size()) << "the answer was cut short";
      EXPECT_FALSE(client.reset()) << "the answer ended in a reset";
    } else {
      EXPECT_LT(sent, sending.size());
      EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    }
  }
  EXPECT_TRUE(server.idle());
}

TEST(Listener, DeferredRoutesAnswerFromAWorkerOrAtTheDeadline) {
  auto router = std::make_shared<Router>();
  std::mutex mutex;
  std::vector<std::thread> workers;
  std::vector<Reply> held;
  ASSERT_TRUE(router->add_deferred("GET", "/slow", [&](Request r, Reply reply) {
    std::lock_guard lock(mutex);
    workers.emplace_back([r = std::move(r), reply = std::move(reply)] {
      std::this_thread::sleep_for(100ms);
      reply(Response::text(200, "done " + r.peer_address));
    });
  }));
  ASSERT_TRUE(router->add_deferred("GET", "/never", [&](Request, Reply reply) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(reply));
  }));
  ASSERT_TRUE(router->add("GET", "/quick", [](const Request&) { return Response::text(200, "quick"); }));
  auto config = Server::fast_config();
  config.request_timeout = 600ms;
  auto started = Listener::start(config, router);
  ASSERT_TRUE(started);
  auto& listener = **started;

  // Two slow requests on one connection and a quick one on another, which is not held up.
  RawClient slow(listener.port());
  slow.send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\nGET /slow HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  RawClient quick(listener.port());
  quick.send("GET /quick HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_NE(quick.read_until_closed(2000ms).find("\r\n\r\nquick"), std::string::npos);
  std::string both = slow.read_until_closed(3000ms);
  EXPECT_EQ(status_line(both), "HTTP/1.1 200 OK");
  EXPECT_NE(both.find("done 127.0.0.1", both.find("done 127.0.0.1") + 1), std::string::npos) << both;

  RawClient never(listener.port());
  never.send("GET /never HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_line(never.read_until_closed(3000ms)), "HTTP/1.1 503 Service Unavailable");

  // A stop while a reply is awaited ends at once; the late reply lands nowhere.
  RawClient waiting(listener.port());
  waiting.send("GET /never HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(nettest::eventually([&] {
    std::lock_guard lock(mutex);
    return held.size() == 2;
  }));
  auto start = std::chrono::steady_clock::now();
  listener.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  for (auto& reply : held) reply(Response::text(200, "too late"));
  for (auto& w : workers) w.join();
}

namespace {

TEST(Listener, BodiesInFlightAreCappedAcrossConnections) {
  auto config = Server::fast_config();
  config.max_body_bytes_in_flight = 1000;
  config.read_timeout = 3000ms;
  Server s(config);
  auto post = [](std::size_t length) {
    return "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  // One client holds 800 of the 1,000 bytes while its body comes.
  RawClient holding(s.port());
  holding.send(post(800) + std::string(10, 'a'));
  ASSERT_TRUE(nettest::eventually([&] { return s.listener->body_bytes_in_flight() == 800; }));
  // Another that would pass the cap is told to come back, before it sends its body.
  RawClient refused(s.port());
  refused.send(post(300));
  std::string reply = refused.read_until_closed();
  EXPECT_NE(reply.find("HTTP/1.1 503"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Retry-After: "), std::string::npos) << reply;
  RawClient small(s.port());  // one that fits is served
  small.send(post(150) + std::string(150, 'b'));
  EXPECT_NE(small.read_until("bbb").find("HTTP/1.1 200"), std::string::npos);
  // Once the first is answered its bytes are free again.
  holding.send(std::string(790, 'a'));
  EXPECT_NE(holding.read_until("aaa").find("HTTP/1.1 200"), std::string::npos);
  ASSERT_TRUE(nettest::eventually([&] { return s.listener->body_bytes_in_flight() == 0; }));
  RawClient again(s.port());
  again.send(post(300) + std::string(300, 'c'));
  EXPECT_NE(again.read_until("ccc").find("HTTP/1.1 200"), std::string::npos);
}

TEST(Listener, ABodyIsCutWhenItComesSlowerThanItsRate) {
  auto config = Server::fast_config();
  config.min_body_rate = 1000;  // bytes a second: 500 bytes get 500 ms + 500 ms
  config.request_timeout = 10000ms;
  Server s(config);
  RawClient slow(s.port());
  slow.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n");
  // A byte every 100 ms never waits out the 500 ms between reads, yet falls behind the rate.
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < 4s) {
    if (slow.send("a", 50ms) == 0) closed = true;
    slow.read_until_closed(100ms);
    closed = closed || slow.closed();
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(s.calls, 0);
  // A body at its rate is served.
  RawClient fast(s.port());
  fast.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n" + std::string(500, 'z'));
  EXPECT_NE(fast.read_until("zzz").find("HTTP/1.1 200"), std::string::npos);
}

}  // namespace

// The bytes of bodies held at once, read or waiting for their answer, stay under the cap: a body
// whose declared length would pass it is refused on its head, and so is a chunked one (it counts
// as large as the body limit),
// each with 503 and Retry-After; a place comes free once the held request is answered.
TEST(Listener, BodiesInFlightAcrossConnectionsShareOneCap) {
  auto router = std::make_shared<Router>();
  std::mutex mutex;
  std::vector<Reply> held;
  ASSERT_TRUE(router->add_deferred("POST", "/hold", [&](Request, Reply reply) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(reply));
  }));
  ASSERT_TRUE(router->add("POST", "/echo", [](const Request& r) { return Response::text(200, r.body); }));
  auto config = Server::fast_config();
  config.body_limit = 64 * 1024;
  config.max_body_bytes_in_flight = 4096;
  auto started = Listener::start(config, router);
  ASSERT_TRUE(started);
  auto& listener = **started;
  auto post = [](const std::string& path, std::size_t n) {
    return "POST " + path + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " + std::to_string(n) +
           "\r\n\r\n" + std::string(n, 'b');
  };

  RawClient holding(listener.port());
  holding.send(post("/hold", 3000));
  ASSERT_TRUE(nettest::eventually([&] { return listener.body_bytes_in_flight() == 3000; }));

  RawClient declared(listener.port(), "127.0.0.2");
  declared.send(post("/echo", 2000));
  const std::string refused = declared.read_until_closed();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);

  RawClient chunked(listener.port(), "127.0.0.3");
  chunked.send("POST /echo HTTP/1.1\r\nHost: a\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n");
  for (int i = 0; i < 4 && !chunked.closed(); ++i) {
    chunked.send("1f4\r\n" + std::string(500, 'c') + "\r\n");
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(status_line(chunked.read_until_closed()), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(listener.body_bytes_in_flight(), 3000u) << "a refused body lets go of what it held";

  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(held.size(), 1u);
    held[0](Response::text(200, "held"));
  }
  EXPECT_NE(holding.read_until_closed().find("\r\n\r\nheld"), std::string::npos);
  ASSERT_TRUE(nettest::eventually([&] { return listener.body_bytes_in_flight() == 0; }));
  RawClient after(listener.port(), "127.0.0.2");
  after.send(post("/echo", 2000));
  EXPECT_EQ(status_line(after.read_until_closed()), "HTTP/1.1 200 OK");
}
