#include "relay/link_agent.hpp"

#include <cstdlib>
#include <list>
#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/service_thread.hpp"
#include "net/websocket_connect.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

namespace {

auto link_log() { return base::logger("VEKNative::relay::link"); }

LinkError link_err(LinkError::Kind kind, std::string text) { return LinkError{kind, std::move(text)}; }

constexpr std::size_t kQueue = 64;

}  // namespace

std::string LinkError::full() const {
  switch (kind) {
    case Kind::Config: return "link config: " + text;
    case Kind::Transport: return "link transport: " + text;
    case Kind::Protocol: return "link protocol: " + text;
    case Kind::Host: return "link host: " + text;
  }
  return text;
}

Result<std::string, LinkError> encode_link_json(const json& frame) {
  try {
    return frame.dump();  // objects keep their members sorted by name
  } catch (const std::exception& e) {
    return err(link_err(LinkError::Kind::Protocol, fmt::format("encode frame: {}", e.what())));
  }
}

std::string link_hello(const LinkAgentSetup& s) {
  json hello = {{"type", "hello"},
                {"capabilities", json::array({"http", "ws"})},
                {"hostAuthority", s.advertised_authority},
                {"hostId", s.host_id},
                {"hostPort", s.host_port},
                {"machineId", s.machine_id ? json(*s.machine_id) : json(nullptr)},
                {"protocolVersion", 1},
                {"tokenEpoch", s.token_epoch}};
  return hello.dump(-1, ' ', false, json::error_handler_t::replace);
}

LinkHeaders headers_from_json(const json& value) {
  LinkHeaders out;
  if (!value.is_object()) return out;
  for (const auto& [name, v] : value.items())
    if (v.is_string()) out.emplace_back(name, v.get<std::string>());
  return out;
}

std::optional<std::uint32_t> link_channel_id(const json& frame) {
  auto it = frame.find("channelId");
  if (it == frame.end() || !it->is_number_unsigned()) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::string encode_data_frame(std::uint32_t channel, std::uint8_t kind, std::string_view payload) {
  std::string out(5 + payload.size(), '\0');
  out[0] = static_cast<char>(channel >> 24);
  out[1] = static_cast<char>(channel >> 16);
  out[2] = static_cast<char>(channel >> 8);
  out[3] = static_cast<char>(channel);
  out[4] = static_cast<char>(kind);
  if (!payload.empty()) std::memcpy(out.data() + 5, payload.data(), payload.size());
  return out;
}

std::optional<DataFrame> decode_data_frame(std::string_view m) {
  if (m.size() < 5) return std::nullopt;
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(m[i])); };
  return DataFrame{(b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3), static_cast<std::uint8_t>(b(4)), m.substr(5)};
}

bool route_prefix_matches(std::string_view path, std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return true;
  if (path == prefix) return true;
  return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix && path[prefix.size()] == '/';
}

std::string resolve_upstream_authority(const LinkAgentSetup& setup, std::string_view path) {
  path = path.substr(0, path.find('?'));
  const PathRoute* chosen = nullptr;
  std::size_t longest = 0;
  for (const auto& r : setup.routes) {
    if (!route_prefix_matches(path, r.prefix)) continue;
    if (!chosen || r.prefix.size() >= longest) {
      chosen = &r;
      longest = r.prefix.size();
    }
  }
  if (!chosen) return setup.host_addr;
  std::string_view host = setup.host_addr;
  auto colon = host.rfind(':');
  if (colon != std::string_view::npos && colon > 0) host = host.substr(0, colon);
  return fmt::format("{}:{}", host, chosen->port);
}

bool is_cast_path(std::string_view path) {
  path = path.substr(0, path.find('?'));
  return path == "/api/cast" || (path.size() >= 10 && path.substr(0, 10) == "/api/cast/");
}

