#include "lan_gateway/lan_gateway.hpp"

// GCC 12 pairs a coroutine frame's sized operator delete with the global operator new it inlined
// elsewhere and warns; Asio's frame allocator is consistent.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/log.hpp"
#include "lan_gateway/heads.hpp"
#include "net/host_check.hpp"
#include "net/listener.hpp"
#include "net/raw_exchange.hpp"

namespace veknative::lan_gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

auto gateway_log() { return base::logger("VEKNative::lan_gateway"); }

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::size_t kHeadRead = 4096;
constexpr std::size_t kChunkLineLimit = 4096;

// A failed step of a proxied connection, logged at debug level.
struct ProxyError {
  std::string text;
};

// A stream with the bytes already received from it: reads take the buffer first.
struct Reader {
  beast::tcp_stream& stream;
  beast::flat_buffer& buffer;
  std::chrono::milliseconds timeout;              // for each read
  std::function<void(std::size_t)> on_read = {};  // told the size of each read of the stream
};

// A stream with framing bytes (heads, chunk lines) held back to go out with the next data in one
// write. Whoever waits for input first sends what is held (see fill), so nothing already received
// waits for what comes next.
struct Writer {
  beast::tcp_stream& stream;
  std::string held;
  std::chrono::milliseconds timeout;  // for what the connection does not take at once
};

// Writes the held bytes and then `bytes`: what the connection takes at once goes without a turn of
// the event loop, the rest when there is room.
asio::awaitable<void> write_all(Writer& to, std::string_view bytes, const char* context) {
  std::string_view pieces[2] = {to.held, bytes};
  beast::error_code ec;
  std::size_t sent = net::detail::send_now(to.stream.socket(), pieces, ec);
  if (!ec) {
    for (auto& piece : pieces) {
      const std::size_t n = std::min(sent, piece.size());
      piece.remove_prefix(n);
      sent -= n;
    }
    if (!pieces[0].empty() || !pieces[1].empty()) {
      std::array<asio::const_buffer, 2> rest = {asio::buffer(pieces[0].data(), pieces[0].size()),
                                                asio::buffer(pieces[1].data(), pieces[1].size())};
      to.stream.expires_after(to.timeout);
      co_await asio::async_write(to.stream, rest, asio::redirect_error(asio::use_awaitable, ec));
      to.stream.expires_never();
    }
  }
  to.held.clear();
  if (ec == beast::error::timeout) ec = asio::error::timed_out;
  if (ec) throw ProxyError{context ? fmt::format("{}: {}", context, ec.message()) : ec.message()};
}

asio::awaitable<void> flush(Writer& to, const char* context) {
  if (!to.held.empty()) co_await write_all(to, {}, context);
}

// Before a framing fault ends the copy: what is held still goes out, as it would have without
// holding back.
asio::awaitable<void> flush_quietly(Writer& to) {
  try {
    co_await flush(to, nullptr);
  } catch (const ProxyError&) {
  }
}

// Appends one read of the stream to the buffer, after sending what `to` holds; false at the end
// of the stream. A read error is worded with `context` in front when one is given.
asio::awaitable<bool> fill(Reader& r, Writer& to, std::size_t at_most, const char* context = nullptr) {
  co_await flush(to, "write body");
  beast::error_code ec;
  r.stream.expires_after(r.timeout);
  std::size_t n =
      co_await r.stream.async_read_some(r.buffer.prepare(at_most), asio::redirect_error(asio::use_awaitable, ec));
  r.stream.expires_never();
  r.buffer.commit(n);
  if (n && r.on_read) r.on_read(n);
  if (ec == asio::error::eof) co_return false;
  if (ec == beast::error::timeout) throw ProxyError{fmt::format("nothing received for {} ms", r.timeout.count())};
  if (ec) throw ProxyError{context ? fmt::format("{}: {}", context, ec.message()) : ec.message()};
  co_return n > 0;
}

