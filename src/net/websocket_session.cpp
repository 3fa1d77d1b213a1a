#include <atomic>
#include <deque>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/websocket_run.hpp"

namespace veknative::net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;

namespace {

class Session final : public WebSocketSession, public std::enable_shared_from_this<Session> {
 public:
  Session(beast::tcp_stream stream, WebSocketHandlers handlers, std::string peer, std::shared_ptr<SendGate> gate)
      : ws_(std::move(stream)),
        executor_(ws_.get_executor()),
        wake_(executor_),
        options_(handlers.options),
        handlers_(std::move(handlers)),
        peer_(std::move(peer)),
        gate_(std::move(gate)) {}

  bool send_text(std::string message) override { return enqueue(std::move(message), false); }
  bool send_binary(std::string message) override { return enqueue(std::move(message), true); }
  void close(std::uint16_t code, std::string reason) override {
    {
      std::lock_guard lock(mutex_);
      if (ended_ || close_request_) return;
      close_request_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    }
    poke();
  }
  const std::string& peer_address() const override { return peer_; }
  std::size_t dropped() const override { return dropped_.load(); }

  // Tears the connection down (the listener's stop, a peer that lets the queue overflow).
  void cut() {
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    sock.close(ec);
  }

  asio::awaitable<void> run(http::request<http::string_body> request) {
    auto self = shared_from_this();
    const auto& o = options_;
    websocket::stream_base::timeout t;
    t.handshake_timeout = o.handshake_timeout;
    t.idle_timeout = o.idle_timeout;
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.read_message_max(o.max_message_size);
    beast::error_code ec;
    co_await ws_.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (handlers_.on_open) handlers_.on_open(self);
    asio::co_spawn(executor_, writer(self), asio::detached);

    beast::flat_buffer buffer;
    WebSocketEnd end;
    for (;;) {
      co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == websocket::error::closed) {
          end.code = ws_.reason().code;
          end.reason = std::string(ws_.reason().reason.c_str());
        } else if (ec == websocket::error::message_too_big) {
          end.code = 1009;
        }
        break;
      }
      if (handlers_.on_message) handlers_.on_message(*this, beast::buffers_to_string(buffer.data()), ws_.got_binary());
      buffer.consume(buffer.size());
    }
    {
      std::lock_guard lock(mutex_);
      if (overflowed_) end = WebSocketEnd{1008, "send queue overflow"};
      ended_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    }
    wake_.cancel();
    if (handlers_.on_close) handlers_.on_close(*this, end);
    handlers_ = {};  // breaks cycles through handlers that hold the session
  }

 private:
  struct Outgoing {
    std::string data;
    bool binary = false;
  };

  bool enqueue(std::string message, bool binary) {
    bool cut_now = false;
    {
      std::lock_guard lock(mutex_);
      if (ended_ || close_request_ || overflowed_) return false;
      const auto& o = options_;
      if (queue_.size() >= o.max_queue_messages || queued_bytes_ + message.size() > o.max_queue_bytes) {
        if (o.overflow == OverflowPolicy::DropNewest) {
          ++dropped_;
          return false;
        }
        overflowed_ = true;
        cut_now = true;
      } else {
        queued_bytes_ += message.size();
        queue_.push_back(Outgoing{std::move(message), binary});
      }
    }
    if (cut_now) {
      // The peer is not reading: a close frame would wait behind the queue, so the connection goes.
      post([](Session& s) { s.cut(); });
      return false;
    }
    poke();
    return true;
  }

  void poke() {
    post([](Session& s) { s.wake_.cancel(); });
  }

  template <class F>
  void post(F f) {
    std::lock_guard lock(gate_->mutex);
    if (!gate_->open) return;
    asio::post(executor_, [self = shared_from_this(), f] { f(*self); });
  }

  static asio::awaitable<void> writer(std::shared_ptr<Session> self) {
    Session& s = *self;
    beast::error_code ec;
    for (;;) {
      std::optional<Outgoing> next;
      std::optional<websocket::close_reason> close;
      {
        std::lock_guard lock(s.mutex_);
        if (s.ended_) co_return;
        if (!s.queue_.empty()) {
          next = std::move(s.queue_.front());
          s.queue_.pop_front();
          s.queued_bytes_ -= next->data.size();
        } else if (s.close_request_) {
          close = s.close_request_;
        }
      }
      if (next) {
        s.ws_.binary(next->binary);
        co_await s.ws_.async_write(asio::buffer(next->data), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        continue;
      }
      if (close) {
        co_await s.ws_.async_close(*close, asio::redirect_error(asio::use_awaitable, ec));
        co_return;
      }
      s.wake_.expires_at(asio::steady_timer::time_point::max());
      co_await s.wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::any_io_executor executor_;
  asio::steady_timer wake_;
  const WebSocketOptions options_;
  WebSocketHandlers handlers_;
  std::string peer_;
  std::shared_ptr<SendGate> gate_;

  mutable std::mutex mutex_;  // guards the queue and the flags below
  std::deque<Outgoing> queue_;
  std::size_t queued_bytes_ = 0;
  std::optional<websocket::close_reason> close_request_;
  bool ended_ = false;
  bool overflowed_ = false;
  std::atomic<std::size_t> dropped_{0};
};

}  // namespace

asio::awaitable<void> run_websocket(beast::tcp_stream stream, http::request<http::string_body> request,
                                    WebSocketHandlers handlers, std::string peer, std::shared_ptr<SendGate> gate,
                                    std::function<void(std::function<void()>)> set_closer) {
  auto session = std::make_shared<Session>(std::move(stream), std::move(handlers), std::move(peer), std::move(gate));
  set_closer([weak = std::weak_ptr<Session>(session)] {
    if (auto s = weak.lock()) s->cut();
  });
  co_await session->run(std::move(request));
}

}  // namespace veknative::net::detail
