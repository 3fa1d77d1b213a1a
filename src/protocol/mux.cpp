#include "protocol/mux.hpp"

#include "vek/wire/frame_records.hpp"
#include "vek/wire/records_ahead.hpp"

#include <future>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "net/send_queue.hpp"
#include "net/service_thread.hpp"
#include "net/websocket_client.hpp"
#include "protocol/http.hpp"

namespace veknative::protocol {

namespace asio = boost::asio;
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

class ClientMuxSocket : public MuxSocket, public std::enable_shared_from_this<ClientMuxSocket> {
 public:
  ClientMuxSocket(asio::io_context& ioc, std::shared_ptr<net::WebSocketClient> ws) : ioc_(ioc), ws_(std::move(ws)) {}

  // Resolves, connects and performs the handshake on the runtime's thread; polls `abort` while it
  // waits, and abandons the attempt (closing the socket) once it returns true.
  Status open(const std::string& host, const std::string& port, const std::string& host_header,
              const std::string& target, const std::string& cookie, const std::string& traceparent,
              const std::function<bool()>& abort, const HostLimits& limits) {
    limits_ = limits;
    ws_->read_message_max(limits.largest_message);
    ws_->stall_timeout(limits.silence);
    // With room after the text, the frame decoder reads it where it lies.
    ws_->read_slack(vek::wire::kFrameTextSlack);
    net::WebSocketClient::Target t{host, port, host_header, target, {{"Cookie", cookie}}};
    if (!traceparent.empty()) t.headers.emplace_back("traceparent", traceparent);
    auto done = std::make_shared<std::promise<boost::system::error_code>>();
    auto result = done->get_future();
    asio::post(ioc_, [ws = ws_, done, t = std::move(t)]() mutable {
      ws->connect(std::move(t), [done](boost::system::error_code ec) { done->set_value(ec); });
    });
    bool abandoned = false;
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (!abandoned && abort && abort()) {
        abandoned = true;
        asio::post(ioc_, [ws = ws_] { ws->close_socket(); });
      }
    }
    boost::system::error_code ec = result.get();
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

  void skim_snapshot(std::optional<SnapshotSkimTarget> target) override {
    std::lock_guard lock(skim_mutex_);
    if (target)
      skim_ = std::make_shared<const SnapshotSkimTarget>(std::move(*target));
    else
      skim_.reset();
  }

  void shutdown() override {
    std::promise<void> done;
    auto fut = done.get_future();
    asio::post(ioc_, [self = shared_from_this(), &done] {
      self->stopping_ = true;
      self->out_.end();
      self->ws_->close_socket();
      done.set_value();
    });
    fut.wait();
    inbox_tx_.reset();
  }

 private:
  // Skims a message whose first bytes come while a followed session's snapshot is to be skimmed
  // (asked then: the snapshot comes after the follow that asks for the skim). One serves every
  // read of the socket, one read at a time, each read starting it afresh.
  struct SkimSieve final : net::MessageSieve {
    explicit SkimSieve(ClientMuxSocket& s) : socket(s) {}
    void start() {
      target.reset();
      skim.reset();
      ahead.reset();
    }
    bool engage() override {
      std::lock_guard lock(socket.skim_mutex_);
      if (!socket.skim_) return false;
      target = socket.skim_;
      if (target->read_ahead) return false;
      skim.emplace(target->stream_id, "value", target->mark_seq, target->prefix);
      return true;
    }
    // Of a session none of which is held: a long snapshot's records read as it comes.
    bool follow() override { return target && target->read_ahead; }
    void came(std::string_view text, bool whole) override {
      // (A message shorter than the frame reader's threads start at is read as ever, whole.)
      if (!ahead && text.size() < kAheadFrom) return;
      if (!ahead) ahead = std::make_shared<vek::wire::RecordsAhead>("value");
      ahead->came(text.data(), text.size());
      if (whole) ahead->ended();
    }
    void moving() override {
      if (ahead) ahead->moving();
    }
    static constexpr std::size_t kAheadFrom = std::size_t{16} << 20;
    void take(std::string_view bytes, std::string& kept) override { skim->take(bytes, kept); }
    void finish(std::string& kept) override { skim->finish(kept); }
    std::size_t unneeded() const override { return skim->unneeded(); }
    void passed_over(std::size_t n) override { skim->passed_over(n); }
    ClientMuxSocket& socket;  // which the read's completion keeps alive
    std::shared_ptr<const SnapshotSkimTarget> target;
    std::optional<vek::wire::SnapshotSkim> skim;
    std::shared_ptr<vek::wire::RecordsAhead> ahead;
  };

