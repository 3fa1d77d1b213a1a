// The cast service's mode (0 off, 1 LAN, 2 relay, 3 both), switched from the cast centre page: the
// service takes the mode and publishes its routes for the window's Host, and the relay's LAN
// gateway follows it: it starts for a LAN mode and stops when neither casting nor a Host on this
// computer needs it. The App builds the room (room_builders.cpp).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/cast/state.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"

#define VEK_CAST_SERVICE_HANDLERS(X) X(CastServiceModeSet, cast_service_mode_set) X(CastModeSaved, cast_mode_saved)

namespace veknative::app::cast_feature {

using toolkit::Task;

// What switching the mode works on: the feature's record and the relay's LAN gateway, with the
// pairing service that is told the gateway's port and the window's Host as the gateway reaches it.
struct ServiceModeRoom {
  CastSlice& cast;
  std::shared_ptr<LanGateway>& lan_gateway;
  const std::shared_ptr<PairingService>& pairing;
  std::optional<std::string> host;          // the address of the Host the window works with
  std::optional<PairingHost> pairing_host;  // that Host as the LAN gateway reaches it
};

// Switches the service to `mode` (the LAN gateway following it; the stores' side on the service's
// lane); a mode out of range or in force already changes nothing (false). The caller keeps the
// mode in the configuration.
bool set_service_mode(ServiceModeRoom& room, Context& context, std::uint8_t mode);

#define VEK_DECLARE_CAST_SERVICE_HANDLER(Kind, fn) Task fn(ServiceModeRoom& room, Context& context, Message& message);
VEK_CAST_SERVICE_HANDLERS(VEK_DECLARE_CAST_SERVICE_HANDLER)
#undef VEK_DECLARE_CAST_SERVICE_HANDLER

}  // namespace veknative::app::cast_feature
