// The room socket on its own service thread: connect within one time-out, then read text frames
// and write answers until the room closes or the handle lets go.
#include "collab/guest_client/guest_client_room.hpp"

#include <deque>
#include <future>

#include <boost/asio/steady_timer.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "net/service_thread.hpp"
#include "net/websocket_client.hpp"

namespace veknative::collab {

namespace asio = boost::asio;
using net::WebSocketClient;
using error_code = boost::system::error_code;

namespace {

using Events = base::Sender<RoomSocketEvent>;

RoomSocketEvent closed(std::optional<std::string> reason) {
  return RoomSocketEvent{RoomSocketEvent::Kind::Closed, {}, std::move(reason)};
}

// Errors as the room's notice shows them: the layer, then its detail.
std::string error_text(const error_code& ec, unsigned http_status = 0) {
  switch (WebSocketClient::error_kind(ec)) {
    case WebSocketClient::ErrorKind::UpgradeDeclined:
      if (http_status != 0) return "HTTP error: " + std::to_string(http_status);
      return "WebSocket protocol error: " + ec.message();
    case WebSocketClient::ErrorKind::Closed: return "Connection closed normally";
    case WebSocketClient::ErrorKind::Tls: return "TLS error: " + ec.message();
    case WebSocketClient::ErrorKind::WebSocket: return "WebSocket protocol error: " + ec.message();
    case WebSocketClient::ErrorKind::Http: return "HTTP format error: " + ec.message();
    case WebSocketClient::ErrorKind::Io: break;
  }
  return "IO error: " + ec.message();
}

bool cookie_ok(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
  return true;
}

class RoomSocket : public std::enable_shared_from_this<RoomSocket> {
 public:
  RoomSocket(std::shared_ptr<WebSocketClient> ws, Events events, std::chrono::milliseconds timeout)
      : ws_(std::move(ws)), timer_(ws_->executor()), events_(std::move(events)), timeout_(timeout) {}

  void connect(WebSocketClient::Target target) {
    auto self = shared_from_this();
    timer_.expires_after(timeout_);
    timer_.async_wait([self](error_code ec) {
      if (ec || self->state_ != State::Connecting) return;
      self->timed_out_ = true;
      self->ws_->close_socket();
    });
    ws_->connect(std::move(target), [self](error_code ec) {
      self->timer_.cancel();
      if (self->state_ != State::Connecting) return;
      // The outcome counts before the time-out: a handshake done as the timer fell is a success.
      if (ec) {
        self->state_ = State::Ended;
        self->events_.send(closed(self->timed_out_ ? std::string("room socket timed out")
                                                   : error_text(ec, self->ws_->upgrade_status())));
        self->events_.reset();
        return;
      }
      self->state_ = State::Open;
      self->events_.send(RoomSocketEvent{RoomSocketEvent::Kind::Connected, {}, {}});
      self->read();
      self->flush();
    });
  }

  void answer(RoomAnswer a) {
    if (state_ == State::Ended || state_ == State::Closing) return;
    pending_.push_back(room_answer_frame(a));
    flush();
  }

  void stop(std::function<void()> done) {
    if (state_ != State::Open) {
      // Connecting: the attempt is dropped at once; ended: nothing to do.
      state_ = State::Ended;
      ws_->close_socket();
      events_.reset();
      return done();
    }
    state_ = State::Closing;
    events_.reset();
    auto self = shared_from_this();
    auto send_close = [self, done] {
      // One Close frame without payload; the room's answering Close is not waited for.
      self->ws_->close(0, {}, [self, done](error_code) { done(); });
      // The frame is out once the write half has run; the socket is closed after a short grace.
      self->timer_.expires_after(std::chrono::milliseconds(300));
      self->timer_.async_wait([self, done](error_code) { self->ws_->close_socket(); });
    };
    if (writing_) {
      after_write_ = send_close;
    } else {
      send_close();
    }
  }

 private:
  enum class State { Connecting, Open, Closing, Ended };

  void read() {
    auto self = shared_from_this();
    ws_->read([self](error_code ec, std::string message) {
      if (self->state_ != State::Open) return;
      if (ec) {
        self->state_ = State::Ended;
        std::optional<std::string> reason;
        if (WebSocketClient::is_closed(ec)) {
          if (self->ws_->close_code() != 0) reason = self->ws_->close_reason();
        } else if (!WebSocketClient::is_eof(ec)) {
          reason = error_text(ec);
        }
        self->events_.send(closed(std::move(reason)));
        self->events_.reset();
        self->ws_->close_socket();
        return;
      }
      if (self->ws_->got_text())
        self->events_.send(RoomSocketEvent{RoomSocketEvent::Kind::Text, std::move(message), {}});
      self->read();
    });
  }

