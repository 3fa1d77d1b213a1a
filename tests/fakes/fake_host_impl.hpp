// The fake Host's server side: its state, the HTTP routes, the mux WebSocket and its streams. The
// io thread runs it; fake_host.cpp is the test's side of it.
#pragma once

#include "fakes/fake_host.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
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

std::string hex_id(std::uint64_t n);
std::string string_member(const json& v, const char* key);
json waterfall_item(const HeldInteraction& i);
// The session a stream's request follows (its "args.request.address.sessionId"); empty for none.
std::string followed_session(const json& payload);
// `value` with every "{{args:POINTER}}" text replaced by that part of a call's arguments.
json fill_call_placeholders(const json& value, const json& args);

struct MuxConn : std::enable_shared_from_this<MuxConn> {
  explicit MuxConn(tcp::socket s, int n) : ws(std::move(s)), number(n) {}
  websocket::stream<beast::tcp_stream> ws;
  int number;
  // A message: its text, or a long text written once and shared, between the head and tail of
  // its own (a script's snapshot inside each stream's item frame, not copied into it).
  struct Message {
    bool text = true;
    std::string data;
    std::shared_ptr<const std::string> shared;
    std::string tail;
  };
  std::deque<Message> out;
  bool writing = false;
  bool closed = false;
  std::optional<std::optional<std::string>> close_after;  // close once the queue is written

  void enqueue(bool text, std::string data) {
    if (closed) return;
    out.push_back(Message{text, std::move(data), nullptr, {}});
    if (!writing) write_next();
  }
  void enqueue_around(std::string head, std::shared_ptr<const std::string> shared, std::string tail) {
    if (closed) return;
    out.push_back(Message{true, std::move(head), std::move(shared), std::move(tail)});
    if (!writing) write_next();
  }
  void write_next() {
    if (out.empty() || closed) {
      writing = false;
      if (close_after && !closed) do_close(*close_after);
      return;
    }
    writing = true;
    const Message& m = out.front();
    ws.text(m.text);
    const std::array<asio::const_buffer, 3> parts = {
        asio::buffer(m.data), m.shared ? asio::buffer(*m.shared) : asio::const_buffer(), asio::buffer(m.tail)};
    ws.async_write(parts,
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
  // Every stream open now, by its connection's number and its id: its endpoint and the session it
  // follows (empty for none). A cancel or the connection's end takes it away; io thread only.
  struct Following {
    std::weak_ptr<MuxConn> conn;
    std::string endpoint, session;
  };
  std::map<std::pair<int, std::string>, Following> open_streams;
  std::map<std::string, std::string> stream_endpoint;  // stream id -> endpoint; io thread only
  std::optional<FakeTerminal> terminal;                // under the mutex
  std::map<std::string, std::string> terminal_lines;   // stream id -> the line typed so far; io thread only
  std::vector<HeldInteraction> held;                   // under the mutex
  bool serve_answers = false;                          // under the mutex
  std::vector<json> taken;                             // under the mutex
  std::set<std::string> open_gates;                    // under the mutex
  std::string events_client;                           // under the mutex: of the live "$events" stream
  std::optional<std::pair<int, std::string>> events_stream;  // (connection, stream id); io thread only
  std::vector<std::weak_ptr<MuxConn>> conns;                 // io thread only
  int generation = 0;                                        // restarts so far; io thread only

  void notify() { cv.notify_all(); }
  bool cookie_ok(const RecordedRequest& r);
  static RecordedRequest record_of(const http::request<http::string_body>& req);
  void remember(const RecordedRequest& r);
  static bool holds_members(const json& args, const json& want);

  // Fires every reaction not fired yet whose trigger matches (the items of one a call triggers
  // take that call's arguments for their "{{args:POINTER}}" texts); runs on the io thread.
  void trigger(const std::string& opened, const std::string& method, const json& args);
  asio::awaitable<void> play(std::vector<ReactionSend> sends);
  http::response<http::string_body> make_response(int status, const Headers& headers, std::string body,
                                                  unsigned version, bool keep_alive);
  HttpReply handle_connect(const RecordedRequest& r);
  HttpReply default_route(const std::string& path, const RecordedRequest& r);

  // The RPC reply for one call: queued one-shot replies first, then the sticky handler.
  RpcReply rpc_reply(const std::string& method, const json& args);

  // An answer to a held interaction; under the mutex.
  RpcReply take_answer(const json& args);
  static std::string quoted(const std::string& s) { return json(s).dump(); }

  // Sends an item on the live "$events" stream; io thread only.
  void send_to_events(json item);

  // The events stream of connection `number` is gone, and its client id with it; io thread only.
  void forget_events_of(int number);
  void listen();
  asio::awaitable<void> delay(std::chrono::milliseconds d);
  asio::awaitable<void> session(tcp::socket socket);
  asio::awaitable<void> mux(beast::tcp_stream stream, http::request<http::string_body> req,
                            const RecordedRequest& rec);
  void on_open(const std::shared_ptr<MuxConn>& conn, const json& frame);
  static void send_item_to(MuxConn& conn, const std::string& stream_id, json value);
  // The live streams of `endpoint` that follow `session`, each with its connection; io thread only.
  std::vector<std::pair<std::shared_ptr<MuxConn>, std::string>> streams_following(const std::string& endpoint,
                                                                                  const std::string& session);
  // Where a reaction's items for `endpoint` go: as a Host sends a session's events to every stream
  // that follows it, every live stream that follows the session the endpoint's latest stream
  // follows; that latest stream alone where it follows none (or was cancelled). io thread only.
  std::vector<std::pair<std::shared_ptr<MuxConn>, std::string>> reaction_targets(const std::string& endpoint);

  // An item the client sent up a stream: the served terminal answers its input and resizes.
  void on_client_item(const std::shared_ptr<MuxConn>& conn, const json& frame);
  asio::awaitable<void> accept_loop();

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

  bool with_current(const std::function<void(MuxConn&)>& fn);
};

}  // namespace veknative::fakes
