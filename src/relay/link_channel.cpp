// The channels of the link: one HTTP request or one WebSocket of a phone, carried to the local Host
// or the service a path route names.
#include <array>
#include <cstdlib>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/websocket_client.hpp"
#include "relay/link_agent.hpp"
#include "relay/link_tasks.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace link_detail;

namespace {

bool header_name_ok(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace
namespace {

// VEK_CAST_SERVICE alone: casting over the relay unless it names "off" or "lan" (or their aliases).
bool cast_mode_of_environment_allows() {
  const char* env = std::getenv("VEK_CAST_SERVICE");
  if (!env) return true;
  const std::string m = base::ascii_lower(base::trim_unicode(env));
  return !(m == "off" || m == "none" || m == "0" || m == "false" || m == "lan" || m == "local");
}

}  // namespace

CastTargetLookup local_cast_target(const std::function<std::optional<CastControlInfo>()>& control,
                                   const std::function<bool()>& allowed) {
  if (!(allowed ? allowed() : cast_mode_of_environment_allows())) return {CastLookupKind::CastDisabled, {}};
  auto info = control ? control() : std::nullopt;
  if (!info || info->port == 0 || info->token.empty()) return {CastLookupKind::CastUnavailable, {}};
  return {CastLookupKind::Found, {fmt::format("127.0.0.1:{}", info->port), info->token, info->caller_key}};
}
namespace {

// The frames are built outside the coroutines.
json close_frame(std::uint32_t id, const char* reason) {
  return {{"type", "close"}, {"channelId", id}, {"reason", reason}};
}
json error_frame(std::uint32_t id, const std::string& message) {
  return {{"type", "error"}, {"channelId", id}, {"code", "link_upstream_error"}, {"message", message}};
}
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
    co_await body->async_send(beast::error_code{}, std::make_shared<std::string>(std::move(in->payload)),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  inbox->close();
  // The end of the body: an empty chunk.
  beast::error_code ec;
  co_await body->async_send(beast::error_code{}, std::make_shared<std::string>(),
                            asio::redirect_error(asio::use_awaitable, ec));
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
      if (chunked)
        co_await asio::async_write(*up, asio::buffer("0\r\n\r\n", 5), asio::redirect_error(asio::use_awaitable, ec));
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
    auto found = local_cast_target(c.options->cast_control, c.options->cast_allowed);
    if (found.kind != CastLookupKind::Found) {
      body->close();
      end_inbox(*c.inbox);
      co_return co_await send_json_reply(
          c.writer, c.id, 503,
          refusal(found.kind == CastLookupKind::CastDisabled ? "cast_disabled" : "cast_unavailable"));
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
    if (ascii_equal_ignore_case(n, "host") || ascii_equal_ignore_case(n, "x-vek-caller")) continue;
    if (cast && ascii_equal_ignore_case(n, "authorization")) continue;
    if (!header_name_ok(n)) co_return host_err(fmt::format("build request: invalid header name {:?}", n));
    if (!link_header_value_ok(v)) co_return host_err(fmt::format("build request: invalid header value for {}", n));
    if (ascii_equal_ignore_case(n, "content-length")) has_length = true;
    if (ascii_equal_ignore_case(n, "transfer-encoding"))
      chunked = base::ascii_lower(v).find("chunked") != std::string::npos;
    head += fmt::format("{}: {}\r\n", n, v);
  }
  if (cast) head += fmt::format("authorization: {}\r\n", phone_auth ? *phone_auth : "Bearer " + cast->token);
  if (cast && !cast->caller_key.empty()) head += fmt::format("x-vek-caller: {} relay\r\n", cast->caller_key);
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
    headers[base::ascii_lower(std::string(f.name_string()))] = v;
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

Task<void> ws_inbound_pump(std::shared_ptr<net::WebSocketClient> ws, std::shared_ptr<Inbox> inbox,
                           std::shared_ptr<bool> closing) {
  for (;;) {
    beast::error_code ec;
    auto [item_ec, item] = co_await inbox->async_receive(asio::as_tuple(asio::use_awaitable));
    ec = item_ec;
    if (ec || !item || item->kind == Input::Kind::End) break;
    Input& in = *item;
    if (in.kind == Input::Kind::Close) {
      *closing = true;
      co_await net::async_close(*ws, 1000, in.payload, asio::redirect_error(asio::use_awaitable, ec));
      break;
    }
    if (in.data_kind == 3) {
      std::string text = base::utf8_lossy(in.payload);
      co_await net::async_write(*ws, text, true, asio::redirect_error(asio::use_awaitable, ec));
    } else if (in.data_kind == 4) {
      co_await net::async_write(*ws, in.payload, false, asio::redirect_error(asio::use_awaitable, ec));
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
  net::WebSocketClient::Target t;
  t.host = hp->first;
  t.port = hp->second;
  t.host_header = c.setup.advertised_authority;
  t.target = c.path.empty() || c.path[0] != '/' ? "/" + c.path : c.path;
  for (const auto& [n, v] : c.headers) {
    if (ascii_equal_ignore_case(n, "host") || !header_name_ok(n) || !link_header_value_ok(v)) continue;
    if (v.find_first_of("\r\n") != std::string::npos) continue;
    t.headers.emplace_back(base::ascii_lower(n), v);
  }
  auto ws = net::WebSocketClient::create(ex);
  ws->read_message_max(std::size_t{64} << 20);
  auto done = std::make_shared<ConnectDone>(ex, 1);
  auto outcome = std::make_shared<beast::error_code>();
  ws->connect(std::move(t), [done, outcome](beast::error_code ec) {
    *outcome = ec;
    done->try_send(beast::error_code{});
  });
  beast::error_code wait_ec;
  co_await done->async_receive(asio::redirect_error(asio::use_awaitable, wait_ec));
  beast::error_code ec = *outcome;
  if (wait_ec) {
    ws->close_socket();
    co_return host_err("local ws connect: cancelled");
  }
  if (ec) co_return host_err(fmt::format("local ws connect: {}", ec.message()));

  auto closing = std::make_shared<bool>(false);
  c.tasks->spawn(ex, ws_inbound_pump(ws, c.inbox, closing));
  for (;;) {
    std::string data = co_await net::async_read(*ws, asio::redirect_error(asio::use_awaitable, ec));
    // The end of the read half; once the relay's close went out, whatever ends the read is that.
    if (net::WebSocketClient::is_closed(ec) || ec == asio::error::eof || (ec && *closing)) break;
    if (ec) {
      end_inbox(*c.inbox);
      co_return host_err(fmt::format("local ws: {}", ec.message()));
    }
    if (auto r = co_await c.writer.send_data(c.id, ws->got_text() ? 3 : 4, data); !r) co_return r;
  }
  end_inbox(*c.inbox);
  co_return co_await c.writer.send_json(close_frame(c.id, "done"));
}

}  // namespace

Task<void> link_detail::run_link_channel(ChannelContext c) {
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
  link_log()->warn("link: channel failed channel_id={} error={}", c.id, base::log_escape(text));
  (void)co_await c.writer.send_json(error_frame(c.id, text));
  (void)co_await c.writer.send_json(close_frame(c.id, "error"));
}

}  // namespace veknative::relay
