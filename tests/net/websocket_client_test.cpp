// The outgoing WebSocket against a loopback server, once over ws:// and once over wss:// with a
// throwaway authority: the upgrade's headers, both message kinds, close reasons each way, control
// frames, the size limit, and a cancelled read through the coroutine wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "net/loopback.hpp"
#include "net/websocket_client.hpp"
#include "test_pki.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using veknative::net::WebSocketClient;
using veknative::net::MessageSieve;

// One connection on a loopback port, answering a small script: each message is echoed with its
// kind, except "close:<reason>" (closes with the reason), "ping:<payload>" (pings, then echoes)
// and "quiet" (reads on without answering). Records the upgrade's "x-probe" header and the
// reason the client closed with.
class ScriptServer {
 public:
  explicit ScriptServer(const testpki::KeyCert* tls) {
    if (tls) {
      ctx_.emplace(ssl::context::tls_server);
      ctx_->use_certificate_chain(asio::buffer(tls->cert_pem));
      ctx_->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptServer() {
    beast::error_code ec;
    acceptor_.close(ec);
    if (thread_.joinable()) thread_.join();
  }
  std::string port() const { return std::to_string(port_); }
  std::string probe() {
    std::lock_guard lock(m_);
    return probe_;
  }
  std::string client_reason() {
    std::lock_guard lock(m_);
    return client_reason_;
  }

 private:
  void serve() {
    beast::error_code ec;
    tcp::socket sock(ioc_);
    acceptor_.accept(sock, ec);
    if (ec) return;
    if (ctx_) {
      websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(sock), *ctx_);
      ws.next_layer().handshake(ssl::stream_base::server, ec);
      if (!ec) run(ws);
    } else {
      websocket::stream<tcp::socket> ws(std::move(sock));
      run(ws);
    }
  }

  template <class Ws>
  void run(Ws& ws) {
    beast::error_code ec;
    websocket::request_type req;
    beast::flat_buffer buffer;
    beast::http::read(ws.next_layer(), buffer, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(m_);
      probe_ = std::string(req["x-probe"]);
    }
    ws.read_message_max(std::size_t{64} << 20);
    ws.accept(req, ec);
    for (; !ec;) {
      beast::flat_buffer in;
      ws.read(in, ec);
      if (ec) {
        std::lock_guard lock(m_);
        client_reason_ = std::string(ws.reason().reason.c_str());
        return;
      }
      std::string msg = beast::buffers_to_string(in.data());
      if (msg.starts_with("close:")) {
        ws.close(websocket::close_reason(websocket::close_code::going_away, msg.substr(6)), ec);
        return;
      }
      if (msg == "quiet") continue;
      if (msg.starts_with("ping:")) ws.ping(websocket::ping_data(msg.substr(5)), ec);
      ws.text(ws.got_text());
      ws.write(in.data(), ec);
    }
  }

  asio::io_context ioc_;
  std::optional<ssl::context> ctx_;
  tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::string probe_, client_reason_;
};

using Task = asio::awaitable<void>;

// A client's TLS context trusting the test authority only; none for a plain socket.
std::shared_ptr<ssl::context> client_context(const testpki::Pki& pki, bool tls) {
  if (!tls) return nullptr;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->add_certificate_authority(asio::buffer(pki.ca_pem));
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

struct Fixture {
  explicit Fixture(bool tls) : pki("DNS:localhost,IP:127.0.0.1"), server(tls ? &pki.server : nullptr) {
    std::shared_ptr<ssl::context> ctx = client_context(pki, tls);
    ws = WebSocketClient::create(ioc.get_executor(), std::move(ctx));
  }
  WebSocketClient::Target target() {
    return {"127.0.0.1", server.port(), "127.0.0.1:" + server.port(), "/socket", {{"x-probe", "first"}, {"x-probe", "second"}}};
  }
  // Runs `body` on the client's executor to its end.
  void run(std::function<Task(WebSocketClient&)> body) {
    bool finished = false;
    asio::co_spawn(ioc, [&]() -> Task {
      co_await body(*ws);
      finished = true;
    }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
    ioc.run_for(std::chrono::seconds(20));
    EXPECT_TRUE(finished);
  }

  testpki::Pki pki;
  ScriptServer server;
  asio::io_context ioc;
  std::shared_ptr<WebSocketClient> ws;
};

class WebSocketClientTest : public ::testing::TestWithParam<bool> {};

TEST_P(WebSocketClientTest, SendsHeadersAndBothKindsAndClosesWithAReason) {
  Fixture f(GetParam());
  f.run([&](WebSocketClient& ws) -> Task {
    auto [ec] = co_await async_connect(ws, f.target(), asio::as_tuple(asio::use_awaitable));
    EXPECT_FALSE(ec) << ec.message();
    if (ec) co_return;
    for (bool text : {true, false}) {
      std::string sent = text ? "hello" : std::string("\x00\x01\xff", 3);
      auto [wec] = co_await async_write(ws, sent, text, asio::as_tuple(asio::use_awaitable));
      EXPECT_FALSE(wec);
      auto [rec, got] = co_await async_read(ws, asio::as_tuple(asio::use_awaitable));
      EXPECT_FALSE(rec);
      EXPECT_EQ(got, sent);
      EXPECT_EQ(ws.got_text(), text);
    }
    auto [cec] = co_await async_close(ws, 1000, "bye now", asio::as_tuple(asio::use_awaitable));
    EXPECT_FALSE(cec) << cec.message();
  });
  EXPECT_EQ(f.server.probe(), "second") << "a later header replaces an earlier one of its name";
  EXPECT_TRUE(nettest::eventually([&] { return f.server.client_reason() == "bye now"; }));
}

TEST_P(WebSocketClientTest, ThePeersCloseReasonPingsAndTheSizeLimitReachTheCaller) {
  Fixture f(GetParam());
  std::vector<std::pair<WebSocketClient::Control, std::string>> controls;
  f.ws->read_message_max(16);
  f.ws->control_callback([&](WebSocketClient::Control c, std::string_view payload) {
    controls.emplace_back(c, std::string(payload));
  });
  f.run([&](WebSocketClient& ws) -> Task {
    auto [ec] = co_await async_connect(ws, f.target(), asio::as_tuple(asio::use_awaitable));
    if (ec) { ADD_FAILURE() << ec.message(); co_return; }
    co_await async_write(ws, "ping:knock", true, asio::use_awaitable);
    auto [rec, got] = co_await async_read(ws, asio::as_tuple(asio::use_awaitable));
    EXPECT_FALSE(rec);
    EXPECT_EQ(got, "ping:knock");
    co_await async_write(ws, "close:server leaves", true, asio::use_awaitable);
    auto [closed, none] = co_await async_read(ws, asio::as_tuple(asio::use_awaitable));
    EXPECT_TRUE(WebSocketClient::is_closed(closed)) << closed.message();
    EXPECT_EQ(ws.close_reason(), "server leaves");
  });
  ASSERT_GE(controls.size(), 2u);
  EXPECT_EQ(controls[0].first, WebSocketClient::Control::Ping);
  EXPECT_EQ(controls[0].second, "knock");
  EXPECT_EQ(controls.back().first, WebSocketClient::Control::Close);

  Fixture big(GetParam());
  big.ws->read_message_max(16);
  big.run([&](WebSocketClient& ws) -> Task {
    co_await async_connect(ws, big.target(), asio::use_awaitable);
    co_await async_write(ws, std::string(64, 'x'), true, asio::use_awaitable);
    auto [ec, got] = co_await async_read(ws, asio::as_tuple(asio::use_awaitable));
    EXPECT_TRUE(ec) << "a message past the limit fails the read";
    EXPECT_FALSE(WebSocketClient::is_closed(ec));
    EXPECT_TRUE(got.empty());
  });
}

// A message arrives whole however the peer cut it into frames (the echo cuts a long one into many),
// with the room past its end that the caller asked for; a short one holds no more than that room,
// since thousands may wait in a queue. A long one (past 32 MiB) has its pages given ahead of the
// reads that fill them, and what came before stays as it was.
TEST_P(WebSocketClientTest, AMessageArrivesWholeWithItsSlackAndAShortOneKeepsNoMoreRoom) {
  Fixture f(GetParam());
  constexpr std::size_t kSlack = 64;
  f.ws->read_slack(kSlack);
  f.ws->read_message_max(std::size_t{64} << 20);
  f.run([&](WebSocketClient& ws) -> Task {
    auto [ec] = co_await async_connect(ws, f.target(), asio::as_tuple(asio::use_awaitable));
    if (ec) { ADD_FAILURE() << ec.message(); co_return; }
    for (std::size_t size : {std::size_t{5}, std::size_t{5'000}, std::size_t{3} << 20, std::size_t{40} << 20}) {
      std::string sent(size, 'a');
      for (std::size_t i = 0; i < size; i += 997) sent[i] = char('b' + i % 20);
      co_await async_write(ws, sent, true, asio::use_awaitable);
      auto [rec, got] = co_await async_read(ws, asio::as_tuple(asio::use_awaitable));
      EXPECT_FALSE(rec) << size;
      EXPECT_TRUE(got == sent) << size;
      EXPECT_GE(got.capacity(), size + kSlack) << size;
      if (size < 64'000) {
        EXPECT_LE(got.capacity(), size + kSlack + 256) << size;
      }
    }
  });
}

TEST_P(WebSocketClientTest, ACancelledReadEndsAtOnceAndClosingTheSocketEndsAConnect) {
  using namespace asio::experimental::awaitable_operators;
  Fixture f(GetParam());
  f.run([&](WebSocketClient& ws) -> Task {
    co_await async_connect(ws, f.target(), asio::use_awaitable);
    co_await async_write(ws, "quiet", true, asio::use_awaitable);
    asio::steady_timer timer(ws.executor(), std::chrono::milliseconds(50));
    auto first = co_await (async_read(ws, asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u) << "the timer wins and the read is cancelled";
  });

  // A listener that never answers the upgrade: closing the socket ends the connect with an error.
  asio::io_context ioc;
  tcp::acceptor silent(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto ws = WebSocketClient::create(ioc.get_executor());
  std::optional<boost::system::error_code> result;
  std::string port = std::to_string(silent.local_endpoint().port());
  ws->connect({"127.0.0.1", port, "127.0.0.1:" + port, "/", {}}, [&](boost::system::error_code ec) { result = ec; });
  asio::steady_timer give_up(ioc, std::chrono::milliseconds(100));
  give_up.async_wait([&](boost::system::error_code) { ws->close_socket(); });
  ioc.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

// One connection on a loopback port, upgraded and then handed to `serve` on a thread of its own
// (joined with the server), for frames written by hand.
class UpgradedServer {
 public:
  explicit UpgradedServer(std::function<void(websocket::stream<tcp::socket>&)> serve)
      : thread_([this, serve = std::move(serve)] {
          beast::error_code ec;
          tcp::socket sock(ioc_);
          acceptor_.accept(sock, ec);
          if (ec) return;
          websocket::stream<tcp::socket> ws(std::move(sock));
          ws.accept(ec);
          if (!ec) serve(ws);
        }) {}
  ~UpgradedServer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  WebSocketClient::Target target() const { return {"127.0.0.1", port_, "127.0.0.1:" + port_, "/", {}}; }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string port_ = std::to_string(acceptor_.local_endpoint().port());
  std::thread thread_;
};

// A server that sends its close frame, reads the client's answer and then resets the connection
// (as many servers end): the close completed, and the client reports the server's code and reason.
TEST(WebSocketClientClose, ACloseFollowedByAResetReportsTheServersCodeAndReason) {
  UpgradedServer server([](websocket::stream<tcp::socket>& ws) {
    beast::error_code ec;
    // Close frame 4001 "room gone", written by hand so that no closing handshake of the server's
    // own follows it.
    const std::string reason = "room gone";
    std::string frame = {'\x88', static_cast<char>(2 + reason.size()), '\x0f', '\xa1'};
    frame += reason;
    asio::write(ws.next_layer(), asio::buffer(frame), ec);
    char answer[64];
    std::size_t got = 0;
    while (!ec && got < 8) got += ws.next_layer().read_some(asio::buffer(answer + got, sizeof answer - got), ec);
    ws.next_layer().set_option(asio::socket_base::linger(true, 0), ec);
    ws.next_layer().close(ec);  // a reset, not a FIN
  });
  asio::io_context ioc;
  auto client = WebSocketClient::create(ioc.get_executor());
  boost::system::error_code read_ec;
  bool finished = false;
  WebSocketClient::Target target = server.target();
  asio::co_spawn(ioc, [&]() -> Task {
    co_await async_connect(*client, target, asio::use_awaitable);
    auto [ec, message] = co_await async_read(*client, asio::as_tuple(asio::use_awaitable));
    read_ec = ec;
    finished = true;
  }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
  ioc.run_for(std::chrono::seconds(10));
  server.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(WebSocketClient::is_closed(read_ec)) << read_ec.message();
  EXPECT_EQ(client->close_code(), 4001);
  EXPECT_EQ(client->close_reason(), "room gone");
}

// One server frame as it goes on the wire (a server's frames carry no mask).
std::string raw_frame(bool fin, unsigned opcode, std::string_view payload) {
  std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    f += static_cast<char>(payload.size());
  } else if (payload.size() < 65536) {
    f += '\x7e';
    for (int shift : {8, 0}) f += static_cast<char>((payload.size() >> shift) & 0xff);
  } else {
    f += '\x7f';
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((std::uint64_t{payload.size()} >> shift) & 0xff);
  }
  f.append(payload);
  return f;
}

// Long text messages as a server may frame them, read whole or refused as the WebSocket rules say
// however long they are and wherever a frame or a stretch of the reading ends: text that is not
// UTF-8 (past the first megabytes, or cut between two frames) and a message past the size limit
// fail the read; a character cut between two frames and a message of exactly the limit arrive.
TEST(WebSocketClientLongText, LongMessagesArriveWholeOrAreRefusedWhereverTheyAreCut) {
  constexpr std::size_t kLong = (std::size_t{40} << 20) + 5;
  std::string text(kLong, 'a');
  for (std::size_t i = 0; i < kLong; i += 4093) text[i] = static_cast<char>('b' + i % 23);
  const std::string euro = "\xe2\x82\xac";
  std::string broken = text;
  broken[std::size_t{20} << 20] = '\xff';
  const std::size_t limit = std::size_t{9} << 20;
  struct Case {
    const char* name;
    std::vector<std::string> frames;  // text first, then continuations
    std::size_t limit;
    std::string expected;  // empty: the read fails
  } cases[] = {
      {"one frame", {text}, kLong, text},
      {"three frames", {text.substr(0, (std::size_t{9} << 20) + 1), text.substr((std::size_t{9} << 20) + 1, std::size_t{20} << 20),
                        text.substr((std::size_t{29} << 20) + 1)}, kLong, text},
      {"a character cut between frames", {text.substr(0, 100) + euro.substr(0, 2), euro.substr(2) + text.substr(100)},
       kLong + 3, text.substr(0, 100) + euro + text.substr(100)},
      {"exactly the limit", {text.substr(0, limit)}, limit, text.substr(0, limit)},
      {"one byte past the limit", {text.substr(0, limit + 1)}, limit, ""},
      {"not UTF-8 past the first megabytes", {broken}, kLong, ""},
      {"not UTF-8 across two frames", {text.substr(0, 100) + euro.substr(0, 2), "(" + text.substr(100)}, kLong + 3, ""},
  };
  // Read through a sieve, the same bytes come to it and are refused alike; what it kept (every
  // 4093rd byte here) is the message then.
  struct EveryNth final : MessageSieve {
    std::size_t seen = 0;
    bool engage() override { return true; }
    void take(std::string_view bytes, std::string& kept) override {
      for (const char b : bytes)
        if (seen++ % 4093 == 0) kept += b;
    }
    void finish(std::string& kept) override { kept += "|end"; }
  };
  // Followed as it is read whole: told each time what came so far, where it lies until its end or
  // until it is about to move (`moving`: then where it went), and told the message whole at its end.
  struct Follows final : MessageSieve {
    const char* data = nullptr;
    std::string seen;  // the bytes told so far (copied as they came, checked to stay)
    bool whole = false, moving_told = false, moved_untold = false, shrank = false, changed = false;
    bool engage() override { return false; }
    bool follow() override { return true; }
    void take(std::string_view, std::string&) override {}
    void finish(std::string&) override {}
    void came(std::string_view text, bool at_end) override {
      if (whole) return (void)(changed = true);  // nothing is told after its end
      moved_untold = moved_untold || (data && text.data() != data && !moving_told);
      moving_told = false;
      shrank = shrank || text.size() < seen.size();
      changed = changed || text.substr(0, seen.size()) != seen;
      data = text.data();
      seen.append(text.substr(std::min(seen.size(), text.size())));
      whole = at_end;
    }
    void moving() override { moving_told = true; }
  };
  for (const auto& c : cases) for (const int sieved : {0, 1, 2}) {
    SCOPED_TRACE(std::string(c.name) + (sieved == 1 ? ", through a sieve" : sieved == 2 ? ", followed" : ""));
    UpgradedServer server([&](websocket::stream<tcp::socket>& ws) {
      beast::error_code ec;
      for (std::size_t i = 0; i < c.frames.size() && !ec; ++i)
        asio::write(ws.next_layer(), asio::buffer(raw_frame(i + 1 == c.frames.size(), i == 0 ? 1 : 0, c.frames[i])), ec);
      // Until the client is done with it (it closes after a refusal; the test ends it otherwise).
      char rest[256];
      while (!ec) ws.next_layer().read_some(asio::buffer(rest), ec);
    });
    asio::io_context ioc;
    auto client = WebSocketClient::create(ioc.get_executor());
    client->read_message_max(c.limit);
    client->read_slack(64);
    std::optional<boost::system::error_code> read_ec;
    std::string got;
    auto sieve = std::make_shared<EveryNth>();
    auto follows = std::make_shared<Follows>();
    WebSocketClient::Target target = server.target();
    asio::co_spawn(ioc, [&]() -> Task {
      co_await async_connect(*client, target, asio::use_awaitable);
      if (sieved) {
        std::shared_ptr<MessageSieve> through = sieved == 1 ? std::shared_ptr<MessageSieve>(sieve) : follows;
        client->read_through(through, [&](boost::system::error_code ec, std::string message) {
          read_ec = ec;
          got = std::move(message);
          client->close_socket();
        });
        co_return;
      }
      auto [ec, message] = co_await async_read(*client, asio::as_tuple(asio::use_awaitable));
      read_ec = ec;
      got = std::move(message);
      client->close_socket();
    }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
    ioc.run_for(std::chrono::seconds(30));
    server.join();
    ASSERT_TRUE(read_ec.has_value());
    if (sieved == 2) {
      // Told it whole where it came so, else told that it goes (as before each move) once any of it
      // came; what it was told lies in the message as read, where it was last told (a short one's
      // moved at its end).
      EXPECT_FALSE(follows->moved_untold || follows->shrank || follows->changed);
      EXPECT_EQ(follows->whole, !c.expected.empty());
      EXPECT_TRUE(follows->whole || follows->moving_told || follows->seen.empty());
      if (follows->whole) {
        EXPECT_TRUE(follows->seen == got);
        EXPECT_EQ(follows->data == got.data(), !follows->moving_told);
        if (follows->moving_told) {
          EXPECT_LT(got.size(), std::size_t{64} << 10);
        }
      }
    }
    if (c.expected.empty()) {
      EXPECT_TRUE(*read_ec);
      EXPECT_TRUE(got.empty());
    } else if (sieved == 1) {
      EXPECT_FALSE(*read_ec) << read_ec->message();
      EXPECT_EQ(sieve->seen, c.expected.size());
      std::string every;
      for (std::size_t i = 0; i < c.expected.size(); i += 4093) every += c.expected[i];
      EXPECT_TRUE(got == every + "|end");
      EXPECT_GE(got.capacity(), got.size() + 64);
    } else {
      EXPECT_FALSE(*read_ec) << read_ec->message();
      EXPECT_TRUE(client->got_text());
      EXPECT_EQ(got.size(), c.expected.size());
      EXPECT_TRUE(got == c.expected);
      EXPECT_GE(got.capacity(), got.size() + 64);
    }
  }
}

// Text as a server frames and cuts it, checked for UTF-8 wherever its pieces end: over ws:// and
// wss://, against a server that answers the upgrade and writes its frames by hand, each piece on
// its own (the first, when so marked, with the 101 response). Valid text of any length, cut
// anywhere, fragmented around a ping, comes whole and as text; binary is never checked; text that
// is not UTF-8 fails the read with the refusal's own error and a close frame 1007 to the server,
// after the messages before it came.
class HandWrittenServer {
 public:
  struct Frame {
    unsigned opcode;
    std::string payload;
  };
  HandWrittenServer(const testpki::KeyCert* tls, std::vector<std::string> pieces, bool with_response)
      : pieces_(std::move(pieces)), with_response_(with_response) {
    if (tls) {
      ctx_.emplace(ssl::context::tls_server);
      ctx_->use_certificate_chain(asio::buffer(tls->cert_pem));
      ctx_->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
    }
    thread_ = std::thread([this] {
      beast::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      sock.set_option(tcp::no_delay(true), ec);
      if (ctx_) {
        beast::ssl_stream<tcp::socket> s(std::move(sock), *ctx_);
        s.handshake(ssl::stream_base::server, ec);
        if (!ec) serve(s);
        s.shutdown(ec);
      } else {
        serve(sock);
        sock.shutdown(tcp::socket::shutdown_send, ec);
        char rest[256];
        while (!ec) sock.read_some(asio::buffer(rest), ec);
      }
    });
  }
  ~HandWrittenServer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string port() const { return port_; }
  // The client's frames, unmasked, in order (complete once joined).
  const std::vector<Frame>& heard() const { return heard_; }

 private:
  template <class Stream>
  void serve(Stream& s) {
    beast::error_code ec;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::empty_body> req;
    beast::http::read(s, buffer, req, ec);
    if (ec) return;
    const std::string key(req[beast::http::field::sec_websocket_key]);
    const std::string magic = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), sha);
    unsigned char accept[64];
    const int len = EVP_EncodeBlock(accept, sha, sizeof sha);
    std::string out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                      std::string(reinterpret_cast<char*>(accept), len) + "\r\n\r\n";
    for (std::size_t i = 0; i < pieces_.size() && !ec; ++i) {
      if (i > 0 || !with_response_) {
        asio::write(s, asio::buffer(out), ec);
        out.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // so that each piece comes in a read of its own
      }
      out += pieces_[i];
    }
    if (!out.empty()) asio::write(s, asio::buffer(out), ec);
    // The client's frames until it ends the connection or sends a close frame, which ends it here
    // (not answered by a close frame of its own, so that the end is the same over TLS, where an
    // answer could cross the client's end of TLS).
    std::string in = beast::buffers_to_string(buffer.data());
    char chunk[4096];
    while (!ec) {
      for (;;) {
        if (in.size() < 6) break;
        const std::size_t n = static_cast<unsigned char>(in[1]) & 0x7f;
        if (n > 125 || in.size() < 6 + n) break;  // (the tests' frames from the client are short)
        Frame f{static_cast<unsigned char>(in[0]) & 0x0fu, in.substr(6, n)};
        for (std::size_t k = 0; k < n; ++k) f.payload[k] = static_cast<char>(f.payload[k] ^ in[2 + k % 4]);
        in.erase(0, 6 + n);
        heard_.push_back(std::move(f));
        if (heard_.back().opcode == 8) return;
      }
      const std::size_t got = s.read_some(asio::buffer(chunk), ec);
      in.append(chunk, got);
    }
  }

  asio::io_context ioc_;
  std::optional<ssl::context> ctx_;
  tcp::acceptor acceptor_{ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::string port_ = std::to_string(acceptor_.local_endpoint().port());
  std::vector<std::string> pieces_;
  bool with_response_;
  std::vector<Frame> heard_;
  std::thread thread_;
};

TEST(WebSocketClientText, TextIsCheckedWhereverItIsCutAndRefusedAsBeforeWhenNotUtf8) {
  // Every byte on its own: each character cut after every one of its bytes.
  const auto bytewise = [](std::string frame) {
    std::vector<std::string> pieces;
    for (const char b : frame) pieces.emplace_back(1, b);
    return pieces;
  };
  const auto cat = [](std::initializer_list<std::string> frames) {
    std::string all;
    for (const auto& f : frames) all += f;
    return all;
  };
  const std::string mixed = "a\xc3\xa9" "b\xe4\xb8\xad" "c\xf0\x9f\x98\x80" "d";  // 2-, 3- and 4-byte characters
  std::string wide;  // past 64 KiB: a 64-bit length
  while (wide.size() < 70'000) wide += "\xe6\x96\x87 word \xc3\xa9 ";
  std::string wide_broken = wide;
  wide_broken[wide.size() - 2] = '\xe6';  // a character cut by the message's end, far into it
  const std::string middle = std::string(300, 'm') + "\xd0\xb6";  // a 16-bit length
  struct Message {
    std::string bytes;
    bool text;
  };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool with_response;  // the first piece in the same write as the 101 response
    std::vector<Message> messages;
    bool refused;  // after the messages, the next read is refused
  } cases[] = {
      {"a character cut after each of its bytes", bytewise(raw_frame(true, 1, mixed)), false, {{mixed, true}}, false},
      {"headers cut after each byte, 16- and 64-bit lengths",
       [&] {
         auto p = bytewise(raw_frame(true, 1, middle).substr(0, 4));
         p.push_back(raw_frame(true, 1, middle).substr(4));
         for (auto& b : bytewise(raw_frame(true, 1, wide).substr(0, 10))) p.push_back(b);
         p.push_back(raw_frame(true, 1, wide).substr(10));
         return p;
       }(),
       false, {{middle, true}, {wide, true}}, false},
      {"three fragments around pings",
       {raw_frame(false, 1, "h\xc3"), raw_frame(true, 9, "p1"), raw_frame(false, 0, "\xa9llo \xe4\xb8"),
        raw_frame(true, 9, "p2") + raw_frame(true, 0, "\xad")},
       false, {{"h\xc3\xa9llo \xe4\xb8\xad", true}}, false},
      {"binary that is not UTF-8, between texts, in one write with the response",
       {cat({raw_frame(true, 1, "\xce\xb1"), raw_frame(true, 2, "\xff\xfe\xc0\x80\xed\xa0\x80"), raw_frame(true, 1, "\xce\xb2")})},
       true, {{"\xce\xb1", true}, {"\xff\xfe\xc0\x80\xed\xa0\x80", false}, {"\xce\xb2", true}}, false},
      {"a byte that is never UTF-8 in one frame", {raw_frame(true, 1, "ab\xff" "cd")}, false, {}, true},
      {"after a good message in the same write", {raw_frame(true, 1, "ok") + raw_frame(true, 1, "b\xc3\x28")}, true,
       {{"ok", true}}, true},
      {"a stray continuation byte as a fragmented message's last",
       {raw_frame(false, 1, "h\xc3\xa9"), raw_frame(true, 9, ""), raw_frame(true, 0, "llo\x80")}, false, {}, true},
      {"a character cut by a fragmented message's end",
       {raw_frame(false, 1, "h\xc3\xa9"), raw_frame(true, 0, "llo\xe4\xb8")}, false, {}, true},
      {"a character cut by an empty last fragment", {raw_frame(false, 1, "llo\xe4\xb8"), raw_frame(true, 0, "")}, false, {},
       true},
      {"an overlong form", bytewise(raw_frame(true, 1, "a\xc0\xaf")), false, {}, true},
      {"a surrogate", {raw_frame(true, 1, "a\xed\xa0\x80z")}, false, {}, true},
      {"past the last code point", {raw_frame(true, 1, "\xf4\x90\x80\x80")}, false, {}, true},
      {"cut far into a long frame", {raw_frame(true, 1, wide_broken)}, false, {}, true},
  };
  testpki::Pki pki("DNS:localhost,IP:127.0.0.1");
  for (const auto& c : cases) for (const bool tls : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (tls ? " (wss)" : " (ws)"));
    HandWrittenServer server(tls ? &pki.server : nullptr, c.pieces, c.with_response);
    asio::io_context ioc;
    std::shared_ptr<ssl::context> ctx = client_context(pki, tls);
    auto client = WebSocketClient::create(ioc.get_executor(), ctx);
    std::vector<Message> got;
    std::optional<boost::system::error_code> end;
    std::vector<WebSocketClient::Control> controls;
    client->control_callback([&](WebSocketClient::Control k, std::string_view) { controls.push_back(k); });
    WebSocketClient::Target target{"127.0.0.1", server.port(), "127.0.0.1:" + server.port(), "/", {}};
    asio::co_spawn(ioc, [&]() -> Task {
      auto [cec] = co_await async_connect(*client, target, asio::as_tuple(asio::use_awaitable));
      if (cec) { ADD_FAILURE() << cec.message(); co_return; }
      for (std::size_t i = 0; i < c.messages.size() + (c.refused ? 1 : 0); ++i) {
        auto [ec, message] = co_await async_read(*client, asio::as_tuple(asio::use_awaitable));
        if (ec) {
          end = ec;
          break;
        }
        got.push_back({std::move(message), client->got_text()});
      }
      client->close_socket();
    }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
    ioc.run_for(std::chrono::seconds(20));
    server.join();
    ASSERT_EQ(got.size(), c.messages.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].bytes == c.messages[i].bytes) << i;
      EXPECT_EQ(got[i].text, c.messages[i].text) << i;
    }
    const auto pongs = std::count_if(server.heard().begin(), server.heard().end(), [](const auto& f) { return f.opcode == 10; });
    EXPECT_EQ(pongs, std::count(controls.begin(), controls.end(), WebSocketClient::Control::Ping)) << "each ping answered";
    if (c.refused) {
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(*end, boost::beast::websocket::error::bad_frame_payload) << end->message();
      ASSERT_FALSE(server.heard().empty());
      EXPECT_EQ(server.heard().back().opcode, 8u);
      EXPECT_EQ(server.heard().back().payload, std::string("\x03\xef", 2)) << "closed with 1007";
    } else {
      EXPECT_FALSE(end.has_value()) << end->message();
      EXPECT_TRUE(server.heard().empty() || server.heard().back().opcode != 8);
    }
  }
}

// A stretch of a long message that its sieve does without goes unread on a plain socket (dropped
// by the kernel, never copied) and comes to the sieve as ever over TLS; either way the sieve keeps
// the same, the frames around it are followed as they were (pings between fragments answered, the
// next message whole), and text read after it is checked for UTF-8 as before. Where a read ends
// inside a character just as the stretch begins, that character is read first.
TEST(WebSocketClientText, AStretchASieveDoesWithoutGoesUnreadOnAPlainSocketOnly) {
  std::string text;  // ASCII with 2- and 3-byte characters, about 400 KB
  while (text.size() < 400'000) text += "word \xc3\xa9 \xe6\x96\x87 and more words, ";
  // Where a character begins, so that a piece may end inside it.
  const std::size_t wide_at = text.find("\xe6\x96\x87", 5000);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // the first message's frames as written, piece by piece
    std::size_t from, to;             // the stretch of it the sieve does without
    std::string message;              // that message whole
    bool refused;                     // its read is refused (text not UTF-8 after the stretch)
  };
  const std::string frame = raw_frame(true, 1, text);
  const std::size_t head = frame.size() - text.size();
  std::string long_text;  // about 6 MB of it
  while (long_text.size() < 6'000'000) long_text += text;
  std::string bad = text;
  bad[bad.size() - 2] = '\xff';  // (near its end: nothing comes after the refusal over TLS)
  const Case cases[] = {
      {"one frame, the stretch far into it", {frame}, 3000, 350'000, text, false},
      {"the stretch ending at a read's edge", {frame.substr(0, head + 300'000), frame.substr(head + 300'000)}, 2000, 300'000,
       text, false},
      {"a read ending inside a character where the stretch begins",
       {frame.substr(0, head + wide_at + 1), frame.substr(head + wide_at + 1)}, wide_at + 1, 390'000, text, false},
      {"fragments with a ping between them, the stretch across them",
       {raw_frame(false, 1, std::string_view(text).substr(0, 200'000)), raw_frame(true, 9, "p"),
        raw_frame(true, 0, std::string_view(text).substr(200'000))},
       5000, 395'000, text, false},
      {"text not UTF-8 after the stretch", {raw_frame(true, 1, bad)}, 3000, 350'000, "", true},
      {"a stretch of megabytes", {raw_frame(true, 1, long_text)}, 4000, long_text.size() - 4000, long_text, false},
  };
  // Keeps what it sees of the message, but the stretch.
  struct DoesWithout final : MessageSieve {
    std::size_t from = 0, to = 0, at = 0, unread = 0, largest_unread = 0;
    bool engage() override { return true; }
    void take(std::string_view bytes, std::string& kept) override {
      for (const char b : bytes) {
        if (at < from || at >= to) kept += b;
        ++at;
      }
    }
    void finish(std::string&) override {}
    std::size_t unneeded() const override { return at >= from && at < to ? to - at : 0; }
    void passed_over(std::size_t n) override {
      at += n;
      unread += n;
      largest_unread = std::max(largest_unread, n);
    }
  };
  testpki::Pki pki("DNS:localhost,IP:127.0.0.1");
  for (const auto& c : cases) for (const bool tls : {false, true}) {
    SCOPED_TRACE(std::string(c.name) + (tls ? " (wss)" : " (ws)"));
    std::vector<std::string> pieces = c.pieces;
    if (!c.refused) pieces.push_back(raw_frame(true, 1, "next \xc3\xa9"));
    HandWrittenServer server(tls ? &pki.server : nullptr, pieces, false);
    asio::io_context ioc;
    std::shared_ptr<ssl::context> ctx = client_context(pki, tls);
    auto client = WebSocketClient::create(ioc.get_executor(), ctx);
    int pings = 0;
    client->control_callback([&](WebSocketClient::Control k, std::string_view) { pings += k == WebSocketClient::Control::Ping; });
    auto sieve = std::make_shared<DoesWithout>();
    sieve->from = c.from;
    sieve->to = c.to;
    std::optional<boost::system::error_code> first_ec;
    std::string first, next;
    bool first_text = false;
    WebSocketClient::Target target{"127.0.0.1", server.port(), "127.0.0.1:" + server.port(), "/", {}};
    asio::co_spawn(ioc, [&]() -> Task {
      auto [cec] = co_await async_connect(*client, target, asio::as_tuple(asio::use_awaitable));
      if (cec) { ADD_FAILURE() << cec.message(); co_return; }
      auto done = std::make_shared<asio::steady_timer>(ioc, asio::steady_timer::time_point::max());
      client->read_through(sieve, [&, done](boost::system::error_code ec, std::string message) {
        first_ec = ec;
        first = std::move(message);
        first_text = client->got_text();
        done->cancel();
      });
      co_await done->async_wait(asio::as_tuple(asio::use_awaitable));
      if (!*first_ec) {
        auto [ec, message] = co_await async_read(*client, asio::as_tuple(asio::use_awaitable));
        EXPECT_FALSE(ec) << ec.message();
        next = std::move(message);
      }
      client->close_socket();
    }, [](std::exception_ptr e) { if (e) std::rethrow_exception(e); });
    ioc.run_for(std::chrono::seconds(20));
    server.join();
    ASSERT_TRUE(first_ec.has_value());
    if (c.refused) {
      EXPECT_EQ(*first_ec, boost::beast::websocket::error::bad_frame_payload) << first_ec->message();
      ASSERT_FALSE(server.heard().empty());
      EXPECT_EQ(server.heard().back().payload, std::string("\x03\xef", 2)) << "closed with 1007";
    } else {
      EXPECT_FALSE(*first_ec) << first_ec->message();
      EXPECT_TRUE(first_text);
      EXPECT_TRUE(first == c.message.substr(0, c.from) + c.message.substr(c.to));
      EXPECT_EQ(next, "next \xc3\xa9");
      EXPECT_EQ(pings, c.pieces.size() == 3 ? 1 : 0);
    }
    // Over TLS every byte is read; on the plain socket most of the stretch is not.
    if (tls) {
      EXPECT_EQ(sieve->unread, 0u);
    } else {
      EXPECT_GT(sieve->unread, (c.to - c.from) / 2);
      // A long stretch goes in reads of more than the room a read's bytes are copied into (256 KiB)
      // where the socket holds more: how many reads it takes follows the machine's load (a busy
      // one reads the stretch as it trickles in), the largest does not stay within that room.
      if (c.to - c.from > 4'000'000) {
        EXPECT_GT(sieve->largest_unread, std::size_t{256} << 10);
      }
    }
  }
}

TEST(WebSocketClientTls, ACertificateForAnotherNameIsRefused) {
  testpki::Pki pki("DNS:other.example");
  ScriptServer server(&pki.server);
  asio::io_context ioc;
  auto ws = WebSocketClient::create(ioc.get_executor(), client_context(pki, true));
  std::optional<boost::system::error_code> result;
  ws->connect({"localhost", server.port(), "localhost:" + server.port(), "/", {}},
              [&](boost::system::error_code ec) { result = ec; });
  ioc.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(result->message().find("certificate verify failed"), std::string::npos) << result->message();
  EXPECT_EQ(server.probe(), "") << "no upgrade went out";
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
