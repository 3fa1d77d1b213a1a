#include "protocol/mux.hpp"

#include "vek/wire/frame_records.hpp"

#include <future>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "net/send_queue.hpp"
#include "net/service_thread.hpp"
#include "net/websocket_connect.hpp"
#include "protocol/http.hpp"

namespace veknative::protocol {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;

// ---- runtime ----

// The socket work of every run of one client on one service thread, joined with the runtime.
struct MuxRuntime::Impl {
  net::ServiceThread thread{"vek-protocol-io"};
  asio::io_context& ioc = thread.context();
};

MuxRuntime::MuxRuntime() : impl_(std::make_unique<Impl>()) {}

MuxRuntime::~MuxRuntime() { impl_->thread.stop(); }

// ---- socket ----

namespace {

using net::detail::client_tls_context;
using net::detail::PlainWebSocket;
using net::detail::TlsWebSocket;

template <class Ws>
class BeastMuxSocket : public MuxSocket, public std::enable_shared_from_this<BeastMuxSocket<Ws>> {
  static constexpr bool kTls = std::is_same_v<Ws, TlsWebSocket>;
  using std::enable_shared_from_this<BeastMuxSocket<Ws>>::shared_from_this;

 public:
  explicit BeastMuxSocket(asio::io_context& ioc)
    requires(!kTls)
      : ioc_(ioc), ws_(ioc) {}
  BeastMuxSocket(asio::io_context& ioc, std::shared_ptr<ssl::context> tls)
    requires(kTls)
      : ioc_(ioc), tls_(std::move(tls)), ws_(ioc, *tls_) {}

  // Resolves, connects and performs the handshake on the runtime's thread; polls `abort` while it
  // waits, and abandons the attempt (closing the socket) once it returns true.
  Status open(const std::string& host, const std::string& port, const std::string& host_header,
              const std::string& target, const std::string& cookie, const std::string& traceparent,
              const std::function<bool()>& abort) {
    ws_.read_message_max(std::size_t{1} << 30);
    net::detail::WebSocketTarget t{host, port, host_header, target, {{"Cookie", cookie}}};
    if (!traceparent.empty()) t.headers.emplace_back("traceparent", traceparent);
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto result = done->get_future();
    auto self = shared_from_this();
    auto resolver = std::make_shared<tcp::resolver>(ioc_);
    asio::post(ioc_, [self, resolver, done, t = std::move(t)]() mutable {
      net::detail::start_websocket_connect(self->ws_, *resolver, std::move(t),
                                           [self, resolver, done](beast::error_code ec) { done->set_value(ec); });
    });
    bool abandoned = false;
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (!abandoned && abort && abort()) {
        abandoned = true;
        asio::post(ioc_, [self, resolver] {
          resolver->cancel();
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
      }
    }
    beast::error_code ec = result.get();
    if (ec) return err(ec.message());
    return {};
  }

  void start(std::function<void()> waker) {
    auto [tx, rx] = make_channel<SocketMessage>();
    inbox_tx_ = std::move(tx);
    inbox_ = std::move(rx);
    inbox_.set_waker(std::move(waker));
    asio::post(ioc_, [self = shared_from_this()] { self->read_next(); });
  }

  void send(const json& frame) override {
    std::string text = frame.dump(-1, ' ', false, json::error_handler_t::replace);
    if (out_.push(std::move(text)) != net::SendQueue::Push::Queued) return;
    asio::post(ioc_, [self = shared_from_this()] {
      if (!self->writing_) self->write_next();
    });
  }

  std::optional<SocketMessage> try_next() override { return inbox_.try_recv(); }
  bool has_message() const override { return inbox_.has_value(); }

  void shutdown() override {
    std::promise<void> done;
    auto fut = done.get_future();
    asio::post(ioc_, [self = shared_from_this(), &done] {
      self->stopping_ = true;
      self->out_.end();
      beast::error_code ec;
      auto& sock = beast::get_lowest_layer(self->ws_).socket();
      sock.shutdown(tcp::socket::shutdown_both, ec);
      sock.close(ec);
      done.set_value();
    });
    fut.wait();
    inbox_tx_.reset();
  }

 private:
  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (stopping_) return;
    if (ec) {
      SocketMessage m;
      if (ec == websocket::error::closed) {
        m.kind = SocketMessage::Kind::Close;
        m.text = std::string(ws_.reason().reason.c_str());
      } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
        m.kind = SocketMessage::Kind::End;
      } else {
        m.kind = SocketMessage::Kind::Error;
        m.text = ec.message();
      }
      inbox_tx_.send(std::move(m));
      return;
    }
    SocketMessage m;
    if (ws_.got_text()) {
      m.kind = SocketMessage::Kind::Text;
      // With room after the text, the frame decoder reads it where it lies.
      m.text.reserve(buffer_.size() + vek::wire::kFrameTextSlack);
      m.text.resize(buffer_.size());
      asio::buffer_copy(asio::buffer(m.text.data(), m.text.size()), buffer_.data());
    } else {
      m.kind = SocketMessage::Kind::Other;
    }
    buffer_.consume(buffer_.size());
    inbox_tx_.send(std::move(m));
    read_next();
  }

