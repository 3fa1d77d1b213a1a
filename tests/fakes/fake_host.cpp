#include "fakes/fake_host.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url.hpp>
#include <fmt/format.h>

namespace veknative::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string hex_id(std::uint64_t n) { return fmt::format("{:016x}", n * 0x9E3779B97F4A7C15ull); }

std::string string_member(const json& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json waterfall_item(const HeldInteraction& i) {
  return json{{"type", "waterfall"}, {"event", i.event}, {"eventId", i.event_id}, {"agentId", i.agent_id},
              {"request", i.request}};
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::path() const {
  auto q = target.find('?');
  return q == std::string::npos ? target : target.substr(0, q);
}

std::optional<std::string> RecordedRequest::query(std::string_view name) const {
  auto r = boost::urls::parse_origin_form(target);
  if (!r) return std::nullopt;
  for (auto p : r->params()) {
    if (p.key == name) return std::string(p.value);
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) out.push_back(v);
  return out;
}

json RecordedRequest::json_body() const {
  return json::parse(body, nullptr, false).is_discarded() ? json() : json::parse(body);
}

// ---- RpcReply ----

RpcReply RpcReply::ok(json v) {
  RpcReply r;
  r.value = std::move(v);
  return r;
}
RpcReply RpcReply::error(std::string code, std::string message) {
  RpcReply r;
  r.kind = Kind::RpcError;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}
RpcReply RpcReply::http(int status, std::string body, Headers headers) {
  RpcReply r;
  r.kind = Kind::HttpStatus;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}
RpcReply RpcReply::raw(std::string body, std::string content_type) {
  RpcReply r;
  r.kind = Kind::RawBody;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}
RpcReply RpcReply::wrong_rpc_id(json v) {
  RpcReply r;
  r.kind = Kind::WrongRpcId;
  r.value = std::move(v);
  return r;
}
RpcReply RpcReply::drop() {
  RpcReply r;
  r.kind = Kind::DropConnection;
  return r;
}
RpcReply RpcReply::after(std::chrono::milliseconds d) && {
  delay = d;
  return std::move(*this);
}

// ---- the server ----

struct MuxConn : std::enable_shared_from_this<MuxConn> {
  explicit MuxConn(tcp::socket s, int n) : ws(std::move(s)), number(n) {}
  websocket::stream<beast::tcp_stream> ws;
  int number;
  std::deque<std::pair<bool, std::string>> out;  // (text?, data)
  bool writing = false;
  bool closed = false;
  std::optional<std::optional<std::string>> close_after;  // close once the queue is written

  void enqueue(bool text, std::string data) {
    if (closed) return;
    out.emplace_back(text, std::move(data));
    if (!writing) write_next();
  }
  void write_next() {
    if (out.empty() || closed) {
      writing = false;
      if (close_after && !closed) do_close(*close_after);
      return;
    }
    writing = true;
    ws.text(out.front().first);
    ws.async_write(asio::buffer(out.front().second),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->out.pop_front();
                     if (ec) {
                       self->closed = true;
                       self->writing = false;
                       return;
                     }
                     self->write_next();
                   });
  }
  void close(std::optional<std::string> reason) {
    if (closed) return;
    if (writing) {
      close_after = std::move(reason);
      return;
    }
    do_close(reason);
  }
  void do_close(const std::optional<std::string>& reason) {
    closed = true;
    websocket::close_reason cr(websocket::close_code::normal);
    if (reason) cr.reason = *reason;
    ws.async_close(cr, [self = shared_from_this()](beast::error_code) {});
  }
  void drop() {
    closed = true;
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws).socket();
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
  }
};

struct FakeHost::Impl : std::enable_shared_from_this<FakeHost::Impl> {
  Options options;
  asio::io_context ioc;
  // Keeps the io thread running while nothing listens (between the two halves of a restart).
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(ioc);
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::map<std::string, std::function<RpcReply(const json&)>> rpc_sticky;
  std::map<std::string, std::deque<RpcReply>> rpc_queued;
  std::map<std::string, std::function<HttpReply(const RecordedRequest&)>> http_routes;
  std::map<std::string, std::function<StreamScript(const std::string&, const json&)>> streams;
  std::deque<std::pair<MuxFault, std::optional<std::string>>> mux_faults;
  std::deque<int> mux_refusals;
  int mux_stalls = 0;
  std::vector<RecordedRequest> requests;
  std::vector<MuxFrame> frames;
  std::vector<std::string> cookies;
  int mux_count = 0;
  std::uint64_t counter = 0;
  std::vector<std::pair<Reaction, int>> reactions;  // with how often its trigger was seen
  std::function<void(const RecordedRequest&)> request_hook;
  std::optional<FakeHost::SlowUpload> slow_upload;  // under the mutex
  int uploads_started = 0;                          // under the mutex
  std::shared_ptr<MuxConn> current;  // touched on the io thread only
  // The latest stream opened on each endpoint, with the connection it is open on; io thread only.
  struct OpenStream {
    std::weak_ptr<MuxConn> conn;
    std::string id;
  };
  std::map<std::string, OpenStream> latest_stream;
  std::map<std::string, std::string> stream_endpoint;  // stream id -> endpoint; io thread only
  std::optional<FakeTerminal> terminal;                // under the mutex
  std::map<std::string, std::string> terminal_lines;   // stream id -> the line typed so far; io thread only
  std::vector<HeldInteraction> held;                   // under the mutex
  bool serve_answers = false;                          // under the mutex
  std::vector<json> taken;                             // under the mutex
  std::string events_client;                           // under the mutex: of the live "$events" stream
  std::optional<std::pair<int, std::string>> events_stream;  // (connection, stream id); io thread only
  std::vector<std::weak_ptr<MuxConn>> conns;                 // io thread only
  int generation = 0;                                        // restarts so far; io thread only

