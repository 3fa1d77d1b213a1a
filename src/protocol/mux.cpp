#include "protocol/mux.hpp"

#include <deque>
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

#include "net/service_thread.hpp"
#include "net/websocket_connect.hpp"
#include "protocol/http.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/wire/rpc.hpp"
#include "vek/wire/json_access.hpp"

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
    asio::post(ioc_, [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->writer_done_) return;
      self->out_.push_back(std::move(text));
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
      self->writer_done_ = true;
      self->out_.clear();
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
      m.text = beast::buffers_to_string(buffer_.data());
    } else {
      m.kind = SocketMessage::Kind::Other;
    }
    buffer_.consume(buffer_.size());
    inbox_tx_.send(std::move(m));
    read_next();
  }

  void write_next() {
    if (out_.empty() || writer_done_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->writer_done_) return;
      self->out_.pop_front();
      if (ec) {
        // The writer ends on a failed write; the reading side then ends the run.
        self->writer_done_ = true;
        self->writing_ = false;
        self->out_.clear();
        return;
      }
      self->write_next();
    });
  }

  asio::io_context& ioc_;
  std::shared_ptr<ssl::context> tls_;  // TLS only; outlives the stream
  Ws ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> out_;
  bool writing_ = false;
  bool writer_done_ = false;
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

// ---- streams ----

std::string StreamState::next_id(std::string_view prefix) { return fmt::format("{}{}", prefix, counter++); }

void StreamState::open(const std::string& id, std::string_view endpoint, json payload) {
  if (send_frame) send_frame(vek::wire::mux_open_frame(id, endpoint, std::move(payload)));
}

void StreamState::cancel(const std::string& id) {
  if (send_frame) send_frame(vek::wire::mux_cancel_frame(id));
}

void open_standing_streams(StreamState& state, bool no_interactions) {
  const json args = json{{"args", json::object()}};
  state.open("control", "session/control", args);
  state.open("workspace", "workspace/follow", args);
  if (!no_interactions) state.open("events", "$events", args);
  state.registry.clear();
  if (!no_interactions) state.registry["events"] = StreamKind{StreamKindTag::Events};
  state.registry["control"] = StreamKind{StreamKindTag::Control};
  state.registry["workspace"] = StreamKind{StreamKindTag::Workspace};
  state.counter = 1;
  state.session_stream.reset();
  state.job_follow.reset();
  state.watch.reset();
  state.terminal.reset();
  state.terminal_seq = 0;
  state.events_client_id.reset();
}

void follow_session_stream(StreamState& state, const std::string& session_id) {
  if (state.session_stream) {
    auto old = std::move(state.session_stream->first);
    state.session_stream.reset();
    state.cancel(old);
    state.registry.erase(old);
  }
  std::string id = state.next_id("follow-");
  StreamKind kind{StreamKindTag::Session};
  kind.session_id = session_id;
  state.registry[id] = kind;
  state.open(id, "session/follow",
             json{{"args",
                   {{"request",
                     {{"address", {{"kind", "session"}, {"sessionId", session_id}}}, {"assistantStream", true}}}}}});
  state.session_stream = std::make_pair(id, session_id);
}

namespace {

const json* member(const json& v, const char* key) { return vek::wire::json_member(v, key); }
std::string text_member(const json& v, const char* key) {
  const json* m = member(v, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}
json json_member(const json& v, const char* key) {
  const json* m = member(v, key);
  return m ? *m : json();
}
double number_member(const json& v, const char* key) {
  const json* m = member(v, key);
  return m && m->is_number() ? m->get<double>() : 0.0;
}
std::vector<std::string> text_list_member(const json& v, const char* key) {
  std::vector<std::string> out;
  const json* m = member(v, key);
  if (m && m->is_array())
    for (const auto& e : *m)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}
std::vector<json> array_member(const json& v, const char* key) {
  const json* m = member(v, key);
  if (m && m->is_array()) return std::vector<json>(m->begin(), m->end());
  return {};
}

void decode_events_frame(const json& v, StreamState& state, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "ready") {
    const json* id = member(v, "clientId");
    if (id && id->is_string()) state.events_client_id = id->get<std::string>();
    else state.events_client_id.reset();
    events.send(ev::Connected{});
  } else if (type == "emit") {
    events.send(ev::Emit{text_member(v, "event"), array_member(v, "args")});
  } else if (type == "waterfall") {
    if (!state.events_client_id) return;
    events.send(ev::Waterfall{text_member(v, "event"), text_member(v, "eventId"), text_member(v, "agentId"),
                              json_member(v, "request"), *state.events_client_id});
  } else if (type == "cancel") {
    events.send(ev::WaterfallCancelled{text_member(v, "eventId")});
  }
}

void decode_control_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "baseline") {
    events.send(ev::ControlBaseline{json_member(v, "value")});
  } else if (type == "projection") {
    const std::string session_id = text_member(v, "sessionId");
    const double seq = number_member(v, "seq");
    const json* changes = member(v, "changes");
    if (changes && changes->is_array()) {
      for (const auto& c : *changes) {
        const json* key = member(c, "key");
        if (!key || !key->is_string()) continue;
        events.send(ev::ControlProjection{session_id, key->get<std::string>(), json_member(c, "val"), seq});
      }
    } else if (const json* key = member(v, "key"); key && key->is_string()) {
      events.send(ev::ControlProjection{session_id, key->get<std::string>(), json_member(v, "value"), seq});
    }
  }
}

