// The cast server's roads for phones: the two routes of the LAN gateways ("/api/cast" and
// "/api/devices" to the server's loopback port, with its control token), and the relay link's way
// to the server. The cast centre sets the routes as its server starts and stops; every gateway
// the window starts takes them and follows later changes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lan_gateway/lan_gateway.hpp"

namespace veknative::windowed {

// A gateway route to a local service: "invalid service base {}", "service base has no host",
// "service base has no port".
Result<lan_gateway::ServiceRoute, std::string> make_gateway_route(const std::string& base, const std::string& prefix,
                                                                  const std::string& token);

class CastRoutes {
 public:
  void set_routes(std::vector<lan_gateway::ServiceRoute> routes);
  void attach(const std::shared_ptr<lan_gateway::LanGateway>& gateway);
  std::vector<lan_gateway::ServiceRoute> routes() const;
  // The cast mode the window's service runs in now (0 off, 1 lan, 2 relay, 3 both); none before it
  // starts. It can differ from the stored one when a switch could not be saved.
  void set_mode(std::uint8_t mode);
  std::optional<std::uint8_t> mode() const;

 private:
  mutable std::mutex mutex_;
  std::vector<lan_gateway::ServiceRoute> routes_;
  std::optional<std::uint8_t> mode_;
  std::vector<std::weak_ptr<lan_gateway::LanGateway>> gateways_;
};

// The relay link agents reach this process's cast server through its current control info, while
// the cast mode offers it through the relay: VEK_CAST_SERVICE when it names a mode, else the mode
// the window's service runs in (`routes`), else the stored setting.
void connect_relay_cast_control(std::weak_ptr<const CastRoutes> routes = {});
bool cast_offered_over_relay(const CastRoutes* routes = nullptr);

}  // namespace veknative::windowed