std::string_view buffered(const Reader& r) {
  return {static_cast<const char*>(r.buffer.data().data()), r.buffer.size()};
}

asio::awaitable<void> copy_exact(Reader& from, Writer& to, std::uint64_t length) {
  while (length > 0) {
    if (from.buffer.size() == 0 &&
        !co_await fill(from, to, static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece))))
      throw ProxyError{fmt::format("connection closed with {} body bytes missing", length)};
    auto piece = buffered(from).substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)));
    co_await write_all(to, piece, "write body");
    length -= piece.size();
    from.buffer.consume(piece.size());
  }
}

// One line of chunk framing with its CR LF.
asio::awaitable<std::string> read_chunk_line(Reader& r, Writer& to) {
  for (;;) {
    auto data = buffered(r);
    // The limit holds for a line already in the buffer (the start of a body is read before the
    // copy) as for one read a byte at a time.
    const auto at = data.find("\r\n");
    if (at != std::string_view::npos && at < kChunkLineLimit) {
      std::string line(data.substr(0, at + 2));
      r.buffer.consume(at + 2);
      co_return line;
    }
    if (at != std::string_view::npos || data.size() > kChunkLineLimit) {
      co_await flush_quietly(to);
      throw ProxyError{"chunk line too long"};
    }
    // One byte at a time: the line's limit counts what the peer sent before its CR LF, and no
    // byte after the line is taken from the stream.
    if (!co_await fill(r, to, 1, "read chunk line")) throw ProxyError{"connection closed inside a chunk line"};
  }
}

// Passes one chunked body on unchanged, size lines and trailer included. The CR LF after each
// chunk's data is checked, so that the next size line is where the framing says it is. A size
// line goes out with its chunk's first bytes, a chunk's CR LF with the next size line.
asio::awaitable<void> copy_chunked(Reader& from, Writer& to) {
  for (;;) {
    std::string line = co_await read_chunk_line(from, to);
    auto size = parse_chunk_size(line);
    if (!size) {
      co_await flush_quietly(to);
      throw ProxyError{size.error()};
    }
    to.held += line;
    if (*size == 0) break;
    co_await copy_exact(from, to, *size);
    while (from.buffer.size() < 2)
      if (!co_await fill(from, to, kPiece)) throw ProxyError{"connection closed with 2 body bytes missing"};
    if (buffered(from).substr(0, 2) != "\r\n") throw ProxyError{"chunk data not followed by CR LF"};
    to.held += "\r\n";
    from.buffer.consume(2);
  }
  for (;;) {
    std::string line = co_await read_chunk_line(from, to);
    if (line != "\r\n" && !valid_trailer_line(line)) {
      co_await flush_quietly(to);
      throw ProxyError{fmt::format("invalid trailer line {}", base::log_escape(line))};
    }
    to.held += line;
    if (line == "\r\n") break;
  }
  co_await flush(to, "write body");
}

// The start of a request body, read before anything is opened upstream: the whole body when it is
// no larger than a piece, else its first piece. So a phone that drips its body holds no connection
// to the Host meanwhile, and its own connection waits for it as a head does. `to` holds nothing yet.
asio::awaitable<void> read_body_start(Reader& from, Writer& to, std::optional<std::uint64_t> length) {
  const std::size_t want = length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length, kPiece)) : kPiece;
  while (from.buffer.size() < want && (length || chunked_body_incomplete(buffered(from)))) {
    if (!co_await fill(from, to, want - from.buffer.size(), "read body"))
      throw ProxyError{length
                           ? fmt::format("connection closed with {} body bytes missing", *length - from.buffer.size())
                           : std::string("connection closed inside a chunked body")};
  }
}

