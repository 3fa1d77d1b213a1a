#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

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

struct Core;

// What a session's handle and its connection share. The handle never owns the connection (which
// belongs to the listener's context), so a handle kept after the listener is gone stays harmless.
struct State {
  State(WebSocketOptions o, std::string p, std::shared_ptr<SendGate> g, asio::any_io_executor e)
      : options(o), peer(std::move(p)), gate(std::move(g)), executor(std::move(e)) {}
  const WebSocketOptions options;
  const std::string peer;
  const std::shared_ptr<SendGate> gate;
  const asio::any_io_executor executor;
  std::weak_ptr<Core> core;  // set once, before the handle is shown to anyone

  SendQueue queue{SendLimits{options.max_queue_messages, options.max_queue_bytes, options.overflow}};
  // The writer waits for the queue: only then does a queued message post its wake (a writer at
  // work takes it without one, so a burst of messages costs one post, not one each).
  std::atomic<bool> writer_waits{false};
  std::mutex mutex;  // guards the close reason
  std::optional<websocket::close_reason> close_request;

  // Runs `f` on the connection's thread, unless the listener has stopped or the connection is gone.
  template <class F>
  void post(F f) {
    std::lock_guard lock(gate->mutex);
    if (!gate->open) return;
    asio::post(executor, [weak = core, f] {
      if (auto c = weak.lock()) f(*c);
    });
  }
};

struct Core {
  Core(beast::tcp_stream stream, std::shared_ptr<State> s)
      : ws(std::move(stream)),
        wake(ws.get_executor()),
        keepalive(ws.get_executor()),
        written_wake(ws.get_executor()),
        state(std::move(s)) {}
  websocket::stream<beast::tcp_stream> ws;
  asio::steady_timer wake;
  asio::steady_timer keepalive;
  asio::steady_timer written_wake;  // the reader waits on it for the writer to catch up
  std::shared_ptr<State> state;
  // On the connection's thread: when the peer's last frame came, and whether the writer owes a ping.
  std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
  bool ping_wanted = false;
  // On the connection's thread: the messages the writer has written, whether it has stopped, and
  // whether the reader waits for it.
  std::uint64_t written = 0;
  bool writer_done = false;
  bool reader_waits = false;

  void cut() {
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws).socket();
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    sock.close(ec);
  }
};

class Handle final : public WebSocketSession {
 public:
  explicit Handle(std::shared_ptr<State> s) : s_(std::move(s)) {}
  bool send_text(std::string message) override { return enqueue(std::move(message), false); }
  bool send_binary(std::string message) override { return enqueue(std::move(message), true); }
  bool send_text(std::shared_ptr<const std::string> message) override { return enqueue(std::move(message), false); }
  bool send_text_replacing(std::shared_ptr<const std::string> message) override {
    return enqueue(std::move(message), false, true);
  }
  void close(std::uint16_t code, std::string reason) override {
    if (!s_->queue.start_closing()) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->close_request = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    }
    s_->post([](Core& c) { c.wake.cancel(); });
  }
  const std::string& peer_address() const override { return s_->peer; }
  std::size_t dropped() const override { return s_->queue.dropped(); }

 private:
  template <class Message>
  bool enqueue(Message message, bool binary, bool replacing = false) {
    State& s = *s_;
    SendQueue::Push pushed;
    if constexpr (std::is_same_v<Message, std::shared_ptr<const std::string>>)
      pushed =
          replacing ? s.queue.push_replacing(std::move(message), binary) : s.queue.push(std::move(message), binary);
    else
      pushed = s.queue.push(std::move(message), binary);
    switch (pushed) {
      case SendQueue::Push::Queued:
        if (s.writer_waits.exchange(false)) s.post([](Core& c) { c.wake.cancel(); });
        return true;
      case SendQueue::Push::Overflowed:
        // The peer is not reading: a close frame would wait behind the queue, so the connection goes.
        s.post([](Core& c) { c.cut(); });
        return false;
      case SendQueue::Push::Dropped:
      case SendQueue::Push::Refused: break;
    }
    return false;
  }

  std::shared_ptr<State> s_;
};