WorkspaceBaseline baseline_or_empty(const json& v) {
  const json* m = member(v, "value");
  if (!m) return WorkspaceBaseline{};
  auto r = vek::wire::read_workspace_baseline(*m);
  return r ? std::move(*r) : WorkspaceBaseline{};
}

void decode_workspace_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "baseline") {
    events.send(ev::WorkspaceBaseline{baseline_or_empty(v)});
  } else if (type == "replace") {
    events.send(ev::WorkspaceReplace{baseline_or_empty(v)});
  } else if (type == "upsert") {
    const json* w = member(v, "workspace");
    if (!w) return;
    auto r = vek::wire::read_workspace_view(*w);
    if (r) events.send(ev::WorkspaceUpsert{std::move(*r)});
  } else if (type == "remove") {
    const json* id = member(v, "workspaceId");
    if (id && id->is_string()) events.send(ev::WorkspaceRemoved{id->get<std::string>()});
  } else if (type == "order") {
    events.send(ev::WorkspaceOrder{text_list_member(v, "workspaceIds")});
  } else if (type == "archived") {
    events.send(ev::WorkspaceArchived{text_list_member(v, "archivedSessionIds")});
  } else if (type == "pinned") {
    events.send(ev::WorkspacePinned{text_list_member(v, "pinnedSessionIds")});
  }
}

void decode_session_frame(json& v, const std::string& session_id, const Sender<HostEvent>& events) {
  const std::string type = text_member(v, "type");
  if (type == "snapshot") {
    SessionSnapshot s;
    s.session_id = session_id;
    s.header = json_member(v, "header");
    s.cursor = number_member(v, "cursor");
    if (json* records = v.is_object() && v.contains("records") ? &v["records"] : nullptr)
      s.records = vek::wire::session_page_events(std::move(*records));
    const json* more = member(v, "hasMore");
    s.has_more = more && more->is_boolean() && more->get<bool>();
    s.projections = json_member(v, "projections");
    if (const json* a = member(v, "assistantStream")) s.assistant_stream = *a;
    events.send(ev::Snapshot{std::move(s)});
  } else if (type == "event") {
    const json* e = member(v, "event");
    if (!e) return;
    auto r = vek::wire::read_session_wire_event(*e);
    if (r) events.send(ev::Event{session_id, std::move(*r)});
  } else if (type == "assistant-stream") {
    events.send(ev::AssistantFrame{session_id, json_member(v, "frame")});
  }
}

void decode_file_watch_frame(const json& v, const Sender<HostEvent>& events) {
  const std::string kind = text_member(v, "kind");
  if (kind == "ready") events.send(ev::FileWatchReady{std::string()});
  else if (kind == "change") events.send(ev::FileWatchChanged{json_member(v, "change")});
}

}  // namespace

void handle_mux_frame(std::string_view text, StreamState& state, std::optional<std::string>& followed_session,
                      const Sender<HostEvent>& events) {
  auto decoded = vek::wire::decode_host_frame(text);
  if (!decoded) return;
  json& frame = *decoded;
  const std::string type = text_member(frame, "type");
  const std::string id = text_member(frame, "streamId");

  if (type == "end") {
    if (state.watch && *state.watch == id) state.watch.reset();
    if (state.terminal && state.terminal->stream_id == id) {
      state.terminal.reset();
      events.send(ev::TerminalClosed{});
    }
    auto it = state.registry.find(id);
    if (it == state.registry.end()) return;
    StreamKind kind = std::move(it->second);
    state.registry.erase(it);
    if (kind.tag == StreamKindTag::Session && state.session_stream && state.session_stream->first == id) {
      state.session_stream.reset();
      followed_session.reset();
      events.send(ev::FollowEnded{kind.session_id});
    }
    return;
  }
  if (type == "error") {
    const json err_obj = json_member(frame, "error");
    const json* code = member(err_obj, "code");
    const json* message = member(err_obj, "message");
    events.send(ev::Error{"stream " + id, code && code->is_string() ? code->get<std::string>() : "gateway/error",
                          message && message->is_string() ? message->get<std::string>() : "stream failed"});
    return;
  }
  if (type != "item") return;
  if (!frame.is_object() || !frame.contains("value")) return;
  auto it = state.registry.find(id);
  if (it == state.registry.end()) return;
  json& value = frame["value"];
  switch (it->second.tag) {
    case StreamKindTag::Events:
      decode_events_frame(value, state, events);
      break;
    case StreamKindTag::Control:
      decode_control_frame(value, events);
      break;
    case StreamKindTag::Workspace:
      decode_workspace_frame(value, events);
      break;
    case StreamKindTag::Session:
      if (!state.session_stream || state.session_stream->first != id) return;  // a stale stream
      decode_session_frame(value, it->second.session_id, events);
      break;
    case StreamKindTag::Watch:
      decode_file_watch_frame(value, events);
      break;
    case StreamKindTag::Terminal:
      events.send(ev::TerminalFrame{std::move(value)});
      break;
    case StreamKindTag::Jobs:
      events.send(ev::JobsList{array_member(value, "jobs")});
      break;
    case StreamKindTag::JobFollow:
      events.send(ev::JobFollowFrame{std::move(value)});
      break;
  }
}

}  // namespace veknative::protocol
