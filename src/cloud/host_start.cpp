#include "cloud/host_start.hpp"

#include <atomic>
#include <memory>

#include "cloud/bridge_plugins.hpp"
#include "host/relay_launch.hpp"

namespace veknative::cloud {

Result<host::HostLaunch, host::LaunchError> start_host(HostStart start) {
  start.options.materialize_bridge_plugins = bridge_plugin_materializer();
  if (start.relay_port) {
    host::RelayLaunchOptions relay;
    relay.materialize_bridge_plugins = std::move(start.options.materialize_bridge_plugins);
    auto launched = host::launch_relay_host(start.options.trusted_host, *start.relay_port, relay);
    if (!launched) return err(host::LaunchError::plain(std::move(launched).error()));
    return std::move(launched).value();
  }
  if (!start.cancel) start.cancel = std::make_shared<std::atomic<bool>>(false);
  if (start.method) return host::launch_host(*start.method, start.cancel, std::nullopt, start.options);
  return host::launch_local_host(start.options, start.cancel);
}

}  // namespace veknative::cloud
