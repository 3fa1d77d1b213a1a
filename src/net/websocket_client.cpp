// The one unit that compiles the outgoing WebSocket's stream operations: each stream type once,
// with the erased completion types of websocket_client.hpp.
#include "net/websocket_client.hpp"

#include <boost/asio/post.hpp>

#include "net/websocket_connect.hpp"

namespace veknative::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

template <class Ws>
class BeastWebSocketClient final : public WebSocketClient,
                                   public std::enable_shared_from_this<BeastWebSocketClient<Ws>> {
  static constexpr bool kTls = std::is_same_v<Ws, detail::TlsWebSocket>;
  using std::enable_shared_from_this<BeastWebSocketClient<Ws>>::shared_from_this;

 public:
  explicit BeastWebSocketClient(const asio::any_io_executor& ex)
    requires(!kTls)
      : ex_(ex), resolver_(ex), ws_(ex) {}
  BeastWebSocketClient(const asio::any_io_executor& ex, std::shared_ptr<asio::ssl::context> tls)
    requires(kTls)
      : ex_(ex), tls_(std::move(tls)), resolver_(ex), ws_(ex, *tls_) {}

  asio::any_io_executor executor() const override { return ex_; }

  void read_message_max(std::size_t bytes) override { ws_.read_message_max(bytes); }
  void write_buffer_bytes(std::size_t bytes) override { ws_.write_buffer_bytes(bytes); }
  void read_slack(std::size_t bytes) override { slack_ = bytes; }
  void control_callback(ControlCallback cb) override {
    if (!cb) {
      ws_.control_callback();
      return;
    }
    ws_.control_callback([cb = std::move(cb)](websocket::frame_type kind, beast::string_view payload) {
      Control c = kind == websocket::frame_type::ping   ? Control::Ping
                  : kind == websocket::frame_type::pong ? Control::Pong
                                                        : Control::Close;
      cb(c, std::string_view(payload.data(), payload.size()));
    });
  }

  void connect(Target t, Done done) override {
    // Started from the executor, so that even an early failure completes outside this call.
    asio::post(ws_.get_executor(), [self = shared_from_this(), t = std::move(t), done = std::move(done)]() mutable {
      detail::start_websocket_connect(self->ws_, self->resolver_, std::move(t),
                                      [self, done = std::move(done)](beast::error_code ec) { done(ec); });
    });
  }

  void read(ReadDone done) override {
    ws_.async_read(buffer_, [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) {
      std::string message;
      if (!ec) {
        message.reserve(self->buffer_.size() + self->slack_);
        message.resize(self->buffer_.size());
        asio::buffer_copy(asio::buffer(message.data(), message.size()), self->buffer_.data());
      }
      self->buffer_.consume(self->buffer_.size());
      done(ec, std::move(message));
    });
  }

  bool got_text() const override { return ws_.got_text(); }

  void write(std::string_view data, bool text, Done done) override {
    ws_.text(text);
    ws_.async_write(asio::buffer(data.data(), data.size()),
                    [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) { done(ec); });
  }

  void close(std::uint16_t code, std::string reason, Done done) override {
    websocket::close_reason cr(static_cast<websocket::close_code>(code), beast::string_view(reason.data(), reason.size()));
    ws_.async_close(cr, [self = shared_from_this(), done = std::move(done)](beast::error_code ec) { done(ec); });
  }

  std::uint16_t close_code() const override { return static_cast<std::uint16_t>(ws_.reason().code); }
  std::string close_reason() const override {
    const auto& r = ws_.reason().reason;
    return std::string(r.data(), r.size());
  }

  void cancel() override { beast::get_lowest_layer(ws_).cancel(); }

  void close_socket() override {
    resolver_.cancel();
    beast::error_code ignored;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<asio::ssl::context> tls_;  // TLS only; outlives the stream
  tcp::resolver resolver_;
  Ws ws_;
  beast::flat_buffer buffer_;
  std::size_t slack_ = 0;
};

}  // namespace

std::shared_ptr<WebSocketClient> WebSocketClient::create(const asio::any_io_executor& ex,
                                                         std::shared_ptr<asio::ssl::context> tls) {
  if (tls) return std::make_shared<BeastWebSocketClient<detail::TlsWebSocket>>(ex, std::move(tls));
  return std::make_shared<BeastWebSocketClient<detail::PlainWebSocket>>(ex);
}

std::shared_ptr<asio::ssl::context> WebSocketClient::tls_context(const std::string& ca_file) {
  return detail::client_tls_context(ca_file);
}

bool WebSocketClient::is_closed(const boost::system::error_code& ec) { return ec == websocket::error::closed; }

bool WebSocketClient::is_end(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

}  // namespace veknative::net