  void notify() { cv.notify_all(); }

  bool cookie_ok(const RecordedRequest& r) {
    if (!options.require_cookie) return true;
    auto c = r.header("Cookie");
    if (!c) return false;
    std::lock_guard lock(mutex);
    for (const auto& issued : cookies) {
      if (c->find(issued) != std::string::npos) return true;
    }
    return false;
  }

  static RecordedRequest record_of(const http::request<http::string_body>& req) {
    RecordedRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req.body();
    return r;
  }

  void remember(const RecordedRequest& r) {
    std::function<void(const RecordedRequest&)> hook;
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
      hook = request_hook;
    }
    notify();
    if (hook) hook(r);
  }

  static bool holds_members(const json& args, const json& want) {
    if (!want.is_object()) return true;
    if (!args.is_object()) return want.empty();
    for (const auto& [k, v] : want.items()) {
      auto it = args.find(k);
      if (it == args.end() || *it != v) return false;
    }
    return true;
  }

  // Fires every reaction not fired yet whose trigger matches; runs on the io thread.
  void trigger(const std::string& opened, const std::string& method, const json& args) {
    std::vector<std::vector<ReactionSend>> due;
    {
      std::lock_guard lock(mutex);
      for (auto& [r, seen] : reactions) {
        if (seen >= r.nth) continue;
        const bool hit = (!opened.empty() && r.on_open == opened) ||
                         (!method.empty() && r.on_rpc == method && holds_members(args, r.args));
        if (!hit || ++seen != r.nth) continue;
        due.push_back(r.sends);
      }
    }
    for (auto& sends : due) asio::co_spawn(ioc, play(std::move(sends)), asio::detached);
  }

  asio::awaitable<void> play(std::vector<ReactionSend> sends) {
    for (auto& s : sends) {
      co_await delay(s.delay);
      // A stream the client opens at the same time as the request that triggered the reaction may
      // not be open yet (the request travels on a connection of its own): wait for it a little,
      // as a Host's state would reach a stream opened later.
      for (int i = 0; i < 250 && !s.items.empty() && !latest_stream.count(s.stream); ++i)
        co_await delay(std::chrono::milliseconds(20));
      if (!current || current->closed) continue;
      // Items go to the stream on the connection it was opened on, which need not be the latest.
      auto it = latest_stream.find(s.stream);
      if (it != latest_stream.end())
        if (auto on = it->second.conn.lock(); on && !on->closed)
          for (auto& item : s.items)
            on->enqueue(true, json{{"type", "item"}, {"streamId", it->second.id}, {"value", std::move(item)}}.dump());
      for (auto& text : s.raw) current->enqueue(true, std::move(text));
      if (s.drop) {
        current->drop();
        forget_events_of(current->number);
      }
    }
  }

  http::response<http::string_body> make_response(int status, const Headers& headers, std::string body,
                                                  unsigned version, bool keep_alive) {
    http::response<http::string_body> res;
    res.result(static_cast<unsigned>(status));
    res.version(version);
    for (const auto& [k, v] : headers) res.insert(k, v);
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
  }

  HttpReply handle_connect(const RecordedRequest& r) {
    std::function<HttpReply(const RecordedRequest&)> custom;
    {
      std::lock_guard lock(mutex);
      auto it = http_routes.find("/connect");
      if (it != http_routes.end()) custom = it->second;
    }
    if (custom) return custom(r);
    auto token = r.query("token");
    if (!token || *token != options.token) return HttpReply{401, {}, "bad token"};
    std::string cookie;
    {
      std::lock_guard lock(mutex);
      cookie = "vek_session=" + hex_id(++counter);
      cookies.push_back(cookie);
    }
    return HttpReply{302, {{"Location", "/"}, {"Set-Cookie", cookie + "; Path=/; HttpOnly; SameSite=Strict"}}, ""};
  }

  HttpReply default_route(const std::string& path, const RecordedRequest& r) {
    if (path == "/api/session/uploadFileBinary") {
      std::uint64_t n;
      {
        std::lock_guard lock(mutex);
        n = ++counter;
      }
      return HttpReply{200, {{"Content-Type", "application/json"}},
                       json{{"ok", true}, {"value", {{"receiptId", fmt::format("receipt-{}", n)}}}}.dump()};
    }
    if (path == "/api/present.host")
      return HttpReply{200, {{"Content-Type", "application/json"}}, json{{"name", "fake-host"}}.dump()};
    if (path == "/api/session.export")
      return HttpReply{200, {{"Content-Type", "application/zip"}}, std::string("PK\x03\x04 fake export", 17)};
    if (path == "/api/cloud-artifact/test")
      return HttpReply{200, {{"Content-Type", "application/json"}}, json{{"ok", true}, {"detail", "ok"}}.dump()};
    return HttpReply{404, {}, "not found"};
  }

  // The RPC reply for one call: queued one-shot replies first, then the sticky handler.
  RpcReply rpc_reply(const std::string& method, const json& args) {
    std::function<RpcReply(const json&)> fn;
    {
      std::lock_guard lock(mutex);
      auto q = rpc_queued.find(method);
      if (q != rpc_queued.end() && !q->second.empty()) {
        RpcReply r = std::move(q->second.front());
        q->second.pop_front();
        return r;
      }
      if (method == "$events/result" && serve_answers) return take_answer(args);
      auto s = rpc_sticky.find(method);
      if (s != rpc_sticky.end()) fn = s->second;
    }
    if (fn) return fn(args);
    return RpcReply::ok(nullptr);
  }

  // An answer to a held interaction; under the mutex.
  RpcReply take_answer(const json& args) {
    const std::string client = string_member(args, "clientId");
    const std::string event = string_member(args, "eventId");
    if (client.empty() || client != events_client)
      return RpcReply::error("events/unknown-client", fmt::format("no events client {}", quoted(client)));
    auto it = std::find_if(held.begin(), held.end(), [&](const HeldInteraction& h) { return h.event_id == event; });
    if (it == held.end())
      return RpcReply::error("events/unknown-event", fmt::format("no pending event {}", quoted(event)));
    held.erase(it);
    taken.push_back(args);
    return RpcReply::ok(nullptr);
  }
  static std::string quoted(const std::string& s) { return json(s).dump(); }

  // Sends an item on the live "$events" stream; io thread only.
  void send_to_events(json item) {
    if (!events_stream || !current || current->closed || current->number != events_stream->first) return;
    send_item_to(*current, events_stream->second, std::move(item));
  }

  // The events stream of connection `number` is gone, and its client id with it; io thread only.
  void forget_events_of(int number) {
    if (!events_stream || events_stream->first != number) return;
    events_stream.reset();
    std::lock_guard lock(mutex);
    events_client.clear();
  }

  void listen() {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    asio::co_spawn(ioc, accept_loop(), asio::detached);
  }

  asio::awaitable<void> delay(std::chrono::milliseconds d) {
    if (d.count() <= 0) co_return;
    asio::steady_timer t(co_await asio::this_coro::executor);
    t.expires_after(d);
    beast::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    const int born = generation;
    // A connection of the process before a restart: gone without an answer.
    auto died = [&] {
      if (born == generation) return false;
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream.socket().close(ignored);
      return true;
    };
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(512 * 1024 * 1024);
      beast::error_code ec;
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || died()) co_return;
      std::optional<FakeHost::SlowUpload> slow;
      if (parser.get().target().starts_with("/api/session/uploadFileBinary")) {
        std::lock_guard lock(mutex);
        slow = slow_upload;
        ++uploads_started;
      }
      notify();
      if (!slow) {
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
      }
      while (slow && !parser.is_done()) {
        if (buffer.size() == 0) {
          co_await delay(slow->pause);
          std::size_t n = co_await stream.async_read_some(buffer.prepare(slow->chunk),
                                                          asio::redirect_error(asio::use_awaitable, ec));
          if (ec) co_return;
          buffer.commit(n);
        }
        buffer.consume(parser.put(buffer.data(), ec));
        if (ec == http::error::need_more) ec = {};
        if (ec) co_return;
      }
      auto req = parser.release();
      RecordedRequest rec = record_of(req);
      remember(rec);
      const std::string path = rec.path();
      const bool keep = req.keep_alive();

      if (path == "/api/remote.mux" && websocket::is_upgrade(req)) {
        co_await mux(std::move(stream), std::move(req), rec);
        co_return;
      }

      HttpReply reply;
      bool drop = false;
      if (path == "/connect") {
        reply = handle_connect(rec);
      } else if (!cookie_ok(rec)) {
        reply = HttpReply{401, {}, "no session"};
      } else {
        std::function<HttpReply(const RecordedRequest&)> custom;
        {
          std::lock_guard lock(mutex);
          auto it = http_routes.find(path);
          if (it != http_routes.end()) custom = it->second;
        }
        if (custom) {
          reply = custom(rec);
        } else if (req.method() == http::verb::post && path.rfind("/api/", 0) == 0 &&
                   path != "/api/session/uploadFileBinary" && path != "/api/cloud-artifact/test") {
          const std::string method = path.substr(5);
          json env = json::parse(rec.body, nullptr, false);
          std::string rpc_id = env.is_object() && env.contains("rpcId") && env["rpcId"].is_string()
                                   ? env["rpcId"].get<std::string>()
                                   : std::string();
          json args = env.is_object() && env.contains("payload") && env["payload"].is_object() &&
                              env["payload"].contains("args")
                          ? env["payload"]["args"]
                          : json();
          RpcReply r = rpc_reply(method, args);
          trigger({}, method, args);
          co_await delay(r.delay);
          reply.headers = r.headers;
          switch (r.kind) {
            case RpcReply::Kind::Value:
              reply.headers.emplace_back("Content-Type", "application/json");
              reply.body = json{{"rpcId", rpc_id}, {"result", {{"ok", true}, {"value", r.value}}}}.dump();
              break;
            case RpcReply::Kind::RpcError:
              reply.headers.emplace_back("Content-Type", "application/json");
              reply.body = json{{"rpcId", rpc_id},
                                {"result", {{"ok", false}, {"error", {{"code", r.code}, {"message", r.message}}}}}}
                               .dump();
              break;
            case RpcReply::Kind::WrongRpcId:
              reply.headers.emplace_back("Content-Type", "application/json");
              reply.body =
                  json{{"rpcId", "not-" + rpc_id}, {"result", {{"ok", true}, {"value", r.value}}}}.dump();
              break;
            case RpcReply::Kind::HttpStatus:
              reply.status = r.status;
              reply.body = r.body;
              break;
            case RpcReply::Kind::RawBody: {
              reply.status = r.status;
              reply.body = r.body;
              // "{{rpcId}}" in a raw body stands for the id of the request it answers.
              const std::string mark = "{{rpcId}}";
              for (auto p = reply.body.find(mark); p != std::string::npos; p = reply.body.find(mark, p))
                reply.body.replace(p, mark.size(), rpc_id);
              break;
            }
            case RpcReply::Kind::DropConnection:
              drop = true;
              break;
          }
        } else {
          reply = default_route(path, rec);
        }
      }
      if (!drop) co_await delay(reply.delay);
      if (died()) co_return;
      if (drop) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.socket().close(ignored);
        co_return;
      }
      auto res = make_response(reply.status, reply.headers, std::move(reply.body), req.version(), keep);
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !keep) {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  asio::awaitable<void> mux(beast::tcp_stream stream, http::request<http::string_body> req,
                            const RecordedRequest& rec) {
    std::optional<int> refusal;
    bool stall = false;
    {
      std::lock_guard lock(mutex);
      if (mux_stalls > 0) {
        --mux_stalls;
        stall = true;
      }
      if (!mux_refusals.empty()) {
        refusal = mux_refusals.front();
        mux_refusals.pop_front();
      }
    }
    if (stall) {
      co_await delay(std::chrono::hours(1));
      co_return;
    }
    if (!refusal && !cookie_ok(rec)) refusal = 401;
    if (refusal) {
      auto res = make_response(*refusal, {}, "refused", req.version(), false);
      beast::error_code ec;
      co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
      co_return;
    }
    int number;
    std::optional<std::pair<MuxFault, std::optional<std::string>>> fault;
    {
      std::lock_guard lock(mutex);
      number = ++mux_count;
      if (!mux_faults.empty()) {
        fault = mux_faults.front();
        mux_faults.pop_front();
      }
    }
    auto conn = std::make_shared<MuxConn>(stream.release_socket(), number);
    conn->ws.read_message_max(512 * 1024 * 1024);
    beast::error_code ec;
    co_await conn->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    current = conn;
    std::erase_if(conns, [](const std::weak_ptr<MuxConn>& w) { return w.expired(); });
    conns.push_back(conn);
    notify();
    if (fault && fault->first == MuxFault::Close) conn->close(fault->second);
    if (fault && fault->first == MuxFault::Drop) {
      conn->drop();
      co_return;
    }
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      co_await conn->ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      json frame = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      {
        std::lock_guard lock(mutex);
        frames.push_back(MuxFrame{number, frame});
      }
      notify();
      if (frame.is_object() && frame.value("type", "") == "open") on_open(conn, frame);
      if (frame.is_object() && frame.value("type", "") == "item") on_client_item(conn, frame);
    }
    conn->closed = true;
    forget_events_of(number);
  }

  void on_open(const std::shared_ptr<MuxConn>& conn, const json& frame) {
    const std::string id = frame.value("streamId", "");
    const std::string endpoint = frame.value("endpoint", "");
    std::function<StreamScript(const std::string&, const json&)> fn;
    {
      std::lock_guard lock(mutex);
      auto it = streams.find(endpoint);
      if (it != streams.end()) fn = it->second;
    }
    StreamScript script;
    if (fn) {
      script = fn(id, frame.contains("payload") ? frame["payload"] : json());
    } else if (endpoint == "$events") {
      script.items.push_back(json{{"type", "ready"}, {"clientId", "client-" + hex_id(conn->number)}});
    }
    if (endpoint == "$events") {
      // A new events stream: its client is the one answers must name, and every interaction held
      // open goes out again after the "ready".
      std::lock_guard lock(mutex);
      events_client.clear();
      for (const auto& item : script.items)
        if (string_member(item, "type") == "ready") events_client = string_member(item, "clientId");
      for (const auto& h : held) script.items.push_back(waterfall_item(h));
      events_stream.emplace(conn->number, id);
    }
    for (auto& item : script.items)
      conn->enqueue(true, json{{"type", "item"}, {"streamId", id}, {"value", std::move(item)}}.dump());
    if (script.error) conn->enqueue(true, json{{"type", "error"}, {"streamId", id}, {"error", *script.error}}.dump());
    if (script.end) conn->enqueue(true, json{{"type", "end"}, {"streamId", id}}.dump());
    latest_stream[endpoint] = OpenStream{conn, id};
    stream_endpoint[id] = endpoint;
    trigger(endpoint, {}, json());
  }

  static void send_item_to(MuxConn& conn, const std::string& stream_id, json value) {
    conn.enqueue(true, json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(value)}}.dump());
  }

  // An item the client sent up a stream: the served terminal answers its input and resizes.
  void on_client_item(const std::shared_ptr<MuxConn>& conn, const json& frame) {
    const std::string id = frame.value("streamId", "");
    auto ep = stream_endpoint.find(id);
    if (ep == stream_endpoint.end() || ep->second != "terminal/attach") return;
    std::optional<FakeTerminal> term;
    {
      std::lock_guard lock(mutex);
      term = terminal;
    }
    const json value = frame.contains("value") ? frame["value"] : json();
    if (!term || !value.is_object()) return;
    const std::string kind = value.value("type", "");
    if (value.contains("sequence")) send_item_to(*conn, id, json{{"type", "ack"}, {"sequence", value["sequence"]}});
    if (kind == "resize") {
      send_item_to(*conn, id,
                   json{{"type", "state"},
                        {"info", {{"state", "running"}, {"title", term->title}, {"cols", value.value("cols", 0)},
                                  {"rows", value.value("rows", 0)}}},
                        {"writable", true}});
      return;
    }
    if (kind != "write" || !value.contains("data") || !value["data"].is_string()) return;
    std::string& line = terminal_lines[id];
    std::string out;
    for (char c : value["data"].get<std::string>()) {
      if (c == '\r') {
        auto it = term->commands.find(line);
        out += "\r\n";
        if (it != term->commands.end() && !it->second.empty()) {
          out += it->second;
          if (it->second.back() != '\n') out += "\r\n";
        }
        out += term->prompt;
        line.clear();
      } else if (c == '\x03') {
        out += "^C\r\n" + term->prompt;
        line.clear();
      } else if (c == '\x7f') {
        if (!line.empty()) {
          line.pop_back();
          out += "\b \b";
        }
      } else {
        line.push_back(c);
        out.push_back(c);
      }
    }
    if (!out.empty()) send_item_to(*conn, id, json{{"type", "output"}, {"data", out}});
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(ioc, session(std::move(s)), asio::detached);
    }
  }

  // Runs `fn` on the io thread and waits for it.
  template <class F>
  auto on_io(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::promise<R> p;
    auto fut = p.get_future();
    asio::post(ioc, [&] {
      if constexpr (std::is_void_v<R>) {
        fn();
        p.set_value();
      } else {
        p.set_value(fn());
      }
    });
    return fut.get();
  }

  bool with_current(const std::function<void(MuxConn&)>& fn) {
    return on_io([&] {
      if (!current || current->closed) return false;
      fn(*current);
      return true;
    });
  }
};