asio::awaitable<std::string> read_head_block(Reader& r, Writer& to) {
  for (;;) {
    auto data = buffered(r);
    if (auto at = data.find("\r\n\r\n"); at != std::string_view::npos) {
      std::string head(data.substr(0, at));
      r.buffer.consume(at + 4);
      co_return head;
    }
    if (data.size() > kHeadLimit) {
      co_await flush_quietly(to);
      throw ProxyError{fmt::format("header block exceeds {} bytes", kHeadLimit)};
    }
    // One read adds at most 4096 bytes, so no head much past the limit is taken whole.
    if (!co_await fill(r, to, kHeadRead, "read headers")) throw ProxyError{"connection closed before the header block"};
  }
}

// Copies until the source ends, then ends the destination's sending half. Every move of bytes
// stamps `active` (see idle_watch).
asio::awaitable<void> pump(beast::tcp_stream& from, beast::tcp_stream& to, Clock::time_point& active) {
  char buf[8192];
  Writer out{to, {}, std::chrono::hours(24)};  // the watch, not a deadline, ends a stuck write
  for (;;) {
    beast::error_code ec;
    std::size_t n = co_await from.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    active = Clock::now();
    if (n > 0) {
      try {
        co_await write_all(out, std::string_view(buf, n), nullptr);
      } catch (const ProxyError&) {
        break;
      }
      active = Clock::now();
    }
    if (ec) break;
  }
  beast::error_code ignored;
  to.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Closes both ends of a tunnel in which nothing moved for `idle`; ends then, or when cancelled.
asio::awaitable<void> idle_watch(const Clock::time_point& active, std::chrono::milliseconds idle, beast::tcp_stream& a,
                                 beast::tcp_stream& b) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    const auto due = active + idle;
    if (Clock::now() >= due) {
      beast::error_code ec;
      a.socket().close(ec);
      b.socket().close(ec);
      co_return;
    }
    timer.expires_at(due);
    beast::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
  }
}

asio::awaitable<void> send_plain(beast::tcp_stream& to, int status, std::string_view reason, std::string_view body) {
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, reason, body.size(), body);
  Writer writer{to, {}, std::chrono::seconds(5)};
  try {
    co_await write_all(writer, out, nullptr);
  } catch (const ProxyError&) {
  }
  beast::error_code ec;
  to.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// A cookie longer than this is no session the Host gave out, and is not asked about.
constexpr std::size_t kCookieLimit = 4096;
// Sessions whose answer is kept at once; past it the expired go, then all.
constexpr std::size_t kSessionCacheLimit = 1024;

// The endpoints of a host name or address (an address needs no resolver, whose lookups run on a
// thread of their own); empty with `ec` set when the name does not resolve.
asio::awaitable<std::vector<tcp::endpoint>> endpoints_of(std::string host, std::uint16_t port, beast::error_code& ec) {
  if (!host.empty() && host.front() == '[') host = host.substr(1, host.size() - 2);
  std::vector<tcp::endpoint> endpoints;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) {
    endpoints.emplace_back(literal, port);
    co_return endpoints;
  }
  tcp::resolver resolver(co_await asio::this_coro::executor);
  ec = {};
  auto found =
      co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec)
    for (const auto& e : found) endpoints.push_back(e.endpoint());
  co_return endpoints;
}

}  // namespace

Result<LanUpstream> parse_upstream_url(const std::string& url) {
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u || !u->has_authority() || u->encoded_host().empty())
    return err(fmt::format("invalid upstream {}: {}", url, u ? "no host" : u.error().message()));
  if (u->scheme() != "http") return err(fmt::format("LAN gateway only supports http upstreams (got {})", u->scheme()));
  LanUpstream up;
  up.host = std::string(u->encoded_host());
  up.port = u->has_port() && !u->port().empty() ? u->port_number() : 80;
  up.authority = u->has_port() && !u->port().empty() ? fmt::format("{}:{}", up.host, up.port) : up.host;
  up.base_url = "http://" + up.authority;
  return up;
}