bool link_header_value_ok(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

namespace {

bool header_name_ok(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

std::string lower(std::string_view s) { return base::ascii_lower(s); }

}  // namespace

CastTargetLookup local_cast_target(const std::function<std::optional<CastControlInfo>()>& control) {
  std::string mode = "both";
  if (const char* env = std::getenv("VEK_CAST_SERVICE")) {
    std::string m = lower(env);
    if (m == "off" || m == "none" || m == "0" || m == "false") mode = "off";
    else if (m == "lan" || m == "local") mode = "lan";
    else if (m == "relay" || m == "both") mode = m;
  }
  if (mode == "off" || mode == "lan") return {CastLookupKind::CastDisabled, {}};
  auto info = control ? control() : std::nullopt;
  if (!info || info->port == 0 || info->token.empty()) return {CastLookupKind::CastUnavailable, {}};
  return {CastLookupKind::Found, {fmt::format("127.0.0.1:{}", info->port), info->token}};
}

int next_link_backoff(int units) { return std::min(units * 2, 30); }

// ---- the agent ----

namespace {

struct WireMessage {
  enum class Kind { Text, Binary, Finish } kind = Kind::Text;
  std::string data;
};
// Queues hold pointers: the messages are never moved through the coroutine machinery.
using WriterQueue = asio::experimental::channel<void(beast::error_code, std::shared_ptr<WireMessage>)>;

struct Input {
  enum class Kind { Data, End, Close } kind = Kind::Data;
  std::uint8_t data_kind = 0;
  std::string payload;  // Data: the bytes; Close: the reason
};
using Inbox = asio::experimental::channel<void(beast::error_code, std::shared_ptr<Input>)>;
using ConnectDone = asio::experimental::channel<void(beast::error_code)>;
std::shared_ptr<Input> input_of(Input::Kind kind) {
  auto in = std::make_shared<Input>();
  in->kind = kind;
  return in;
}
std::shared_ptr<WireMessage> finish_message() {
  auto m = std::make_shared<WireMessage>();
  m->kind = WireMessage::Kind::Finish;
  return m;
}
using BodyQueue = asio::experimental::channel<void(beast::error_code, std::shared_ptr<std::string>)>;

template <class T>
using Task = asio::awaitable<T>;

// The frames are built outside the coroutines.
json close_frame(std::uint32_t id, const char* reason) {
  return {{"type", "close"}, {"channelId", id}, {"reason", reason}};
}
json error_frame(std::uint32_t id, const std::string& message) {
  return {{"type", "error"}, {"channelId", id}, {"code", "link_upstream_error"}, {"message", message}};
}
json type_frame(const char* type) { return {{"type", type}}; }
json response_frame(std::uint32_t id, unsigned status, json headers) {
  return {{"type", "response"}, {"channelId", id}, {"status", status}, {"headers", std::move(headers)}};
}
json json_reply_headers(std::size_t length) {
  return {{"content-type", "application/json"}, {"content-length", std::to_string(length)}};
}
json refusal(const char* error) { return {{"error", error}, {"ok", false}}; }

// Ends an inbox at once: its consumer and a producer waiting for room both see the end.
void end_inbox(Inbox& inbox) {
  inbox.close();
  inbox.cancel();
}

// The writer side every channel and the connection share.
struct LinkWriter {
  std::shared_ptr<WriterQueue> queue;

  Task<Result<void, LinkError>> send_message(std::shared_ptr<WireMessage> m) const {
    beast::error_code ec;
    co_await queue->async_send(beast::error_code{}, std::move(m), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return err(link_err(LinkError::Kind::Transport, "relay writer closed"));
    co_return Result<void, LinkError>{};
  }
  Task<Result<void, LinkError>> send_json(const json& frame) const {
    auto text = encode_link_json(frame);
    if (!text) co_return err(std::move(text).error());
    auto m = std::make_shared<WireMessage>();
    m->data = std::move(*text);
    co_return co_await send_message(std::move(m));
  }
  Task<Result<void, LinkError>> send_data(std::uint32_t channel, std::uint8_t kind, std::string_view payload) const {
    auto m = std::make_shared<WireMessage>();
    m->kind = WireMessage::Kind::Binary;
    m->data = encode_data_frame(channel, kind, payload);
    co_return co_await send_message(std::move(m));
  }
};

// What a connection shares with its channel tasks: their cancellation and whether it ended.
struct TaskSet : std::enable_shared_from_this<TaskSet> {
  std::list<asio::cancellation_signal> signals;
  bool ended = false;

  template <class F>
  void spawn(asio::any_io_executor ex, F&& f) {
    if (ended) return;
    auto it = signals.emplace(signals.end());
    asio::co_spawn(ex, std::forward<F>(f),
                   asio::bind_cancellation_slot(it->slot(), [self = shared_from_this(), it, ex](std::exception_ptr) {
                     // Later: the spawn still holds the slot while this runs.
                     asio::post(ex, [self, it] {
                       if (!self->ended) self->signals.erase(it);
                     });
                   }));
  }
  void cancel_all() {
    ended = true;
    for (auto& s : signals) s.emit(asio::cancellation_type::terminal);
  }
};

struct ChannelContext {
  std::uint32_t id = 0;
  std::string kind, method, path;
  LinkHeaders headers;
  std::shared_ptr<Inbox> inbox;
  LinkWriter writer;
  LinkAgentSetup setup;
  std::shared_ptr<TaskSet> tasks;
  const LinkAgentOptions* options = nullptr;
};

Result<std::pair<std::string, std::string>, std::string> split_authority(const std::string& authority) {
  auto u = boost::urls::parse_authority(authority);
  if (!u || u->host().empty()) return err(fmt::format("invalid authority {}", authority));
  std::string host(u->host_address());
  std::string port = u->has_port() && !u->port().empty() ? std::string(u->port()) : std::string("80");
  return std::make_pair(host, port);
}

template <class Stream>
Task<beast::error_code> connect_tcp(Stream& stream, const std::string& authority) {
  auto hp = split_authority(authority);
  if (!hp) co_return beast::error_code(asio::error::invalid_argument);
  tcp::resolver resolver(stream.get_executor());
  beast::error_code ec;
  auto results = co_await resolver.async_resolve(hp->first, hp->second, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  co_await beast::get_lowest_layer(stream).async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
  co_return ec;
}

Task<void> request_body_pump(std::shared_ptr<Inbox> inbox, std::shared_ptr<BodyQueue> body) {
  for (;;) {
    beast::error_code ec;
    auto [in_ec, in] = co_await inbox->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = in_ec;
    if (ec || !in || in->kind != Input::Kind::Data) break;
    if (in->data_kind != 1) continue;
    co_await body->async_send(beast::error_code{}, std::make_shared<std::string>(std::move(in->payload)), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  inbox->close();
  // The end of the body: an empty chunk.
  beast::error_code ec;
  co_await body->async_send(beast::error_code{}, std::make_shared<std::string>(), asio::redirect_error(asio::use_awaitable, ec));
}

Task<Result<void, LinkError>> send_json_reply(const LinkWriter& w, std::uint32_t id, unsigned status,
                                              const json& value) {
  std::string body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  json head = response_frame(id, status, json_reply_headers(body.size()));
  if (auto r = co_await w.send_json(head); !r) co_return r;
  if (!body.empty())
    if (auto r = co_await w.send_data(id, 2, body); !r) co_return r;
  co_return co_await w.send_json(close_frame(id, "done"));
}

Task<void> write_request_body(std::shared_ptr<beast::tcp_stream> up, std::shared_ptr<BodyQueue> body, bool chunked,
                              std::shared_ptr<bool> failed) {
  for (;;) {
    beast::error_code ec;
    auto [piece_ec, piece] = co_await body->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = piece_ec;
    if (ec || !piece) break;
    std::string& chunk = *piece;
    if (chunk.empty()) {
      if (chunked) co_await asio::async_write(*up, asio::buffer("0\r\n\r\n", 5), asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    if (chunked) {
      std::string size = fmt::format("{:x}\r\n", chunk.size());
      chunk += "\r\n";
      std::array<asio::const_buffer, 2> bufs{asio::buffer(size), asio::buffer(chunk)};
      co_await asio::async_write(*up, bufs, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      co_await asio::async_write(*up, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
      *failed = true;
      break;
    }
  }
  body->close();
}

Task<Result<void, LinkError>> forward_http_channel(ChannelContext& c) {
  auto ex = co_await asio::this_coro::executor;
  auto body = std::make_shared<BodyQueue>(ex, kQueue);
  c.tasks->spawn(ex, request_body_pump(c.inbox, body));
  auto host_err = [](std::string t) { return err(link_err(LinkError::Kind::Host, std::move(t))); };

  std::optional<CastTarget> cast;
  if (is_cast_path(c.path)) {
    auto found = local_cast_target(c.options->cast_control);
    if (found.kind != CastLookupKind::Found) {
      body->close();
      end_inbox(*c.inbox);
      co_return co_await send_json_reply(
          c.writer, c.id, 503, refusal(found.kind == CastLookupKind::CastDisabled ? "cast_disabled" : "cast_unavailable"));
    }
    cast = found.target;
  }
  std::string authority = cast ? cast->authority : resolve_upstream_authority(c.setup, c.path);

  // The request head, checked before anything leaves.
  std::optional<std::string> phone_auth;
  for (const auto& [n, v] : c.headers)
    if (ascii_equal_ignore_case(n, "authorization")) {
      phone_auth = v;
      break;
    }
  std::string target = c.path.empty() || c.path[0] != '/' ? "/" + c.path : c.path;
  if (!header_name_ok(c.method)) co_return host_err(fmt::format("build request: invalid method {}", c.method));
  for (char ch : target)
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F) co_return host_err("build request: invalid URL");
  std::string host_value = cast ? cast->authority : c.setup.advertised_authority;
  if (!link_header_value_ok(host_value) || host_value.find('\n') != std::string::npos)
    co_return host_err("build request: invalid header value");
  std::string head = fmt::format("{} {} HTTP/1.1\r\nhost: {}\r\n", c.method, target, host_value);
  bool has_length = false, chunked = false;
  for (const auto& [n, v] : c.headers) {
    if (ascii_equal_ignore_case(n, "host")) continue;
    if (cast && ascii_equal_ignore_case(n, "authorization")) continue;
    if (!header_name_ok(n)) co_return host_err(fmt::format("build request: invalid header name {:?}", n));
    if (!link_header_value_ok(v)) co_return host_err(fmt::format("build request: invalid header value for {}", n));
    if (ascii_equal_ignore_case(n, "content-length")) has_length = true;
    if (ascii_equal_ignore_case(n, "transfer-encoding")) chunked = lower(v).find("chunked") != std::string::npos;
    head += fmt::format("{}: {}\r\n", n, v);
  }
  if (cast) head += fmt::format("authorization: {}\r\n", phone_auth ? *phone_auth : "Bearer " + cast->token);
  bool bodiless = !has_length && !chunked && (c.method == "GET" || c.method == "HEAD");
  if (!has_length && !chunked && !bodiless) {
    // A streamed body without a length: sent in chunks.
    head += "transfer-encoding: chunked\r\n";
    chunked = true;
  }
  head += "\r\n";

  auto upstream = std::make_shared<beast::tcp_stream>(ex);
  auto& up = *upstream;
  if (auto ec = co_await connect_tcp(up, authority))
    co_return host_err(fmt::format("local host request: connect {}: {}", authority, ec.message()));
  beast::error_code ec;
  co_await asio::async_write(up, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return host_err(fmt::format("local host request: {}", ec.message()));
  auto body_failed = std::make_shared<bool>(false);
  if (!bodiless) {
    c.tasks->spawn(ex, write_request_body(upstream, body, chunked, body_failed));
  } else {
    body->close();
  }

  // Room for whole 64 KiB reads: an empty buffer makes every read of the body a 512-byte one.
  beast::flat_buffer buf;
  buf.reserve(64 * 1024);
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  if (c.method == "HEAD") parser.skip(true);
  co_await http::async_read_header(up, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return host_err(fmt::format("local host request: {}", ec.message()));
  json headers = json::object();
  for (const auto& f : parser.get()) {
    std::string v(f.value());
    if (!std::all_of(v.begin(), v.end(), [](char ch) {
          auto u = static_cast<unsigned char>(ch);
          return u == 9 || (u >= 32 && u <= 126);
        }))
      continue;
    headers[lower(std::string(f.name_string()))] = v;
  }
  json response = response_frame(c.id, parser.get().result_int(), std::move(headers));
  if (auto r = co_await c.writer.send_json(response); !r) co_return r;
  std::vector<char> chunk(64 * 1024);
  while (!parser.is_done()) {
    parser.get().body().data = chunk.data();
    parser.get().body().size = chunk.size();
    co_await http::async_read(up, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      end_inbox(*c.inbox);
      co_return host_err(fmt::format("response body: {}", ec.message()));
    }
    std::size_t n = chunk.size() - parser.get().body().size;
    if (n > 0)
      if (auto r = co_await c.writer.send_data(c.id, 2, std::string_view(chunk.data(), n)); !r) co_return r;
  }
  end_inbox(*c.inbox);
  beast::error_code ignored;
  up.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return co_await c.writer.send_json(close_frame(c.id, "done"));
}

Task<void> ws_inbound_pump(std::shared_ptr<net::detail::PlainWebSocket> ws, std::shared_ptr<Inbox> inbox,
                           std::shared_ptr<bool> closing) {
  for (;;) {
    beast::error_code ec;
    auto [item_ec, item] = co_await inbox->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = item_ec;
    if (ec || !item || item->kind == Input::Kind::End) break;
    Input& in = *item;
    if (in.kind == Input::Kind::Close) {
      *closing = true;
      co_await ws->async_close(websocket::close_reason(websocket::close_code::normal, in.payload),
                               asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    if (in.data_kind == 3) {
      std::string text = base::utf8_lossy(in.payload);
      ws->text(true);
      co_await ws->async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    } else if (in.data_kind == 4) {
      ws->binary(true);
      co_await ws->async_write(asio::buffer(in.payload), asio::redirect_error(asio::use_awaitable, ec));
    } else {
      continue;
    }
    if (ec) break;
  }
  inbox->close();
}

Task<Result<void, LinkError>> run_ws_channel(ChannelContext& c) {
  auto ex = co_await asio::this_coro::executor;
  auto host_err = [](std::string t) { return err(link_err(LinkError::Kind::Host, std::move(t))); };
  std::string authority = resolve_upstream_authority(c.setup, c.path);
  auto hp = split_authority(authority);
  if (!hp) co_return host_err(fmt::format("build ws request: {}", hp.error()));
  if (!link_header_value_ok(c.setup.advertised_authority))
    co_return host_err("invalid host authority: failed to parse header value");
  net::detail::WebSocketTarget t;
  t.host = hp->first;
  t.port = hp->second;
  t.host_header = c.setup.advertised_authority;
  t.target = c.path.empty() || c.path[0] != '/' ? "/" + c.path : c.path;
  for (const auto& [n, v] : c.headers) {
    if (ascii_equal_ignore_case(n, "host") || !header_name_ok(n) || !link_header_value_ok(v)) continue;
    if (v.find_first_of("\r\n") != std::string::npos) continue;
    t.headers.emplace_back(lower(n), v);
  }
  auto ws = std::make_shared<net::detail::PlainWebSocket>(ex);
  ws->read_message_max(std::size_t{64} << 20);
  tcp::resolver resolver(ex);
  auto done = std::make_shared<ConnectDone>(ex, 1);
  auto outcome = std::make_shared<beast::error_code>();
  net::detail::start_websocket_connect(*ws, resolver, std::move(t), [done, outcome](beast::error_code ec) {
    *outcome = ec;
    done->try_send(beast::error_code{});
  });
  beast::error_code wait_ec;
  co_await done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec));
  beast::error_code ec = *outcome;
  if (wait_ec) {
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
    co_return host_err("local ws connect: cancelled");
  }
  if (ec) co_return host_err(fmt::format("local ws connect: {}", ec.message()));

  auto closing = std::make_shared<bool>(false);
  c.tasks->spawn(ex, ws_inbound_pump(ws, c.inbox, closing));
  beast::flat_buffer buf;
  for (;;) {
    co_await ws->async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
    // The end of the read half; once the relay's close went out, whatever ends the read is that.
    if (ec == websocket::error::closed || ec == asio::error::eof || (ec && *closing)) break;
    if (ec) {
      end_inbox(*c.inbox);
      co_return host_err(fmt::format("local ws: {}", ec.message()));
    }
    std::string data = beast::buffers_to_string(buf.data());
    buf.consume(buf.size());
    if (auto r = co_await c.writer.send_data(c.id, ws->got_text() ? 3 : 4, data); !r) co_return r;
  }
  end_inbox(*c.inbox);
  co_return co_await c.writer.send_json(close_frame(c.id, "done"));
}

Task<void> run_link_channel(ChannelContext c) {
  Result<void, LinkError> r;
  if (c.kind == "http")
    r = co_await forward_http_channel(c);
  else if (c.kind == "ws")
    r = co_await run_ws_channel(c);
  else
    r = err(link_err(LinkError::Kind::Protocol, fmt::format("unknown channel kind {}", c.kind)));
  end_inbox(*c.inbox);
  if (r || c.tasks->ended) co_return;
  std::string text = r.error().full();
  link_log()->warn("link: channel failed channel_id={} error={}", c.id, text);
  (void)co_await c.writer.send_json(error_frame(c.id, text));
  (void)co_await c.writer.send_json(close_frame(c.id, "error"));
}

template <class Ws>
Task<void> link_writer_task(std::shared_ptr<Ws> ws, std::shared_ptr<WriterQueue> queue) {
  for (;;) {
    beast::error_code ec;
    auto [item_ec, item] = co_await queue->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = item_ec;
    if (ec || !item || item->kind == WireMessage::Kind::Finish) break;
    WireMessage& m = *item;
    ws->binary(m.kind == WireMessage::Kind::Binary);
    co_await ws->async_write(asio::buffer(m.data), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  queue->close();
  beast::error_code ec;
  co_await ws->async_close(websocket::close_code::normal, asio::redirect_error(asio::use_awaitable, ec));
}

// Pings at once and then every interval (missed ticks are not made up); the idle limit or a failed
// ping ends the read loop.
template <class Ws>
Task<void> link_pinger(LinkAgentSetup setup, std::chrono::milliseconds idle_limit, LinkWriter writer,
                       std::shared_ptr<std::chrono::steady_clock::time_point> activity, std::shared_ptr<Ws> ws,
                       std::shared_ptr<bool> stop_reading) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    tick.expires_at(next);
    beast::error_code ec;
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec || *stop_reading) co_return;
    auto now = std::chrono::steady_clock::now();
    if (now - *activity > idle_limit) {
      link_log()->warn("link: idle timeout host_id={}", setup.host_id);
      break;
    }
    if (!co_await writer.send_json(type_frame("ping"))) break;
    next = std::max(next + setup.ping_interval, std::chrono::steady_clock::now());
  }
  *stop_reading = true;
  beast::get_lowest_layer(*ws).cancel();
}

}  // namespace

struct LinkAgent::Impl {
  LinkAgentSetup setup;
  LinkAgentOptions options;
  net::ServiceThread thread{"vek-relay-link"};

  Task<void> run();
  template <class Ws>
  Task<Result<void, LinkError>> connect(std::shared_ptr<Ws> ws, const std::string& host, const std::string& port,
                                        const std::string& host_header, const std::string& target);
  Task<Result<void, LinkError>> connect_link();
};

template <class Ws>
Task<Result<void, LinkError>> LinkAgent::Impl::connect(std::shared_ptr<Ws> ws, const std::string& host,
                                                       const std::string& port, const std::string& host_header,
                                                       const std::string& target) {
  auto ex = co_await asio::this_coro::executor;
  auto transport = [](std::string t) { return err(link_err(LinkError::Kind::Transport, std::move(t))); };
  auto protocol = [](std::string t) { return err(link_err(LinkError::Kind::Protocol, std::move(t))); };
  ws->read_message_max(std::size_t{64} << 20);
  // Whole data frames in one write: the masking buffer would otherwise cut each into 4 KiB pieces.
  ws->write_buffer_bytes(std::size_t{64} << 10);
  // Beast answers the relay's pings; the link counts them as activity.
  auto activity = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  tcp::resolver resolver(ex);
  auto done = std::make_shared<ConnectDone>(ex, 1);
  auto outcome = std::make_shared<beast::error_code>();
  net::detail::start_websocket_connect(
      *ws, resolver, {host, port, host_header, target, {{"authorization", "Bearer " + setup.agent_token}}},
      [done, outcome](beast::error_code ec) {
        *outcome = ec;
        done->try_send(beast::error_code{});
      });
  asio::steady_timer timer(ex);
  timer.expires_after(options.timings.connect_timeout);
  beast::error_code wait_ec;
  auto first = co_await (done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec)) ||
                         timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    resolver.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
    co_await done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec));
    co_return transport("connect timeout");
  }
  if (*outcome) co_return transport(outcome->message());

  beast::error_code ec;
  std::string hello = link_hello(setup);
  ws->text(true);
  co_await ws->async_write(asio::buffer(hello), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return transport(ec.message());

  bool control_seen = false;
  std::string control_kind;
  Ws* raw = ws.get();
  ws->control_callback([&control_seen, &control_kind, activity, raw](websocket::frame_type kind,
                                                                    beast::string_view payload) {
    *activity = std::chrono::steady_clock::now();
    if (!control_seen && kind != websocket::frame_type::close) {
      control_seen = true;
      beast::get_lowest_layer(*raw).cancel();  // the handshake has failed
      control_kind = fmt::format("{}({:?})", kind == websocket::frame_type::ping ? "Ping" : "Pong",
                                 std::string(payload));
    }
  });
  beast::flat_buffer buf;
  timer.expires_after(options.timings.hello_timeout);
  beast::error_code read_ec;
  auto got = co_await (ws->async_read(buf, asio::redirect_error(asio::use_awaitable, read_ec)) ||
                       timer.async_wait(asio::use_awaitable));
  if (control_seen) co_return protocol(fmt::format("expected hello_ok, got {}", control_kind));
  if (got.index() == 1) co_return protocol("hello_ok timeout");
  if (read_ec == websocket::error::closed) co_return protocol("relay closed during hello");
  if (read_ec == asio::error::eof) co_return protocol("relay closed before hello_ok");
  if (read_ec) co_return transport(read_ec.message());
  std::string text = beast::buffers_to_string(buf.data());
  buf.consume(buf.size());
  if (!ws->got_text()) co_return protocol(fmt::format("expected hello_ok, got Binary({:?})", text));
  json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded()) co_return protocol("invalid hello_ok: not valid JSON");
  auto type = reply.is_object() ? reply.find("type") : reply.end();
  if (!reply.is_object() || type == reply.end() || !type->is_string() || *type != "hello_ok")
    co_return protocol(fmt::format("expected hello_ok, got {}", reply.is_object() && type != reply.end()
                                                                    ? type->dump()
                                                                    : std::string("null")));
  auto version = reply.find("protocolVersion");
  if (version == reply.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
    co_return protocol("protocol version mismatch");

  // Running.
  ws->control_callback([activity](websocket::frame_type, beast::string_view) {
    *activity = std::chrono::steady_clock::now();
  });
  auto queue = std::make_shared<WriterQueue>(ex, kQueue);
  asio::co_spawn(ex, link_writer_task(ws, queue), asio::detached);
  LinkWriter writer{queue};
  std::map<std::uint32_t, std::shared_ptr<Inbox>> table;
  auto tasks = std::make_shared<TaskSet>();
  *activity = std::chrono::steady_clock::now();

  // Pings run beside the read loop; a failed ping or the idle limit closes the socket.
  auto stop_reading = std::make_shared<bool>(false);
  asio::cancellation_signal ping_cancel;
  asio::co_spawn(ex, link_pinger<Ws>(setup, options.timings.idle_limit, writer, activity, ws, stop_reading), asio::bind_cancellation_slot(ping_cancel.slot(), asio::detached));

  auto deliver = [](std::shared_ptr<Inbox> inbox, std::shared_ptr<Input> in) -> Task<void> {
    beast::error_code ec;
    co_await inbox->async_send(beast::error_code{}, std::move(in), asio::redirect_error(asio::use_awaitable, ec));
  };
  for (;;) {
    co_await ws->async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
    if (*stop_reading) break;
    if (ec) {
      if (ec != websocket::error::closed && ec != asio::error::eof)
        link_log()->debug("link: socket error error={}", ec.message());
      break;
    }
    *activity = std::chrono::steady_clock::now();
    std::string msg = beast::buffers_to_string(buf.data());
    buf.consume(buf.size());
    if (!ws->got_text()) {
      auto frame = decode_data_frame(msg);
      if (!frame) continue;
      auto it = table.find(frame->channel);
      if (it == table.end()) continue;
      auto item = std::make_shared<Input>();
      item->data_kind = frame->kind;
      item->payload.assign(frame->payload);
      co_await deliver(it->second, std::move(item));
      continue;
    }
    json f = json::parse(msg, nullptr, false);
    if (f.is_discarded()) {
      link_log()->warn("link: invalid JSON from relay error={}", "not valid JSON");
      continue;
    }
    std::string t;
    if (f.is_object())
      if (auto it = f.find("type"); it != f.end() && it->is_string()) t = it->get<std::string>();
    auto text_of = [&](const char* key, std::string dflt) {
      auto it = f.find(key);
      return it != f.end() && it->is_string() ? it->get<std::string>() : dflt;
    };
    if (t == "open") {
      auto id = link_channel_id(f);
      if (!id) continue;
      auto inbox = std::make_shared<Inbox>(ex, kQueue);
      if (auto old = table.find(*id); old != table.end()) co_await deliver(old->second, input_of(Input::Kind::End));
      table[*id] = inbox;
      ChannelContext c{*id,  text_of("kind", ""),     text_of("method", "GET"),
                       text_of("path", ""),
                       headers_from_json(f.contains("headers") ? f["headers"] : json()),
                       inbox, writer, setup, tasks, &options};
      tasks->spawn(ex, run_link_channel(std::move(c)));
    } else if (t == "end" || t == "close") {
      auto id = link_channel_id(f);
      if (!id) continue;
      auto it = table.find(*id);
      if (it == table.end()) continue;
      auto inbox = it->second;
      table.erase(it);
      auto item = input_of(t == "end" ? Input::Kind::End : Input::Kind::Close);
      if (t == "close") item->payload = text_of("reason", "closed");
      co_await deliver(inbox, std::move(item));
    } else if (t == "ping") {
      (void)co_await writer.send_json(type_frame("pong"));
    } else if (t == "pong" || t == "data") {
    } else if (t == "error") {
      link_log()->warn("link: relay error code={} message={}", f.value("code", json()).dump(),
                       f.value("message", json()).dump());
    } else {
      link_log()->debug("link: ignoring control frame other={}", t);
    }
  }

  // Teardown: channels see their inbox end, their tasks are cancelled, the writer finishes.
  *stop_reading = true;
  ping_cancel.emit(asio::cancellation_type::terminal);
  for (auto& [id, inbox] : table) {
    if (!inbox->try_send(beast::error_code{}, input_of(Input::Kind::End))) inbox->close();
  }
  table.clear();
  tasks->cancel_all();
  co_await queue->async_send(beast::error_code{}, finish_message(),
                             asio::redirect_error(asio::use_awaitable, ec));
  co_return Result<void, LinkError>{};
}

Task<Result<void, LinkError>> LinkAgent::Impl::connect_link() {
  auto ex = co_await asio::this_coro::executor;
  auto config = [](std::string t) { return err(link_err(LinkError::Kind::Config, std::move(t))); };
  auto u = boost::urls::parse_uri(setup.link_url);
  if (!u) co_return config(fmt::format("build upgrade request: {}", u.error().message()));
  const bool tls = u->scheme() == "wss";
  if (u->scheme() != "ws" && !tls) co_return config("build upgrade request: unsupported URL scheme");
  if (u->host().empty()) co_return config("build upgrade request: no host");
  if (!link_header_value_ok(setup.agent_token))
    co_return config("invalid agent token header: failed to parse header value");
  std::string host(u->host_address());
  std::string port = u->has_port() ? std::string(u->port()) : std::string(tls ? "443" : "80");
  std::string target(u->encoded_target());
  if (target.empty() || target[0] != '/') target = "/" + target;
  std::string host_header(u->encoded_host_and_port());
  if (tls) {
    std::shared_ptr<asio::ssl::context> ctx;
    try {
      ctx = net::detail::client_tls_context(options.ca_file);
    } catch (const std::exception& e) {
      co_return err(link_err(LinkError::Kind::Transport, e.what()));
    }
    // The context lives as long as the stream: the writer may still be closing it.
    struct Tls {
      std::shared_ptr<asio::ssl::context> ctx;
      net::detail::TlsWebSocket ws;
    };
    auto holder = std::make_shared<Tls>(Tls{ctx, net::detail::TlsWebSocket(ex, *ctx)});
    co_return co_await connect(std::shared_ptr<net::detail::TlsWebSocket>(holder, &holder->ws), host, port,
                               host_header, target);
  }
  co_return co_await connect(std::make_shared<net::detail::PlainWebSocket>(ex), host, port, host_header, target);
}

Task<void> LinkAgent::Impl::run() {
  auto ex = co_await asio::this_coro::executor;
  int backoff = 1;
  asio::steady_timer wait(ex);
  for (;;) {
    auto r = co_await connect_link();
    if (r) {
      backoff = 1;
      link_log()->info("link: disconnected host_id={}", setup.host_id);
    } else {
      link_log()->warn("link: connection failed host_id={} error={}", setup.host_id, r.error().full());
    }
    if (options.on_backoff) options.on_backoff(backoff);
    wait.expires_after(options.timings.backoff_unit * backoff);
    co_await wait.async_wait(asio::use_awaitable);
    backoff = next_link_backoff(backoff);
  }
}

LinkAgent::LinkAgent(LinkAgentSetup setup, LinkAgentOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->setup = std::move(setup);
  impl_->options = std::move(options);
  asio::co_spawn(impl_->thread.context(), impl_->run(), asio::detached);
}

LinkAgent::~LinkAgent() { impl_->thread.stop(); }

}  // namespace veknative::relay