  void read_next() {
    if (!sieve_) sieve_ = std::make_shared<SkimSieve>(*this);
    sieve_->start();
    ws_->read_through(sieve_, [self = shared_from_this()](boost::system::error_code ec, std::string message) {
      SkimSieve& sieve = *self->sieve_;
      bool cut = false, changed = false;
      std::shared_ptr<vek::wire::RecordsAhead> ahead = std::move(sieve.ahead);
      if ((sieve.skim && sieve.skim->matched()) || (ahead && ahead->following())) {
        if (sieve.skim) {
          cut = sieve.skim->cut();
          changed = sieve.skim->changed();
        }
        // The skimmed snapshot came: later messages are read whole (unless skimmed anew meanwhile).
        std::lock_guard lock(self->skim_mutex_);
        if (self->skim_ == sieve.target) self->skim_.reset();
      }
      // (What was read ahead of a message that did not come whole, or is no text, stops before it goes.)
      if (ahead && (ec || !self->ws_->got_text())) ahead.reset();
      self->on_read(ec, std::move(message), cut, changed, std::move(ahead));
    });
  }

  void on_read(boost::system::error_code ec, std::string message, bool cut, bool changed,
               std::shared_ptr<vek::wire::RecordsAhead> ahead) {
    if (stopping_) return;
    if (ec) {
      SocketMessage m;
      if (net::WebSocketClient::is_closed(ec)) {
        m.kind = SocketMessage::Kind::Close;
        m.text = ws_->close_reason();
      } else if (net::WebSocketClient::is_end(ec)) {
        m.kind = SocketMessage::Kind::End;
      } else if (const auto limit = net::WebSocketClient::over_limit(ec); limit != net::WebSocketClient::Limit::None) {
        m.kind = SocketMessage::Kind::OverLimit;
        m.text = limit == net::WebSocketClient::Limit::Length
                     ? fmt::format("it sent a message longer than {} bytes", limits_.largest_message)
                 : limit == net::WebSocketClient::Limit::Trickle
                     ? fmt::format("it sent a message slower than {} bytes in {} ms",
                                   net::WebSocketClient::kLeastMessageProgress, limits_.silence.count())
                     : fmt::format("it sent nothing for {} ms, not even the answer to a ping", limits_.silence.count());
      } else {
        m.kind = SocketMessage::Kind::Error;
        m.text = ec.message();
      }
      inbox_tx_.send(std::move(m));
      return;
    }
    SocketMessage m;
    if (ws_->got_text()) {
      m.kind = SocketMessage::Kind::Text;
      m.text = std::move(message);
      m.cut = cut;
      m.changed = changed;
      m.ahead = std::move(ahead);
    } else {
      m.kind = SocketMessage::Kind::Other;
    }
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
    ws_->write(in_flight_, true, [self = shared_from_this()](boost::system::error_code ec) {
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
  std::shared_ptr<net::WebSocketClient> ws_;
  HostLimits limits_;
  // The frames any thread queues; unbounded, since the client's own commands must not be lost. The
  // accepted sessions' writers drain the same queue type.
  net::SendQueue out_;
  std::string in_flight_;  // the frame being written
  bool writing_ = false;   // the runtime's thread only
  bool stopping_ = false;
  Sender<SocketMessage> inbox_tx_;
  Receiver<SocketMessage> inbox_;
  std::mutex skim_mutex_;  // the run's thread sets the skim, the runtime's reads with it
  std::shared_ptr<const SnapshotSkimTarget> skim_;
  std::shared_ptr<SkimSieve> sieve_;  // the reads', made at the first
};

}  // namespace

Result<std::shared_ptr<MuxSocket>, Error> MuxSocket::connect(MuxRuntime& runtime, const std::string& url,
                                                             const std::string& cookie, const std::string& traceparent,
                                                             std::function<void()> waker, std::function<bool()> abort,
                                                             const HostLimits& limits) {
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
    auto st = sock->open(host, port, host_header, target, cookie, traceparent, abort, limits);
    if (!st) return err(Error(fmt::format("connect {}", url), {st.error()}));
    sock->start(std::move(waker));
    return std::shared_ptr<MuxSocket>(std::move(sock));
  };
  std::shared_ptr<boost::asio::ssl::context> ctx;
  if (tls) {
    try {
      ctx = net::WebSocketClient::tls_context();
    } catch (const std::exception& e) {
      return err(Error(fmt::format("connect {}", url), {std::string(e.what())}));
    }
  }
  auto& ioc = runtime.impl().ioc;
  return finish(
      std::make_shared<ClientMuxSocket>(ioc, net::WebSocketClient::create(ioc.get_executor(), std::move(ctx))));
}

}  // namespace veknative::protocol
