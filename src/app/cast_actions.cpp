// The App's cast handler that reads several features' records: the cast service's mode with the
// LAN gateway that follows it.
#include <fmt/format.h>

#include "app/cast/pages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/messages.hpp"
#include "app/handlers.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/relay/state.hpp"
#include "app/window/state.hpp"
#include "base/log.hpp"
#include "cast/config.hpp"


namespace veknative::app {

void App::set_cast_service_mode(std::uint8_t mode) {
  if (mode > 3 || mode == cast.cast_service_mode) return;
  auto log = base::logger("VEKNative::app");
  cast.cast_service_mode = mode;
  log->info("cast: service mode -> {}", cast::service_mode_word(static_cast<cast::CastServiceMode>(mode)));
  services.cast->set_service_mode(mode);
  const bool lan = mode == 1 || mode == 3;
  const std::optional<std::string> host = host_endpoint ? std::optional(host_endpoint->base) : std::nullopt;
  const bool loopback = host && is_loopback_url(*host);
  if (lan && !relay.lan_gateway && host) {
    relay.lan_gateway = services.window->start_lan_gateway(relay_panel::pairing_host_of(*host_endpoint), mode);
    if (relay.pairing_service) {
      std::optional<std::uint16_t> port;
      if (loopback && relay.lan_gateway) port = relay.lan_gateway->port();
      relay.pairing_service->set_lan_port(port);
    }
  }
  // A Host on this computer keeps its gateway for the phones; otherwise only casting needed it.
  if (!lan && !loopback && relay.lan_gateway) {
    relay.lan_gateway->stop();
    relay.lan_gateway.reset();
    if (relay.pairing_service) relay.pairing_service->set_lan_port(std::nullopt);
  }
  if (host) services.cast->publish_routes(*host);
}

}  // namespace veknative::app

namespace veknative::app::handlers {

Task cast_service_mode_set(App& app, Message& m) {
  app.set_cast_service_mode(m.get<kind::CastServiceModeSet>());
  refresh_cast_centre(app.cast, *app.services.cast);
  return Task::none();
}

}  // namespace veknative::app::handlers