  void flush() {
    if (writing_ || state_ != State::Open || pending_.empty()) return;
    writing_ = true;
    auto frame = std::make_shared<std::string>(std::move(pending_.front()));
    pending_.pop_front();
    auto self = shared_from_this();
    ws_->write(*frame, true, [self, frame](error_code) {
      // A failed write loses the answer; the read side reports what ended the socket.
      self->writing_ = false;
      if (auto next = std::exchange(self->after_write_, nullptr)) return next();
      self->flush();
    });
  }

  std::shared_ptr<WebSocketClient> ws_;
  asio::steady_timer timer_;
  Events events_;
  std::chrono::milliseconds timeout_;
  std::deque<std::string> pending_;
  bool writing_ = false;
  bool timed_out_ = false;
  std::function<void()> after_write_;
  State state_ = State::Connecting;
};

}  // namespace

std::string room_answer_frame(const RoomAnswer& answer) {
  return nlohmann::json{{"type", "answer"}, {"id", answer.id}, {"selected", answer.selected}}.dump();
}

// Destroyed in reverse order: the thread (its pending handlers with it), the socket, the receiver.
struct GuestRoomHandle::Impl {
  std::shared_ptr<base::Receiver<RoomSocketEvent>> events;
  std::shared_ptr<RoomSocket> socket;  // used on the thread only
  net::ServiceThread thread{"vek-collab-guest"};
};

GuestRoomHandle::GuestRoomHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<GuestRoomHandle>> GuestRoomHandle::start(const JoinedRoom& room, GuestRoomOptions options) {
  auto [tx, rx] = base::make_channel<RoomSocketEvent>();
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>();
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  }
  impl->events = std::make_shared<base::Receiver<RoomSocketEvent>>(std::move(rx));
  Impl* raw = impl.get();
  raw->thread.post([raw, tx = std::move(tx), url = room_socket_url(room.link.room_base), cookie = room.cookie,
                    options = std::move(options)]() mutable {
    auto parsed = boost::urls::parse_uri(url);
    const bool tls = parsed && parsed->scheme() == "wss";
    if (!parsed || (parsed->scheme() != "ws" && !tls) || parsed->encoded_host().empty()) {
      tx.send(
          closed("URL error: " + std::string(parsed ? "unsupported URL scheme or host" : parsed.error().message())));
      return;
    }
    if (!cookie_ok(cookie)) {
      tx.send(closed("invalid session cookie"));
      return;
    }
    WebSocketClient::Target t;
    std::string host(parsed->host_address());
    if (parsed->host_type() == boost::urls::host_type::ipv6) host = host.substr(1, host.size() - 2);
    t.host = host;
    t.port = parsed->has_port() ? std::string(parsed->port()) : (tls ? "443" : "80");
    t.host_header = std::string(parsed->encoded_host_and_port());
    t.target = std::string(parsed->encoded_path());
    if (t.target.empty()) t.target = "/";
    if (parsed->has_query()) t.target += "?" + std::string(parsed->encoded_query());
    t.headers = {{"Cookie", cookie}};
    auto ex = raw->thread.context().get_executor();
    try {
      auto ws = WebSocketClient::create(ex, tls ? WebSocketClient::tls_context(options.ca_file) : nullptr);
      auto s = std::make_shared<RoomSocket>(std::move(ws), std::move(tx), options.connect_timeout);
      raw->socket = s;
      s->connect(std::move(t));
    } catch (const std::exception& e) {
      tx.send(closed(std::string("TLS error: ") + e.what()));
    }
  });
  return std::unique_ptr<GuestRoomHandle>(new GuestRoomHandle(std::move(impl)));
}

GuestRoomHandle::~GuestRoomHandle() {
  // The socket sends its Close frame on the thread; the wait for it is bounded, then the thread
  // is stopped and joined.
  auto closed_promise = std::make_shared<std::promise<void>>();
  auto closed_future = closed_promise->get_future();
  Impl* raw = impl_.get();
  raw->thread.post([raw, closed_promise] {
    if (!raw->socket) return closed_promise->set_value();
    auto once = std::make_shared<std::once_flag>();
    raw->socket->stop([closed_promise, once] { std::call_once(*once, [&] { closed_promise->set_value(); }); });
  });
  closed_future.wait_for(std::chrono::milliseconds(500));
  raw->thread.stop();
  raw->socket.reset();
}

const std::shared_ptr<base::Receiver<RoomSocketEvent>>& GuestRoomHandle::events() const { return impl_->events; }

void GuestRoomHandle::answer(RoomAnswer answer) {
  Impl* raw = impl_.get();
  raw->thread.post([raw, answer = std::move(answer)]() mutable {
    if (raw->socket) raw->socket->answer(std::move(answer));
  });
}

}  // namespace veknative::collab