  // Runs on the runtime's thread: one write at a time, in queue order.
  void write_next() {
    auto next = out_.pop();
    if (!next) {
      writing_ = false;
      return;
    }
    writing_ = true;
    in_flight_ = std::move(next->data);
    ws_.text(true);
    ws_.async_write(asio::buffer(in_flight_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->out_.ended()) return;
      if (ec) {
        // The writer ends on a failed write; the reading side then ends the run.
        self->out_.end();
        self->writing_ = false;
        return;
      }
      self->write_next();
    });
  }

  asio::io_context& ioc_;
  std::shared_ptr<ssl::context> tls_;  // TLS only; outlives the stream
  Ws ws_;
  beast::flat_buffer buffer_;
  // The frames any thread queues; unbounded, since the client's own commands must not be lost. The
  // accepted sessions' writers drain the same queue type.
  net::SendQueue out_;
  std::string in_flight_;  // the frame being written
  bool writing_ = false;   // the runtime's thread only
  bool stopping_ = false;
  Sender<SocketMessage> inbox_tx_;
  Receiver<SocketMessage> inbox_;
};

}  // namespace

Result<std::shared_ptr<MuxSocket>, Error> MuxSocket::connect(MuxRuntime& runtime, const std::string& url,
                                                             const std::string& cookie,
                                                             const std::string& traceparent,
                                                             std::function<void()> waker,
                                                             std::function<bool()> abort) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return err(Error(fmt::format("URL error: {}", parsed.error().message())));
  const bool tls = parsed->scheme() == "wss";
  if (parsed->scheme() != "ws" && !tls)
    return err(Error(fmt::format("URL error: unsupported WebSocket scheme {}", std::string(parsed->scheme()))));
  if (!valid_header_value(cookie)) return err(Error("encode Cookie header"));
  if (!valid_header_value(traceparent)) return err(Error("encode traceparent header"));
  std::string host(parsed->host_address());  // an IPv6 literal without its brackets
  std::string port = parsed->has_port() ? std::string(parsed->port()) : std::string(tls ? "443" : "80");
  std::string host_header(parsed->encoded_host_and_port());
  std::string target(parsed->encoded_path());
  if (target.empty()) target = "/";
  auto finish = [&](auto sock) -> Result<std::shared_ptr<MuxSocket>, Error> {
    auto st = sock->open(host, port, host_header, target, cookie, traceparent, abort);
    if (!st) return err(Error(fmt::format("connect {}", url), {st.error()}));
    sock->start(std::move(waker));
    return std::shared_ptr<MuxSocket>(std::move(sock));
  };
  if (tls) {
    std::shared_ptr<ssl::context> ctx;
    try {
      ctx = client_tls_context();
    } catch (const std::exception& e) {
      return err(Error(fmt::format("connect {}", url), {std::string(e.what())}));
    }
    return finish(std::make_shared<BeastMuxSocket<TlsWebSocket>>(runtime.impl().ioc, std::move(ctx)));
  }
  return finish(std::make_shared<BeastMuxSocket<PlainWebSocket>>(runtime.impl().ioc));
}

}  // namespace veknative::protocol