struct LanGateway::Impl {
  LanGatewayConfig config;
  mutable std::shared_mutex mutex;
  LanUpstream upstream;
  std::optional<std::string> host_token;
  std::vector<ServiceRoute> routes;
  // The Host's answers about session cookies (by the cookie's digest): valid or not, until when.
  struct SessionAnswer {
    bool valid = false;
    Clock::time_point until;
  };
  std::mutex sessions_mutex;
  std::unordered_map<std::string, SessionAnswer> sessions;
  std::uint64_t sessions_generation = 0;  // moves on with each new Host
  std::uint16_t port = 0;                 // for the owner; connections read the port from their exchange
  std::unique_ptr<net::Listener> listener;

  asio::awaitable<void> proxy(net::RawExchange& ex);
  asio::awaitable<void> proxy_steps(net::RawExchange& ex, beast::tcp_stream& upstream);
  // Whether the request carries a credential the Host gave the phone: its access token as the
  // bearer, or a session cookie the Host says is valid.
  asio::awaitable<bool> holds_host_credential(const net::HeaderList& headers, const LanUpstream& up,
                                              const std::optional<std::string>& token);
  // The Host's answer for a session cookie, asked once and kept a while; false when the Host
  // cannot be asked.
  asio::awaitable<bool> session_valid(std::string_view cookie, const LanUpstream& up);
  asio::awaitable<std::optional<bool>> ask_host_about_session(std::string_view cookie, const LanUpstream& up);
};

asio::awaitable<bool> LanGateway::Impl::holds_host_credential(const net::HeaderList& headers, const LanUpstream& up,
                                                              const std::optional<std::string>& token) {
  if (net::find_header(headers, "Authorization")) {
    auto bearer = bearer_of(headers);
    co_return bearer&& token && !token->empty() && base::secure_equal(*bearer, *token);
  }
  auto cookie = net::find_header(headers, "Cookie");
  if (!cookie || cookie->empty() || cookie->size() > kCookieLimit) co_return false;
  const bool valid = co_await session_valid(*cookie, up);
  co_return valid;
}

asio::awaitable<bool> LanGateway::Impl::session_valid(std::string_view cookie, const LanUpstream& up) {
  const std::string key = base::sha256_hex(cookie);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(sessions_mutex);
    generation = sessions_generation;
    auto it = sessions.find(key);
    if (it != sessions.end()) {
      if (Clock::now() < it->second.until) co_return it->second.valid;
      sessions.erase(it);
    }
  }
  const auto answer = co_await ask_host_about_session(cookie, up);
  if (!answer) co_return false;
  std::lock_guard lock(sessions_mutex);
  if (generation != sessions_generation) co_return *answer;  // asked of a Host the gateway left
  if (sessions.size() >= kSessionCacheLimit) {
    const auto now = Clock::now();
    std::erase_if(sessions, [now](const auto& e) { return e.second.until <= now; });
    if (sessions.size() >= kSessionCacheLimit) sessions.clear();
  }
  const auto keep = *answer ? config.session_check_ttl : config.session_check_ttl / 5;
  sessions[key] = SessionAnswer{*answer, Clock::now() + keep};
  co_return *answer;
}

asio::awaitable<std::optional<bool>> LanGateway::Impl::ask_host_about_session(std::string_view cookie,
                                                                              const LanUpstream& up) {
  beast::tcp_stream host(co_await asio::this_coro::executor);
  beast::error_code ec;
  const auto endpoints = co_await endpoints_of(up.host, up.port, ec);
  if (ec) co_return std::nullopt;
  host.expires_after(config.connect_timeout);
  co_await host.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  host.expires_never();
  if (ec) co_return std::nullopt;
  Writer to_host{host, {}, config.body_timeout};
  beast::flat_buffer buffer;
  Reader from_host{host, buffer, std::min(config.response_timeout, std::chrono::milliseconds(10000))};
  const std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nCookie: {}\r\nConnection: close\r\n\r\n",
                                          config.session_check_path, up.authority, cookie);
  try {
    co_await write_all(to_host, request, "ask the Host");
    const std::string block = co_await read_head_block(from_host, to_host);
    auto head = parse_response_head(block);
    if (!head) co_return std::nullopt;
    if (head->status >= 200 && head->status <= 299) co_return true;
    if (head->status == 401 || head->status == 403) co_return false;
  } catch (const ProxyError& e) {
    gateway_log()->debug("lan gateway: cannot ask the Host about a session error={}", base::log_escape(e.text));
  }
  co_return std::nullopt;
}