FakeHost::FakeHost() : FakeHost(Options{}) {}

FakeHost::FakeHost(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->port = impl_->options.port;
  impl_->listen();
  impl_->thread = std::thread([impl = impl_] { impl->ioc.run(); });
}

FakeHost::~FakeHost() {
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    if (impl->current) impl->current->drop();
    impl->ioc.stop();
  });
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeHost::port() const { return impl_->port; }
std::string FakeHost::base() const { return fmt::format("http://127.0.0.1:{}", impl_->port); }
std::string FakeHost::url() const {
  return base() + "/?token=" + boost::urls::encode(impl_->options.token, boost::urls::unreserved_chars);
}
const std::string& FakeHost::token() const { return impl_->options.token; }

void FakeHost::on_rpc(std::string method, RpcReply reply) {
  on_rpc(std::move(method), [reply](const json&) { return reply; });
}
void FakeHost::on_rpc(std::string method, std::function<RpcReply(const json&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->rpc_sticky[std::move(method)] = std::move(handler);
}
void FakeHost::queue_rpc(std::string method, RpcReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->rpc_queued[std::move(method)].push_back(std::move(reply));
}
void FakeHost::on_http(std::string path, HttpReply reply) {
  on_http(std::move(path), [reply](const RecordedRequest&) { return reply; });
}
void FakeHost::on_http(std::string path, std::function<HttpReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->http_routes[std::move(path)] = std::move(handler);
}
void FakeHost::on_stream(std::string endpoint, StreamScript script) {
  on_stream(std::move(endpoint), [script](const std::string&, const json&) { return script; });
}
void FakeHost::on_stream(std::string endpoint,
                         std::function<StreamScript(const std::string&, const json&)> fn) {
  std::lock_guard lock(impl_->mutex);
  impl_->streams[std::move(endpoint)] = std::move(fn);
}
void FakeHost::fault_next_mux(MuxFault fault, std::optional<std::string> reason, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->mux_faults.emplace_back(fault, reason);
}
void FakeHost::refuse_next_mux(int status, int count) {
  std::lock_guard lock(impl_->mutex);
  for (int i = 0; i < count; ++i) impl_->mux_refusals.push_back(status);
}

void FakeHost::stall_next_mux(int count) {
  std::lock_guard lock(impl_->mutex);
  impl_->mux_stalls += count;
}

void FakeHost::react(Reaction reaction) {
  std::lock_guard lock(impl_->mutex);
  impl_->reactions.emplace_back(std::move(reaction), 0);
}
void FakeHost::serve_terminal(FakeTerminal terminal) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->terminal = terminal;
  }
  const std::string title = terminal.title;
  on_rpc("terminal/create", [title](const json& args) {
    const json request = args.is_object() && args.contains("request") ? args["request"] : json::object();
    return RpcReply::ok({{"id", request.value("id", "fake-terminal")},
                         {"title", title},
                         {"cols", request.value("cols", 100)},
                         {"rows", request.value("rows", 30)}});
  });
  on_stream("terminal/attach", [terminal](const std::string&, const json&) {
    StreamScript script;
    script.items.push_back(json{{"type", "state"}, {"info", {{"state", "running"}, {"title", terminal.title}}}, {"writable", true}});
    script.items.push_back(json{{"type", "output"}, {"data", terminal.greeting + terminal.prompt}});
    return script;
  });
}

