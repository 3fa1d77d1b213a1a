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

 private:
  mutable std::mutex mutex_;
  std::vector<lan_gateway::ServiceRoute> routes_;
  std::vector<std::weak_ptr<lan_gateway::LanGateway>> gateways_;
};

// The relay link agents reach this process's cast server through its current control info, while
// the cast mode (VEK_CAST_SERVICE, else the stored setting) offers it through the relay.
void connect_relay_cast_control();
bool cast_offered_over_relay();

}  // namespace veknative::windowed
