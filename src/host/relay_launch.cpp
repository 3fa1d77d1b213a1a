#include "host/relay_launch.hpp"

#include <cstdlib>

#include "host/lan_address.hpp"
#include "host/text_util.hpp"
#include "host/tools.hpp"

namespace veknative::host {

namespace {

bool usable_bind(std::string_view addr) {
  auto t = trim_unicode(addr);
  if (t.empty()) return false;
  std::string_view bare = t;
  while (!bare.empty() && bare.front() == '[') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == ']') bare.remove_suffix(1);
  return bare != "::" && bare != "0.0.0.0";
}

}  // namespace

Result<HostLaunch, std::string> launch_relay_host(const std::optional<std::string>& trusted_host, std::uint16_t port,
                                                  const RelayLaunchOptions& options) {
  // The same launch as every other road's (the checkout, the managed install or npx, whichever
  // this machine has first); only where it listens differs: on the LAN address, so that the
  // relay's tunnel reaches it, and on the relay's port.
  HostTools tools = discover_host_tools();
  std::optional<LaunchMethod> method;
  for (auto m : {LaunchMethod::Checkout, LaunchMethod::Managed, LaunchMethod::Npx})
    if (!method && launch_method_available(tools, m)) method = m;
  if (!method) return err(no_launch_method_error(tools));

  HostBind bind;
  bind.port = port;
  const char* env_bind = std::getenv("VEK_RELAY_HOST_BIND");
  if (env_bind && valid_utf8(env_bind) && usable_bind(env_bind))
    bind.host = std::string(trim_unicode(env_bind));
  else if (auto lan = local_lan_address(); lan && usable_bind(*lan))
    bind.host = std::string(trim_unicode(*lan));

  LaunchOptions launch;
  launch.trusted_host = trusted_host;
  launch.materialize_bridge_plugins = options.materialize_bridge_plugins;
  launch.url_timeout = options.url_timeout;
  auto launched = launch_host_with(*method, tools, nullptr, bind, launch);
  if (!launched) return err(std::move(launched).error().text());
  return std::move(launched).value();
}

}  // namespace veknative::host