void FakeHost::slow_uploads(SlowUpload slow) {
  std::lock_guard lock(impl_->mutex);
  impl_->slow_upload = slow;
}

int FakeHost::uploads_started() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->uploads_started;
}

void FakeHost::on_request(std::function<void(const RecordedRequest&)> fn) {
  std::lock_guard lock(impl_->mutex);
  impl_->request_hook = std::move(fn);
}

bool FakeHost::send_frame(const json& frame) { return send_text(frame.dump()); }
bool FakeHost::send_text(std::string text) {
  return impl_->with_current([&](MuxConn& c) { c.enqueue(true, std::move(text)); });
}
bool FakeHost::send_texts(std::vector<std::string> texts) {
  return impl_->with_current([&](MuxConn& c) {
    for (auto& t : texts) c.enqueue(true, std::move(t));
  });
}
bool FakeHost::send_binary(std::string data) {
  return impl_->with_current([&](MuxConn& c) { c.enqueue(false, std::move(data)); });
}
bool FakeHost::send_item(const std::string& stream_id, json value) {
  return send_frame(json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(value)}});
}
bool FakeHost::send_items(const std::string& stream_id, std::vector<json> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (auto& v : values)
    texts.push_back(json{{"type", "item"}, {"streamId", stream_id}, {"value", std::move(v)}}.dump());
  return impl_->with_current([&](MuxConn& c) {
    for (auto& t : texts) c.enqueue(true, std::move(t));
  });
}
bool FakeHost::send_end(const std::string& stream_id) {
  return send_frame(json{{"type", "end"}, {"streamId", stream_id}});
}
bool FakeHost::send_error(const std::string& stream_id, json error) {
  return send_frame(json{{"type", "error"}, {"streamId", stream_id}, {"error", std::move(error)}});
}
void FakeHost::close_mux(std::optional<std::string> reason) {
  impl_->with_current([&](MuxConn& c) {
    c.close(reason);
    impl_->forget_events_of(c.number);
  });
}
void FakeHost::drop_mux() {
  impl_->with_current([&](MuxConn& c) {
    c.drop();
    impl_->forget_events_of(c.number);
  });
}

