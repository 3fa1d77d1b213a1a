// WebSocket sessions on loopback: the upgrade decision, echo and the close handshake, a frame over
// the size limit, a peer that does not read (both overflow policies), the keepalive's pings of a
// quiet peer, and the listener's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/listener.hpp"
#include "net/loopback.hpp"

using namespace veknative::net;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

struct SocketServer {
  WebSocketOptions options;
  std::mutex m;
  std::shared_ptr<WebSocketSession> session;  // the last one opened
  std::optional<WebSocketEnd> ended;
  std::unique_ptr<Listener> listener;

  explicit SocketServer(WebSocketOptions o = {}) : options(o) {
    auto router = std::make_shared<Router>();
    EXPECT_TRUE(router->websocket("/ws/{room}", [this](const Request& r) -> std::variant<Response, WebSocketHandlers> {
      if (r.query_value("token") != "ok") return Response::status_only(403);
      WebSocketHandlers h;
      h.options = options;
      std::string room(*r.param("room"));
      h.on_open = [this](const std::shared_ptr<WebSocketSession>& s) {
        std::lock_guard lock(m);
        session = s;
      };
      h.on_message = [room](WebSocketSession& s, std::string text, bool) { s.send_text(room + ": " + text); };
      h.on_close = [this](WebSocketSession&, const WebSocketEnd& end) {
        std::lock_guard lock(m);
        ended = end;
      };
      return h;
    }));
    ListenerConfig c;
    c.head_timeout = 2s;
    auto started = Listener::start(c, router);
    EXPECT_TRUE(started);
    if (started) listener = std::move(*started);
  }
  std::shared_ptr<WebSocketSession> opened() {
    nettest::eventually([&] {
      std::lock_guard lock(m);
      return session != nullptr;
    });
    std::lock_guard lock(m);
    return session;
  }
  std::optional<WebSocketEnd> end() {
    nettest::eventually([&] {
      std::lock_guard lock(m);
      return ended.has_value();
    });
    std::lock_guard lock(m);
    return ended;
  }
};

struct Client {
  asio::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  Client(unsigned short port, const std::string& target, int receive_buffer = 0) {
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    if (receive_buffer) ws.next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    ws.read_message_max(64 << 20);
    ws.handshake("127.0.0.1", target);
  }
  std::string read(beast::error_code& ec) {
    beast::flat_buffer b;
    ws.read(b, ec);
    return beast::buffers_to_string(b.data());
  }
};

}  // namespace

TEST(WebSocket, EchoesAndEndsWithTheClosingHandshake) {
  SocketServer server;
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  client.ws.write(asio::buffer(std::string("hi")));
  beast::error_code ec;
  EXPECT_EQ(client.read(ec), "lobby: hi");
  EXPECT_EQ(server.opened()->peer_address(), "127.0.0.1");
  client.ws.close(websocket::close_reason(websocket::close_code::normal, "bye"));
  auto end = server.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1000);
  EXPECT_EQ(end->reason, "bye");
  EXPECT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 0; }));
}

TEST(WebSocket, TheRouteRefusesAnUpgradeWithItsResponse) {
  SocketServer server;
  nettest::RawClient raw(server.listener->port());
  raw.send("GET /ws/lobby?token=bad HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string reply = raw.read_until_closed();
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(server.session, nullptr);
}

TEST(WebSocket, AMessageOverTheLimitClosesWith1009) {
  WebSocketOptions o;
  o.max_message_size = 1024;
  SocketServer server(o);
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  client.ws.write(asio::buffer(std::string(2048, 'a')));
  beast::error_code ec;
  client.read(ec);
  EXPECT_TRUE(ec);
  EXPECT_EQ(client.ws.reason().code, 1009);  // the close frame came before the connection ended
  auto end = server.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1009);
}

TEST(WebSocket, APeerThatDoesNotReadIsCutWhenTheQueueOverflows) {
  WebSocketOptions o;
  o.max_queue_messages = 4;
  o.overflow = OverflowPolicy::Close;
  SocketServer server(o);
  Client client(server.listener->port(), "/ws/lobby?token=ok", 4096);
  auto session = server.opened();
  ASSERT_TRUE(session);
  const std::string chunk(256 * 1024, 'z');
  int accepted = 0;
  while (accepted < 10000 && session->send_text(chunk)) ++accepted;
  EXPECT_LT(accepted, 10000);
  auto end = server.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1008);
  EXPECT_TRUE(nettest::eventually([&] { return server.listener->open_connections() == 0; }));
  EXPECT_FALSE(session->send_text("after"));
}

TEST(WebSocket, DropNewestKeepsTheSessionAndCountsWhatItDropped) {
  WebSocketOptions o;
  o.max_queue_messages = 2;
  o.overflow = OverflowPolicy::DropNewest;
  SocketServer server(o);
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  auto session = server.opened();
  ASSERT_TRUE(session);
  const std::string chunk(64 * 1024, 'z');
  for (int i = 0; i < 200; ++i) session->send_text(chunk);
  EXPECT_GT(session->dropped(), 0u);
  session->send_text("last");  // may be dropped too; the session lives on either way
  // Each read makes room in the queue; an echo that found it full was dropped, so ask again.
  beast::error_code ec;
  std::string got;
  for (int i = 0; i < 400 && !ec && got != "lobby: ping"; ++i) {
    client.ws.write(asio::buffer(std::string("ping")));
    got = client.read(ec);
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got, "lobby: ping");
  EXPECT_EQ(server.listener->open_connections(), 1u);
}