asio::awaitable<void> LanGateway::Impl::proxy(net::RawExchange& ex) {
  beast::tcp_stream upstream(ex.stream.get_executor());
  ex.also_close([&upstream] {
    beast::error_code ec;
    upstream.socket().close(ec);
  });
  try {
    co_await proxy_steps(ex, upstream);
  } catch (const ProxyError& e) {
    gateway_log()->debug("lan gateway: proxy connection ended peer={} error={}", ex.peer_address,
                         base::log_escape(e.text));
  } catch (const std::exception& e) {
    gateway_log()->debug("lan gateway: proxy connection ended peer={} error={}", ex.peer_address,
                         base::log_escape(e.what()));
  }
  beast::error_code ec;
  upstream.socket().close(ec);
}

asio::awaitable<void> LanGateway::Impl::proxy_steps(net::RawExchange& ex, beast::tcp_stream& upstream) {
  auto& client = ex.stream;
  const auto& req = ex.parser.get();
  std::string method(req.method_string());
  for (auto& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  net::HeaderList headers;
  for (const auto& f : req) headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

  LanUpstream up;
  std::optional<std::string> token;
  {
    std::shared_lock lock(mutex);
    up = this->upstream;
    token = this->host_token;
  }
  // A page on another site that got its name pointed at this computer (DNS rebinding) sends its
  // own name as Host, and its Origin matches that: only names of this computer pass.
  if (auto rejection = net::check_host_and_origin(headers, ex.local_port, ex.local_address, config.extra_host_names,
                                                  net::ListenerReach::Lan)) {
    co_await send_plain(client, 403, "Forbidden", *rejection);
    co_return;
  }
  // Routes are chosen on the path the upstream will see: "/api/cast/../x" is "/x".
  auto normal = normalized_target(req.target());
  if (!normal) {
    co_await send_plain(client, 400, "Bad Request", "bad request target\n");
    co_return;
  }
  // As for the target as sent, the query takes part in the match ("/api/cast?x=1" is no route's).
  const std::string target = std::move(*normal);

  std::optional<ServiceRoute> route;
  {
    std::shared_lock lock(mutex);
    for (const auto& r : routes) {
      if (target == r.prefix || (target.size() > r.prefix.size() && target.compare(0, r.prefix.size(), r.prefix) == 0 &&
                                 target[r.prefix.size()] == '/')) {
        route = r;
        break;
      }
    }
  }
  ForwardHead fwd{
      method, target, &headers, up.authority, up.base_url, std::nullopt, is_websocket_upgrade(method, headers)};

  // The head goes out with the first bytes of the body, or alone before the gateway waits.
  Writer to_upstream{upstream, {}, config.body_timeout};
  Reader from_client{client, ex.buffer, config.body_timeout};
  // While the body comes the phone's connection may make room for a newcomer, as a head may,
  // once it falls behind the least rate.
  std::size_t body_bytes = ex.buffer.size();
  auto body_begins = [&] {
    if (!ex.body_progress) return;
    ex.body_progress(body_bytes);
    from_client.on_read = [&](std::size_t n) { ex.body_progress(body_bytes += n); };
  };
  // The listener's checks let one framing through: chunked alone, or one valid length.
  const bool chunked = !fwd.upgrade && ex.parser.chunked();
  const std::uint64_t length = fwd.upgrade || chunked ? 0 : ex.parser.content_length().value_or(0);
  if (chunked || length > 0) {
    body_begins();
    co_await read_body_start(from_client, to_upstream, chunked ? std::nullopt : std::optional<std::uint64_t>(length));
  }

  std::string connect_host = up.host;
  std::uint16_t connect_port = up.port;
  if (route) {
    fwd.authority = route->authority;
    fwd.origin = route->origin;
    connect_host = route->host;
    connect_port = route->port;
    // The route's token makes the request its owner's: only in place of a credential the Host
    // gave the phone. A process on this computer brings its own, as any other client does.
    if (!route->bearer_token.empty()) {
      const bool owner = co_await holds_host_credential(headers, up, token);
      if (owner) fwd.bearer = route->bearer_token;
    }
    // Which phone asked, for the service's guess limits: every phone reaches it from this
    // computer's address.
    if (const std::string key = route->caller_key ? route->caller_key() : std::string(); !key.empty())
      fwd.caller = fmt::format("{} lan/{}", key, ex.peer_address);
  }

  // Connect within 5 s.
  {
    beast::error_code ec;
    const auto endpoints = co_await endpoints_of(connect_host, connect_port, ec);
    if (ec) throw ProxyError{fmt::format("connect {}: {}", fwd.authority, ec.message())};
    upstream.expires_after(config.connect_timeout);
    co_await upstream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == beast::error::timeout) throw ProxyError{"upstream connect timeout"};
    if (ec) throw ProxyError{fmt::format("connect {}: {}", fwd.authority, ec.message())};
    upstream.expires_never();
    upstream.socket().set_option(tcp::no_delay(true), ec);
  }
  to_upstream.held = build_forward_request_head(fwd);
  if (fwd.upgrade) {
    // Nothing but the handshake goes up before the upstream agreed: a client may not send frames
    // before the 101, and bytes that came with the handshake (a second request among them) are
    // dropped.
    if (ex.buffer.size() > 0) {
      gateway_log()->debug("lan gateway: dropped {} bytes sent before the upgrade peer={}", ex.buffer.size(),
                           ex.peer_address);
      ex.buffer.consume(ex.buffer.size());
    }
  } else if (chunked) {
    co_await copy_chunked(from_client, to_upstream);
  } else if (length > 0) {
    co_await copy_exact(from_client, to_upstream, length);
  }
  from_client.on_read = nullptr;
  if (ex.body_done) ex.body_done();
  co_await flush(to_upstream, "forward headers");

  beast::flat_buffer upstream_buffer;
  Reader from_upstream{upstream, upstream_buffer, config.response_timeout};
  Writer to_client{client, {}, config.body_timeout};
  ResponseHead head;
  for (;;) {
    auto parsed = parse_response_head(co_await read_head_block(from_upstream, to_client));
    if (!parsed) {
      co_await flush_quietly(to_client);
      throw ProxyError{parsed.error()};
    }
    head = std::move(*parsed);
    if (head.status < 100 || head.status > 199 || head.status == 101) break;
    to_client.held += head.raw;  // sent before the gateway waits for the next head
  }
  if (fwd.upgrade && head.status == 101) {
    to_client.held += head.raw;
    co_await write_all(to_client, buffered(from_upstream), "forward upgrade");
    upstream_buffer.consume(upstream_buffer.size());
    auto active = Clock::now();
    co_await ((pump(client, upstream, active) && pump(upstream, client, active)) ||
              idle_watch(active, config.tunnel_idle_timeout, client, upstream));
    co_return;
  }
  // An upstream that refused the upgrade (or sent 101 unasked) answers as for any request; the
  // connection ends after it.
  if (head.status == 101) throw ProxyError{"101 without an upgrade request"};
  // The head goes out with the first bytes of the body.
  to_client.held += build_forward_response_head(head);
  if (method == "HEAD" || head.status == 204 || head.status == 304) {
  } else if (is_chunked(head.headers)) {
    co_await copy_chunked(from_upstream, to_client);
  } else if (auto n = content_length(head.headers)) {
    co_await copy_exact(from_upstream, to_client, *n);
  } else {
    co_await write_all(to_client, buffered(from_upstream), "stream response body");
    upstream_buffer.consume(upstream_buffer.size());
    char buf[8192];
    for (;;) {
      beast::error_code ec;
      std::size_t n =
          co_await upstream.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (n) co_await write_all(to_client, std::string_view(buf, n), "stream response body");
      if (ec == asio::error::eof) break;
      if (ec) throw ProxyError{fmt::format("stream response body: {}", ec.message())};
    }
  }
  co_await flush(to_client, "forward response head");
  beast::error_code ec;
  client.socket().shutdown(tcp::socket::shutdown_send, ec);
}

