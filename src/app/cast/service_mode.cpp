// The cast service's mode, with the relay's LAN gateway that follows it (service_mode.hpp).
#include "app/cast/service_mode.hpp"

#include <memory>

#include "app/app_inputs.hpp"
#include "app/cast/actions.hpp"
#include "app/cast/messages.hpp"
#include "app/core/store_write.hpp"
#include "base/log.hpp"
#include "cast/config.hpp"
#include "ui/text_keys/cast.hpp"

namespace veknative::app::cast_feature {

bool set_service_mode(ServiceModeRoom& room, Context& context, std::uint8_t mode) {
  AppServices& services = context.services;
  if (mode > 3 || mode == room.cast.cast_service_mode) return false;
  auto log = base::logger("VEKNative::app");
  room.cast.cast_service_mode = mode;
  log->info("cast: service mode -> {}", cast::service_mode_word(static_cast<cast::CastServiceMode>(mode)));
  // The server starts or stops at once; its registration and handshake, or the end of its
  // sessions, are written on the sessions' lane, a failure told on the page.
  start_cast_service(context.effects, services.cast, mode, store_written);
  const bool lan = mode == 1 || mode == 3;
  const bool loopback = room.host && is_loopback_url(*room.host);
  auto& gateway = room.lan_gateway;
  if (lan && !gateway && room.host && room.pairing_host) {
    gateway = services.window->start_lan_gateway(*room.pairing_host, mode);
    if (room.pairing) {
      std::optional<std::uint16_t> port;
      if (loopback && gateway) port = gateway->port();
      room.pairing->set_lan_port(port);
    }
  }
  // A Host on this computer keeps its gateway for the phones; otherwise only casting needed it.
  if (!lan && !loopback && gateway) {
    gateway->stop();
    gateway.reset();
    if (room.pairing) room.pairing->set_lan_port(std::nullopt);
  }
  if (room.host) services.cast->publish_routes(*room.host);
  return true;
}

Task cast_service_mode_set(ServiceModeRoom& room, Context& context, Message& m) {
  const std::uint8_t mode = m.get<kind::CastServiceModeSet>();
  if (set_service_mode(room, context, mode)) {
    // The mode is kept in the configuration on its lane; what that came to comes back as
    // CastModeSaved.
    write_store_for<CastModeSave>(
        context.effects, kConfigStore,
        [centre = context.services.cast, mode] { return centre->save_service_mode(mode); },
        [](const CastModeSave& saved) { return saved.error; },
        [](CastModeSave saved) { return Message(msg::CastModeSaved(std::move(saved))); },
        [](std::string why) {
          return CastModeSave{std::nullopt, std::move(why)};
        });
  }
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

Task cast_mode_saved(ServiceModeRoom&, Context& context, Message& m) {
  // The user changed the mode where the status line shows: it says where their damaged settings
  // went, so they can mend them by hand, or that the mode could not be saved (it holds only until
  // the window closes).
  const CastModeSave& saved = m.get<kind::CastModeSaved>();
  if (saved.error)
    context.effects.notice(
        StatusNotice{NoticeText(ui::text_key::CastModeCouldNot, {{"reason", *saved.error}}), {}, std::nullopt, true});
  else if (saved.damaged_kept_as)
    context.effects.notice(StatusNotice{
        NoticeText(ui::text_key::CastSettingsCouldNot, {{"file", *saved.damaged_kept_as}}), {}, std::nullopt, true});
  return Task::none();
}

}  // namespace veknative::app::cast_feature
