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
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "net/service_thread.hpp"
#include "net/websocket_connect.hpp"
#include "relay/link_tasks.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace asio::experimental::awaitable_operators;
using namespace link_detail;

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
int next_link_backoff(int units) { return std::min(units * 2, 30); }
// ---- the agent ----

namespace {

json type_frame(const char* type) { return {{"type", type}}; }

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
