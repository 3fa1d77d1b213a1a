#include "windowed/cast_routes.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "cast/config.hpp"
#include "cast_server/control_server.hpp"
#include "relay/link.hpp"
#include "relay/link_agent.hpp"

namespace veknative::windowed {

Result<lan_gateway::ServiceRoute, std::string> make_gateway_route(const std::string& base, const std::string& prefix,
                                                                  const std::string& token) {
  auto u = boost::urls::parse_uri(base);
  if (!u) return err(fmt::format("invalid service base {}: {}", base, u.error().message()));
  std::string host(u->host_address());
  if (host.empty()) return err(std::string("service base has no host"));
  std::uint16_t port = 0;
  if (u->has_port() && !u->port().empty()) {
    port = u->port_number();
  } else if (u->scheme() == "http") {
    port = 80;
  } else if (u->scheme() == "https") {
    port = 443;
  }
  if (port == 0) return err(std::string("service base has no port"));
  lan_gateway::ServiceRoute r;
  r.authority = fmt::format("{}:{}", host, port);
  r.origin = fmt::format("http://{}:{}", host, port);
  r.host = host;
  r.prefix = prefix;
  while (!r.prefix.empty() && r.prefix.back() == '/') r.prefix.pop_back();
  r.bearer_token = token;
  r.port = port;
  return r;
}

void CastRoutes::set_routes(std::vector<lan_gateway::ServiceRoute> routes) {
  std::vector<std::shared_ptr<lan_gateway::LanGateway>> live;
  {
    std::lock_guard lock(mutex_);
    routes_ = routes;
    for (auto it = gateways_.begin(); it != gateways_.end();) {
      if (auto g = it->lock()) {
        live.push_back(std::move(g));
        ++it;
      } else {
        it = gateways_.erase(it);
      }
    }
  }
  for (auto& g : live) g->set_service_routes(routes);
}

void CastRoutes::attach(const std::shared_ptr<lan_gateway::LanGateway>& gateway) {
  std::vector<lan_gateway::ServiceRoute> routes;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(gateways_, [](const auto& w) { return w.expired(); });
    gateways_.push_back(gateway);
    routes = routes_;
  }
  gateway->set_service_routes(std::move(routes));
}

std::vector<lan_gateway::ServiceRoute> CastRoutes::routes() const {
  std::lock_guard lock(mutex_);
  return routes_;
}

void CastRoutes::set_mode(std::uint8_t mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

std::optional<std::uint8_t> CastRoutes::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void connect_relay_cast_control(std::weak_ptr<const CastRoutes> routes) {
  relay::set_cast_control_source(
      []() -> std::optional<relay::CastControlInfo> {
        auto info = cast_server::current_control_info();
        if (!info) return std::nullopt;
        return relay::CastControlInfo{info->port, info->token, cast_server::caller_key(info->token)};
      },
      [routes = std::move(routes)] {
        auto live = routes.lock();
        return cast_offered_over_relay(live.get());
      });
}

bool cast_offered_over_relay(const CastRoutes* routes) {
  cast::CastConfig config;
  const std::optional<std::uint8_t> live = routes ? routes->mode() : std::nullopt;
  if (live && *live <= 3)
    config.service = static_cast<cast::CastServiceMode>(*live);
  else
    config = cast::load_cast_config();
  const cast::CastServiceMode mode = cast::cast_service_from_env(config);
  return mode == cast::CastServiceMode::Relay || mode == cast::CastServiceMode::Both;
}

}  // namespace veknative::windowed