LanGateway::LanGateway(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LanGateway::~LanGateway() { stop(); }

Result<std::shared_ptr<LanGateway>> LanGateway::start(LanGatewayConfig config) {
  LanUpstream up = VEK_TRY(parse_upstream_url(config.upstream_url));
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->upstream = std::move(up);
  impl->host_token = impl->config.host_token;
  Impl* self = impl.get();
  auto raw = std::make_shared<net::RawRoute>();
  raw->handler = [self](net::RawExchange& ex) { return self->proxy(ex); };

  net::ListenerConfig lc;
  lc.address = self->config.bind_address;
  lc.port = self->config.port;
  lc.thread_name = "vek-lan-gateway";
  lc.max_connections = self->config.max_connections;
  lc.max_per_address = std::min(self->config.max_per_address, self->config.max_connections);
  lc.answer_when_full = false;
  // When every slot is taken, connections still dripping their heads make way for a newcomer, so
  // that a few dozen machines on the network keep no phone out; a network may have a quarter of
  // the slots waiting for their heads before its own oldest make way.
  lc.make_room_for_newcomers = true;
  lc.max_heads_per_network = std::max<std::size_t>(1, self->config.max_connections / 4);
  // Heads, chunk lines and WebSocket frames go to the phone as they come, not when the previous
  // write was acknowledged.
  lc.no_delay = true;
  lc.head_timeout = self->config.head_timeout;
  lc.request_timeout = self->config.head_timeout;  // covers the head only: the proxy sets its own
  lc.head_limit = kHeadLimit;
  lc.body_limit = std::numeric_limits<std::uint64_t>::max();
  lc.raw = raw;
  // One try: this runs on the window's thread, which must not wait for the port. A port another
  // program holds is said to be taken; a later start (a Host switch, a cast mode) tries again.
  auto listener = net::Listener::start(lc, nullptr);
  if (!listener) {
    if (listener.error().find("in use") != std::string::npos)
      return err(
          fmt::format("LAN gateway cannot bind port {}: the port is taken (another VEKNative still running?): {}",
                      lc.port, listener.error()));
    return err(fmt::format("LAN gateway cannot bind port {}: {}", lc.port, listener.error()));
  }
  self->listener = std::move(*listener);
  self->port = self->listener->port();
  gateway_log()->info("lan gateway: listening on {} port={}", lc.address, self->port);
  return std::shared_ptr<LanGateway>(new LanGateway(std::move(impl)));
}

std::uint16_t LanGateway::port() const { return impl_->port; }

Status LanGateway::set_upstream(const std::string& url, std::optional<std::string> host_token) {
  LanUpstream up = VEK_TRY(parse_upstream_url(url));
  {
    std::unique_lock lock(impl_->mutex);
    impl_->upstream = std::move(up);
    impl_->host_token = std::move(host_token);
  }
  std::lock_guard lock(impl_->sessions_mutex);
  impl_->sessions.clear();
  ++impl_->sessions_generation;
  return {};
}

void LanGateway::set_service_routes(std::vector<ServiceRoute> routes) {
  for (auto& r : routes)
    while (!r.prefix.empty() && r.prefix.back() == '/') r.prefix.pop_back();
  std::unique_lock lock(impl_->mutex);
  impl_->routes = std::move(routes);
}

void LanGateway::stop() {
  if (impl_->listener) impl_->listener->stop();
}

}  // namespace veknative::lan_gateway
