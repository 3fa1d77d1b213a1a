// One outgoing WebSocket, plain or TLS, behind a small erased interface: the stream operations are
// compiled once (websocket_client.cpp) instead of in every unit that speaks to a server. Every call
// runs on the socket's executor; each completion runs once, on that executor, never inside the call.
// The free `async_*` functions wrap the calls for completion tokens (`use_awaitable` and friends);
// cancelling one of them cancels the socket's pending operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/system/error_code.hpp>

namespace boost::asio::ssl {
class context;
}

namespace veknative::net {

// Takes a message's bytes as they are read and keeps what it chooses of them (say, leaving out
// what the reader holds already): the message read is then what it kept.
class MessageSieve {
 public:
  virtual ~MessageSieve() = default;
  // Whether it takes the message whose first bytes came (asked then, not when the read began): if
  // not, the message is read whole as without it.
  virtual bool engage() = 0;
  // The message's next bytes: what is kept of it so far is `kept`.
  virtual void take(std::string_view bytes, std::string& kept) = 0;
  // The message ended.
  virtual void finish(std::string& kept) = 0;
  // How many of the message's next bytes it does without, asked after each `take`: on a plain
  // connection the socket lets up to that many of them go unread (in the kernel, never copied),
  // within the frame in hand, and tells how many; else they come to `take` as ever.
  virtual std::size_t unneeded() const { return 0; }
  virtual void passed_over(std::size_t n) { (void)n; }
  // Asked where it does not take the message: whether it follows the message as it is read whole,
  // told after each read what came of it (`came`: the message so far, which stays where it lies
  // until its end, `whole` then, or `moving`), and `moving` before that text moves (`came` then
  // tells where to, as ever) or goes before its end.
  virtual bool follow() { return false; }
  virtual void came(std::string_view text, bool whole) {
    (void)text;
    (void)whole;
  }
  virtual void moving() {}
};

class WebSocketClient {
 public:
  using Done = std::function<void(boost::system::error_code)>;
  using ReadDone = std::function<void(boost::system::error_code, std::string)>;
  enum class Control { Ping, Pong, Close };
  using ControlCallback = std::function<void(Control, std::string_view payload)>;

  struct Target {
    std::string host;  // name or address, IPv6 without brackets
    std::string port;
    std::string host_header;  // the upgrade's Host
    std::string target;       // path and query
    // Set on the upgrade request in order, each replacing an earlier value of its name.
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // A socket for ws:// (no `tls`) or wss:// (`tls` verifies the peer; it is kept alive here).
  static std::shared_ptr<WebSocketClient> create(const boost::asio::any_io_executor& ex,
                                                 std::shared_ptr<boost::asio::ssl::context> tls = {});
  // A client TLS context checking the peer against the system's store, or only against `ca_file`
  // when one is given. Throws boost::system::system_error on a bad file.
  static std::shared_ptr<boost::asio::ssl::context> tls_context(const std::string& ca_file = {});
  virtual ~WebSocketClient() = default;

  virtual boost::asio::any_io_executor executor() const = 0;

  // Options; set them before `connect`.
  virtual void read_message_max(std::size_t bytes) = 0;
  virtual void write_buffer_bytes(std::size_t bytes) = 0;
  // Room reserved past each message read, for decoders that read in place.
  virtual void read_slack(std::size_t bytes) = 0;
  // Called for each ping, pong and close frame read; the socket answers pings itself.
  virtual void control_callback(ControlCallback cb) = 0;
  // A limit on the peer's silence: once nothing came for half of it the socket pings the peer,
  // and when nothing comes for the other half either (a frame that stopped arriving, a peer that
  // does not answer) the read ends with an error of `over_limit`; the upgrade may take as
  // long. 0 (the default): no limit. A message once begun must also come on: bytes that trickle
  // in keep the silence away, so each stretch of the limit inside a message must bring at least
  // kLeastMessageProgress bytes of it (or its end), else the read ends so too (`Limit::Trickle`).
  virtual void stall_timeout(std::chrono::milliseconds limit) = 0;
  static constexpr std::size_t kLeastMessageProgress = std::size_t{64} << 10;

  // Resolves, connects (TLS with SNI and the peer's name checked for wss) and upgrades with the
  // target's headers. The caller bounds the wait: `close_socket` ends the step with an error.
  virtual void connect(Target target, Done done) = 0;

