// The App's cast handlers that read several features' records: the cast service's mode with the
// LAN gateway that follows it, and the previewed file's card.
#include <fmt/format.h>

#include "app/cast/artifact.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/messages.hpp"
#include "app/handlers.hpp"
#include "app/files/state.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/relay/state.hpp"
#include "app/window/state.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "cast/config.hpp"
#include "cast/qr/qr_image.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"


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

namespace {

// The file's size (0 when unknown) and the SHA-256 of its content (empty when it cannot be read),
// on the blocking pool.
CastFileFacts read_file_facts(std::string path) {
  CastFileFacts facts;
  facts.path = std::move(path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(facts.path, ec);
  if (!ec) facts.size = size;
  auto content = cast_feature::read_whole_file(facts.path);
  if (!content) return facts;
  facts.digest = base::sha256_hex(*content);
  return facts;
}

}  // namespace

Task cast_previewed_file(App& app, Message&) {
  if (!app.files.pane.external) return Task::none();
  // Hashing a large file takes a while: off the window's thread.
  return Task::blocking([path = app.files.pane.external->path]() -> toolkit::Msg {
    return msg::CastFileCardRead(read_file_facts(path));
  });
}

Task cast_file_card_read(App& app, Message& m) {
  const CastFileFacts& facts = m.get<kind::CastFileCardRead>();
  const ui::UiLanguage language = app.ui_language;
  const std::string file_name = std::filesystem::path(facts.path).filename().string();
  const std::string name = file_name.empty() ? facts.path : file_name;
  ReplyCard card;
  card.title = std::string(ui::ui_text(language, ui::text_key::LatticeAgent));
  card.markdown = cast_feature::artifact_card_markdown(name, facts.size, facts.digest, facts.path);
  card.light = app.appearance == 1;
  card.font_size = app.prefs.font_size;
  auto drawn = app.services.exporter->render_card_png(card);
  if (auto* error = std::get_if<std::string>(&drawn)) {
    app.window.notice_line = NoticeText(ui::text_key::CastFailedReason, {{"reason", *error}});
    return Task::none();
  }
  const auto config = cast::load_cast_config_at(app.config_root / "cast" / "config.json");
  const std::string link = cast_feature::artifact_link(cast::cast_public_base_from_env(config), facts.path);
  auto with_code = cast::qr::render_qr_png(std::get<PngCard>(drawn).png, link);
  if (!with_code) {
    app.window.notice_line = NoticeText(ui::text_key::CastFailedReason, {{"reason", with_code.error()}});
    return Task::none();
  }
  CastPage page;
  page.label = name;
  page.format = "png";
  page.image = std::make_shared<const std::vector<std::uint8_t>>(with_code->begin(), with_code->end());
  app.offer_cast_pages({std::move(page)});
  return Task::none();
}

Task cast_service_mode_set(App& app, Message& m) {
  app.set_cast_service_mode(m.get<kind::CastServiceModeSet>());
  refresh_cast_centre(app.cast, *app.services.cast);
  return Task::none();
}

}  // namespace veknative::app::handlers