void FakeHost::hold_interaction(HeldInteraction interaction) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->serve_answers = true;
    auto& held = impl_->held;
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const HeldInteraction& h) { return h.event_id == interaction.event_id; });
    if (it != held.end()) *it = interaction;
    else held.push_back(interaction);
  }
  impl_->on_io([&] { impl_->send_to_events(waterfall_item(interaction)); });
}

void FakeHost::withdraw_interaction(const std::string& event_id) {
  {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->held, [&](const HeldInteraction& h) { return h.event_id == event_id; });
  }
  impl_->on_io([&] { impl_->send_to_events(json{{"type", "cancel"}, {"eventId", event_id}}); });
}

std::vector<HeldInteraction> FakeHost::held_interactions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

std::vector<json> FakeHost::taken_answers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->taken;
}

std::string FakeHost::events_client_id() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events_client;
}

bool FakeHost::restart(std::chrono::milliseconds down, std::optional<std::string> new_token) {
  impl_->on_io([&] {
    ++impl_->generation;
    if (new_token) impl_->options.token = std::move(*new_token);
    beast::error_code ec;
    impl_->acceptor.close(ec);
    for (auto& w : impl_->conns)
      if (auto c = w.lock()) c->drop();
    impl_->conns.clear();
    if (impl_->events_stream) impl_->forget_events_of(impl_->events_stream->first);
    impl_->latest_stream.clear();
    std::lock_guard lock(impl_->mutex);
    impl_->cookies.clear();
  });
  if (down.count() > 0) std::this_thread::sleep_for(down);
  return impl_->on_io([&] {
    try {
      impl_->listen();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  });
}

std::vector<RecordedRequest> FakeHost::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}
std::vector<RecordedRequest> FakeHost::requests_to(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests)
    if (r.path() == path) out.push_back(r);
  return out;
}
std::vector<MuxFrame> FakeHost::mux_frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}
std::vector<MuxFrame> FakeHost::mux_frames_of(int connection) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<MuxFrame> out;
  for (const auto& f : impl_->frames)
    if (f.connection == connection) out.push_back(f);
  return out;
}
int FakeHost::mux_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->mux_count;
}
std::vector<std::string> FakeHost::issued_cookies() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cookies;
}

