// The Host of the relay client and --background: launched as on every other road, on the LAN address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "host/command.hpp"
#include "host/launch.hpp"

namespace veknative::host {

struct RelayLaunchOptions {
  BridgePluginMaterializer materialize_bridge_plugins;
  std::chrono::milliseconds url_timeout{std::chrono::seconds(90)};
};

Result<HostLaunch, std::string> launch_relay_host(const std::optional<std::string>& trusted_host, std::uint16_t port,
                                                  const RelayLaunchOptions& options = {});

}  // namespace veknative::host