// The keepalive pings a peer only once it has been quiet half the idle timeout: a peer that talks
// more often hears no ping, a quiet one that answers is pinged and stays, and one that never
// answers is cut once the whole timeout has passed.
TEST(WebSocket, TheKeepalivePingsOnlyAQuietPeerAndCutsOneThatNeverAnswers) {
  WebSocketOptions o;
  // Half the timeout (the quiet spell before a ping) stays far above a talking peer's gaps, and a
  // pong has a second to come back, also on a loaded machine (with half a second one CI run saw
  // a quiet peer that answered cut after its first ping).
  o.idle_timeout = 2000ms;
  o.keepalive_grid = 50ms;
  SocketServer server(o);
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  std::atomic<int> pings{0};
  client.ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++pings;
  });
  beast::error_code ec;
  const auto talk_until = std::chrono::steady_clock::now() + 2400ms;
  while (std::chrono::steady_clock::now() < talk_until) {
    client.ws.write(asio::buffer(std::string("hi")));
    EXPECT_EQ(client.read(ec), "lobby: hi");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(pings.load(), 0) << "a peer that talks is not pinged";

  // Quiet, but reading: Beast answers each ping, so the session outlives several timeouts.
  auto session = server.opened();
  std::thread quiet([&] { client.read(ec); });
  // At least 1.8 timeouts, and until the second ping came (a loaded machine may be late with it).
  const auto quiet_from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3600ms);
  while (pings.load() < 2 && std::chrono::steady_clock::now() - quiet_from < 12s) std::this_thread::sleep_for(20ms);
  EXPECT_GE(pings.load(), 2);
  {
    std::lock_guard lock(server.m);
    EXPECT_FALSE(server.ended.has_value());
  }
  session->send_text("still here");
  quiet.join();
  EXPECT_FALSE(ec) << ec.message();

  // Quiet and deaf: the ping goes unanswered and the session ends.
  const auto deaf_from = std::chrono::steady_clock::now();
  auto end = server.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1006);
  EXPECT_GE(std::chrono::steady_clock::now() - deaf_from, 100ms) << "not before its answer was due";
}

TEST(WebSocket, StopEndsOpenSessionsAndAKeptHandleIsHarmless) {
  std::shared_ptr<WebSocketSession> kept;
  std::optional<Client> client;
  {
    SocketServer server;
    client.emplace(server.listener->port(), "/ws/lobby?token=ok");
    kept = server.opened();
    ASSERT_TRUE(kept);
    server.listener->stop();
    EXPECT_EQ(server.listener->open_connections(), 0u);
    EXPECT_TRUE(server.end());
  }
  beast::error_code ec;
  client->read(ec);
  EXPECT_TRUE(ec);
  EXPECT_FALSE(kept->send_text("after the listener is gone"));
  kept->close();
}

// The queue's byte bound holds a slow peer's backlog, not the size of one message: a state past
// 8 MiB sent to a peer with nothing queued arrives whole, and the messages queued at once behind
// it wait their turn and follow it.
TEST(WebSocket, AMessagePastTheQueueBoundGoesWhenNothingWaits) {
  SocketServer server;
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  auto session = server.opened();
  ASSERT_TRUE(session);
  const std::string state(9 << 20, 's');
  ASSERT_TRUE(session->send_text(state));
  ASSERT_TRUE(session->send_text("behind the state"));
  beast::error_code ec;
  const std::string got = client.read(ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(got.size(), state.size());
  EXPECT_EQ(client.read(ec), "behind the state");
  EXPECT_FALSE(ec) << ec.message();
  client.ws.write(asio::buffer(std::string("still here")));
  EXPECT_EQ(client.read(ec), "lobby: still here");
  EXPECT_EQ(server.listener->open_connections(), 1u);
}

// A peer that sends its last message and its close frame together still gets the reply to that
// message: what was queued goes out before the session answers the close.
TEST(WebSocket, AReplyQueuedBeforeThePeersCloseGoesBeforeTheClose) {
  SocketServer server;
  Client client(server.listener->port(), "/ws/lobby?token=ok");
  ASSERT_TRUE(server.opened());
  // Two masked frames in one write (a zero mask leaves the payload as it is): "last", then a
  // close with 1000, so that the server reads the close right after the message.
  const std::string frames = std::string("\x81\x84\0\0\0\0last", 10) + std::string("\x88\x82\0\0\0\0\x03\xe8", 8);
  asio::write(client.ws.next_layer(), asio::buffer(frames));
  beast::error_code ec;
  EXPECT_EQ(client.read(ec), "lobby: last");
  EXPECT_FALSE(ec) << ec.message();
  client.read(ec);
  EXPECT_EQ(ec, websocket::error::closed);
  auto end = server.end();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 1000);
}