bool FakeHost::wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    std::unique_lock lock(impl_->mutex);
    if (impl_->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(5))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return pred();
    }
  }
}

std::optional<std::string> FakeHost::wait_for_open(const std::string& endpoint, int connection,
                                                   std::chrono::milliseconds timeout) const {
  std::optional<std::string> id;
  wait_until(
      [&] {
        std::lock_guard lock(impl_->mutex);
        for (auto it = impl_->frames.rbegin(); it != impl_->frames.rend(); ++it) {
          if (connection != 0 && it->connection != connection) continue;
          const json& f = it->frame;
          if (f.is_object() && f.value("type", "") == "open" && f.value("endpoint", "") == endpoint) {
            id = f.value("streamId", "");
            return true;
          }
        }
        return false;
      },
      timeout);
  return id;
}

namespace {

// Whether a scripted value holds an "{{args:POINTER}}" text anywhere.
bool has_arg_placeholder(const json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return s.rfind("{{args:", 0) == 0 && s.size() > 9 && s.compare(s.size() - 2, 2, "}}") == 0;
  }
  if (v.is_structured())
    for (const auto& e : v)
      if (has_arg_placeholder(e)) return true;
  return false;
}

// The value with every "{{args:POINTER}}" text replaced by that part of the call's arguments.
json fill_arg_placeholders(const json& v, const json& args) {
  if (v.is_string() && has_arg_placeholder(v)) {
    const auto& s = v.get_ref<const std::string&>();
    try {
      const json::json_pointer pointer(s.substr(7, s.size() - 9));
      return args.contains(pointer) ? args.at(pointer) : json();
    } catch (const json::exception&) {
      return json();
    }
  }
  if (v.is_object()) {
    json out = json::object();
    for (const auto& [k, e] : v.items()) out[k] = fill_arg_placeholders(e, args);
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(fill_arg_placeholders(e, args));
    return out;
  }
  return v;
}

