#include "relay/link_agent.hpp"

#include <cstdlib>
#include <list>
#include <map>
#include <optional>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "net/host_check.hpp"
#include "net/service_thread.hpp"
#include "relay/link_serve.hpp"
#include "relay/records.hpp"

namespace veknative::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
using nlohmann::json;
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

struct LinkAgent::Impl {
  LinkAgentSetup setup;
  LinkAgentOptions options;
  // The local services' Host checks accept the advertised authority the link sends them.
  std::optional<net::ForwardedAuthority> forwarded;
  net::ServiceThread thread{"vek-relay-link"};

  Task<void> run();
  Task<Result<void, LinkError>> connect_link();
};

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
  std::shared_ptr<asio::ssl::context> ctx;
  if (tls) {
    try {
      ctx = net::WebSocketClient::tls_context(options.ca_file);
    } catch (const std::exception& e) {
      co_return err(link_err(LinkError::Kind::Transport, e.what()));
    }
  }
  // The socket keeps its context alive: the writer may still be closing it.
  co_return co_await serve_link(net::WebSocketClient::create(ex, std::move(ctx)), setup, options, host, port,
                                host_header, target);
}

Task<void> LinkAgent::Impl::run() {
  auto ex = co_await asio::this_coro::executor;
  int backoff = 1;
  asio::steady_timer wait(ex);
  for (;;) {
    auto r = co_await connect_link();
    if (r) {
      backoff = 1;
      link_log()->info("link: disconnected host_id={}", base::log_escape(setup.host_id));
    } else {
      link_log()->warn("link: connection failed host_id={} error={}", base::log_escape(setup.host_id),
                       base::log_escape(r.error().full()));
    }
    if (options.on_backoff) options.on_backoff(backoff);
    wait.expires_after(options.timings.backoff_unit * backoff);
    co_await wait.async_wait(asio::use_awaitable);
    backoff = next_link_backoff(backoff);
  }
}

LinkAgent::LinkAgent(LinkAgentSetup setup, LinkAgentOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->setup = std::move(setup);
  impl_->options = std::move(options);
  if (!impl_->setup.advertised_authority.empty()) impl_->forwarded.emplace(impl_->setup.advertised_authority);
  asio::co_spawn(impl_->thread.context(), impl_->run(), asio::detached);
}

LinkAgent::~LinkAgent() { impl_->thread.stop(); }

}  // namespace veknative::relay