asio::awaitable<void> write_queue(std::shared_ptr<Core> core) {
  State& s = *core->state;
  beast::error_code ec;
  for (;;) {
    if (s.queue.ended()) co_return;
    std::optional<SendQueue::Outgoing> next = s.queue.pop();
    std::optional<websocket::close_reason> close;
    if (!next && s.queue.closing()) {
      std::lock_guard lock(s.mutex);
      close = s.close_request;
    }
    if (next) {
      core->ws.binary(next->binary);
      const std::string_view bytes = next->bytes();
      co_await core->ws.async_write(asio::buffer(bytes.data(), bytes.size()),
                                    asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      ++core->written;
      // While the reader holds back for these messages the peer is not read, so its pongs are
      // not seen either: a write the peer's side takes counts as hearing from it.
      if (core->reader_waits) {
        core->heard = std::chrono::steady_clock::now();
        core->written_wake.cancel();
      }
      continue;
    }
    if (close) {
      co_await core->ws.async_close(*close, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    if (std::exchange(core->ping_wanted, false)) {
      co_await core->ws.async_ping({}, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      continue;
    }
    // Told first, then the queue looked at once more: a message queued in between either is seen
    // here or posts the wake.
    s.writer_waits.store(true);
    if (s.queue.size() > 0) {
      s.writer_waits.store(false);
      continue;
    }
    core->wake.expires_at(asio::steady_timer::time_point::max());
    co_await core->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    s.writer_waits.store(false);
  }
}

asio::awaitable<void> writer(std::shared_ptr<Core> core) {
  co_await write_queue(core);
  core->writer_done = true;
  core->written_wake.cancel();
}

// Holds the reader back until what was queued by now has been written. Beast answers a peer's
// close frame as soon as a read meets it, and what is still queued then is lost: a reply to the
// peer's last message, queued just before its close, goes out first this way.
asio::awaitable<void> await_written(Core& core) {
  const std::uint64_t queued = core.state->queue.queued_total();
  beast::error_code ec;
  core.reader_waits = true;
  while (core.written < queued && !core.writer_done && !core.state->queue.ended()) {
    core.written_wake.expires_at(asio::steady_timer::time_point::max());
    co_await core.written_wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  core.reader_waits = false;
}

// The first multiple of `grid` on the steady clock at or after `t`.
std::chrono::steady_clock::time_point on_grid(std::chrono::steady_clock::time_point t, std::chrono::milliseconds grid) {
  if (grid <= std::chrono::milliseconds::zero()) return t;
  const auto since = t.time_since_epoch();
  const auto g = std::chrono::duration_cast<std::chrono::steady_clock::duration>(grid);
  return std::chrono::steady_clock::time_point((since + g - std::chrono::steady_clock::duration(1)) / g * g);
}

// Watches the peer's silence: after half the idle timeout a ping (sent by the writer, the one who
// writes), after the whole of it the connection is cut. It sleeps until the next look is due, so a
// peer that talks costs no wake-up of its own.
asio::awaitable<void> keepalive(std::shared_ptr<Core> core) {
  const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(core->state->options.idle_timeout);
  const auto half = idle / 2;
  const auto grid = core->state->options.keepalive_grid;
  bool pinged = false;
  std::chrono::steady_clock::time_point pinged_at;
  beast::error_code ec;
  for (;;) {
    core->keepalive.expires_at(on_grid(core->heard + (pinged ? idle : half), grid));
    co_await core->keepalive.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec || core->state->queue.ended()) co_return;
    // Heard from since the ping: it answered, and its next silence earns a ping of its own (else
    // a pong that came just after the ping left the peer unpinged until it was cut).
    if (pinged && core->heard > pinged_at) pinged = false;
    const auto silent = std::chrono::steady_clock::now() - core->heard;
    if (silent >= idle) {
      core->cut();
      co_return;
    }
    if (silent < half) {
      pinged = false;
    } else if (!pinged) {
      pinged = true;
      pinged_at = std::chrono::steady_clock::now();
      core->ping_wanted = true;
      core->wake.cancel();
    }
  }
}

}  // namespace

asio::awaitable<void> run_websocket(beast::tcp_stream stream, http::request<http::string_body> request,
                                    WebSocketHandlers handlers, std::string peer, std::shared_ptr<SendGate> gate,
                                    std::function<void(std::function<void()>)> set_closer) {
  auto executor = stream.get_executor();
  auto state = std::make_shared<State>(handlers.options, std::move(peer), std::move(gate), executor);
  auto core = std::make_shared<Core>(std::move(stream), state);
  state->core = core;
  set_closer([weak = std::weak_ptr<Core>(core)] {
    if (auto c = weak.lock()) c->cut();
  });

  const auto& o = state->options;
  // Beast keeps the handshake's deadline; the silence of an open session is the keepalive's.
  websocket::stream_base::timeout t;
  t.handshake_timeout = o.handshake_timeout;
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  core->ws.set_option(t);
  core->ws.read_message_max(o.max_message_size);
  // A message goes as one frame, as the Host's own server sends them: cut into frames of the
  // write buffer's 4 KB, a long one (a transcript of megabytes) costs the reader a frame's work
  // every 4 KB.
  core->ws.auto_fragment(false);
  // The peer's pings, pongs and close frames count as heard (its messages below).
  core->ws.control_callback(
      [c = core.get()](websocket::frame_type, beast::string_view) { c->heard = std::chrono::steady_clock::now(); });
  beast::error_code ec;
  co_await core->ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;

  auto handle = std::make_shared<Handle>(state);
  if (handlers.on_open) handlers.on_open(handle);
  core->heard = std::chrono::steady_clock::now();
  asio::co_spawn(executor, writer(core), asio::detached);
  asio::co_spawn(executor, keepalive(core), asio::detached);

  beast::flat_buffer buffer;
  WebSocketEnd end;
  for (;;) {
    co_await core->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == websocket::error::closed) {
        end.code = core->ws.reason().code;
        end.reason = std::string(core->ws.reason().reason.c_str());
      } else if (ec == websocket::error::message_too_big) {
        end.code = 1009;
      }
      break;
    }
    core->heard = std::chrono::steady_clock::now();
    if (handlers.on_message)
      handlers.on_message(*handle, beast::buffers_to_string(buffer.data()), core->ws.got_binary());
    buffer.consume(buffer.size());
    co_await await_written(*core);
  }
  if (state->queue.overflowed()) end = WebSocketEnd{1008, "send queue overflow"};
  state->queue.end();
  core->wake.cancel();
  core->keepalive.cancel();
  if (handlers.on_close) handlers.on_close(*handle, end);
}

}  // namespace veknative::net::detail