std::optional<RpcReply> reply_from_script(const json& r) {
  if (!r.is_object()) return std::nullopt;
  RpcReply out;
  if (r.value("drop", false)) {
    out = RpcReply::drop();
  } else if (r.contains("raw") && r["raw"].is_string()) {
    out = RpcReply::raw(r["raw"].get<std::string>());
  } else if (r.contains("error")) {
    const json& e = r["error"];
    out = RpcReply::error(e.value("code", ""), e.value("message", ""));
  } else if (r.contains("status")) {
    out = RpcReply::http(r.value("status", 500), r.value("body", ""));
  } else {
    out = RpcReply::ok(r.contains("value") ? r["value"] : json());
  }
  out.delay = std::chrono::milliseconds(r.value("delayMs", 0));
  return out;
}

}  // namespace

std::optional<std::string> FakeHost::load_script(const json& script) {
  if (!script.is_object()) return std::string("the script is not a JSON object");
  if (script.contains("rpc") && script["rpc"].is_object()) {
    for (const auto& [method, r] : script["rpc"].items()) {
      auto reply = reply_from_script(r);
      if (!reply) return fmt::format("the reply of {} is not an object", method);
      if (reply->kind == RpcReply::Kind::Value && has_arg_placeholder(reply->value)) {
        on_rpc(method, [reply = *reply](const json& args) {
          RpcReply filled = reply;
          filled.value = fill_arg_placeholders(reply.value, args);
          return filled;
        });
      } else {
        on_rpc(method, *reply);
      }
    }
  }
  if (script.contains("streams") && script["streams"].is_object()) {
    for (const auto& [endpoint, s] : script["streams"].items()) {
      StreamScript st;
      if (s.contains("items") && s["items"].is_array())
        for (const auto& i : s["items"]) st.items.push_back(i);
      if (s.contains("error")) st.error = s["error"];
      st.end = s.value("end", false);
      on_stream(endpoint, st);
    }
  }
  if (script.contains("reactions")) {
    if (!script["reactions"].is_array()) return std::string("the reactions are not a list");
    for (const auto& r : script["reactions"]) {
      const json on = r.is_object() ? r.value("on", json::object()) : json();
      if (!on.is_object() || !(on.contains("open") || on.contains("rpc")))
        return std::string("a reaction has no \"on\" with \"open\" or \"rpc\"");
      Reaction reaction;
      reaction.on_open = on.value("open", "");
      reaction.on_rpc = on.value("rpc", "");
      if (on.contains("args")) reaction.args = on["args"];
      reaction.nth = std::max(1, on.value("nth", 1));
      for (const auto& s : r.value("send", json::array())) {
        ReactionSend send;
        send.stream = s.value("stream", "");
        if (send.stream.empty() && !s.contains("raw") && !s.value("drop", false))
          return std::string("a reaction's send names no stream");
        if (s.contains("items") && s["items"].is_array())
          for (const auto& i : s["items"]) send.items.push_back(i);
        if (s.contains("item")) send.items.push_back(s["item"]);
        if (s.contains("raw") && s["raw"].is_array())
          for (const auto& t : s["raw"])
            if (t.is_string()) send.raw.push_back(t.get<std::string>());
        send.drop = s.value("drop", false);
        send.delay = std::chrono::milliseconds(s.value("delayMs", 0));
        reaction.sends.push_back(std::move(send));
      }
      react(std::move(reaction));
    }
  }
  if (script.contains("terminal")) {
    const json& t = script["terminal"];
    if (!t.is_object()) return std::string("the terminal is not an object");
    FakeTerminal terminal;
    terminal.title = t.value("title", terminal.title);
    terminal.greeting = t.value("greeting", "");
    terminal.prompt = t.value("prompt", terminal.prompt);
    if (t.contains("commands") && t["commands"].is_object())
      for (const auto& [line, output] : t["commands"].items())
        if (output.is_string()) terminal.commands[line] = output.get<std::string>();
    serve_terminal(std::move(terminal));
  }
  if (script.contains("mux") && script["mux"].is_object()) {
    if (int stalls = script["mux"].value("stall", 0); stalls > 0) stall_next_mux(stalls);
  }
  if (script.contains("http") && script["http"].is_object()) {
    for (const auto& [path, r] : script["http"].items()) {
      HttpReply h;
      h.status = r.value("status", 200);
      h.body = r.contains("json") ? r["json"].dump() : r.value("body", "");
      if (r.contains("contentType")) h.headers.emplace_back("Content-Type", r.value("contentType", ""));
      else if (r.contains("json")) h.headers.emplace_back("Content-Type", "application/json");
      h.delay = std::chrono::milliseconds(r.value("delayMs", 0));
      on_http(path, h);
    }
  }
  // Interactions held open from the start, as a Host whose turn already waits for the user.
  if (script.contains("held")) {
    if (!script["held"].is_array()) return std::string("the held interactions are not a list");
    for (const auto& h : script["held"]) {
      if (!h.is_object()) return std::string("a held interaction is not an object");
      hold_interaction(HeldInteraction{h.value("event", ""), h.value("eventId", ""), h.value("agentId", ""),
                                       h.value("request", json::object())});
    }
  }
  if (script.contains("workspaceFolder") && script["workspaceFolder"].is_string())
    serve_workspace_folder(*this, script["workspaceFolder"].get<std::string>());
  return std::nullopt;
}

}  // namespace veknative::fakes