  // Reads one whole message; `got_text` then tells its kind.
  void read(ReadDone done) { read_through(nullptr, std::move(done)); }
  // The same with the message's bytes going through `sieve` (none: kept whole) as they come.
  virtual void read_through(std::shared_ptr<MessageSieve> sieve, ReadDone done) = 0;
  virtual bool got_text() const = 0;
  // Writes one message; `data` stays alive until `done`.
  virtual void write(std::string_view data, bool text, Done done) = 0;
  // Sends a close frame and waits for the peer's; `code` 1000 is a normal close, 0 a frame
  // without payload.
  virtual void close(std::uint16_t code, std::string reason, Done done) = 0;
  // The peer's close reason and code (0 when its frame carried none), once a read ended with
  // `is_closed`.
  virtual std::string close_reason() const = 0;
  virtual std::uint16_t close_code() const = 0;
  // The status of the upgrade's response, once one was read (a refused upgrade tells it); else 0.
  virtual unsigned upgrade_status() const = 0;

  // Cancels the pending operations; they end with an error.
  virtual void cancel() = 0;
  // Stops the resolver and shuts the socket down and closes it.
  virtual void close_socket() = 0;

  // The peer closed the WebSocket with a close frame.
  static bool is_closed(const boost::system::error_code& ec);
  // The connection ended without a close frame (end of stream, a TLS stream cut short).
  static bool is_end(const boost::system::error_code& ec);
  // The peer closed the connection without a close frame and without cutting TLS short.
  static bool is_eof(const boost::system::error_code& ec);
  // Which limit set here the peer went past, if the error says it did: a message longer than
  // `read_message_max`, silence longer than `stall_timeout`, or a message that came on slower
  // than it allows.
  enum class Limit { None, Length, Silence, Trickle };
  static Limit over_limit(const boost::system::error_code& ec);
  // The layer an error came from, for messages that name it.
  enum class ErrorKind { UpgradeDeclined, Closed, Tls, WebSocket, Http, Io };
  static ErrorKind error_kind(const boost::system::error_code& ec);
};

namespace websocket_client_detail {

// Hands the erased call a copyable callback owning the token's handler, with the handler's
// cancellation reaching the socket.
template <class Handler>
auto share_handler(WebSocketClient& ws, Handler handler) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected()) slot.assign([&ws](boost::asio::cancellation_type) { ws.cancel(); });
  return std::make_shared<Handler>(std::move(handler));
}

template <class Handler>
void clear_slot(Handler& handler) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected()) slot.clear();
}

}  // namespace websocket_client_detail

template <class Token>
auto async_connect(WebSocketClient& ws, WebSocketClient::Target target, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [&ws](auto handler, WebSocketClient::Target t) {
        auto h = websocket_client_detail::share_handler(ws, std::move(handler));
        ws.connect(std::move(t), [h](boost::system::error_code ec) {
          websocket_client_detail::clear_slot(*h);
          std::move (*h)(ec);
        });
      },
      token, std::move(target));
}

template <class Token>
auto async_read(WebSocketClient& ws, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code, std::string)>(
      [&ws](auto handler) {
        auto h = websocket_client_detail::share_handler(ws, std::move(handler));
        ws.read([h](boost::system::error_code ec, std::string message) {
          websocket_client_detail::clear_slot(*h);
          std::move (*h)(ec, std::move(message));
        });
      },
      token);
}

template <class Token>
auto async_write(WebSocketClient& ws, std::string_view data, bool text, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [&ws, data, text](auto handler) {
        auto h = websocket_client_detail::share_handler(ws, std::move(handler));
        ws.write(data, text, [h](boost::system::error_code ec) {
          websocket_client_detail::clear_slot(*h);
          std::move (*h)(ec);
        });
      },
      token);
}

template <class Token>
auto async_close(WebSocketClient& ws, std::uint16_t code, std::string reason, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
      [&ws, code](auto handler, std::string r) {
        auto h = websocket_client_detail::share_handler(ws, std::move(handler));
        ws.close(code, std::move(r), [h](boost::system::error_code ec) {
          websocket_client_detail::clear_slot(*h);
          std::move (*h)(ec);
        });
      },
      token, std::move(reason));
}

}  // namespace veknative::net
