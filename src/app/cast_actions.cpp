// The App's cast handlers that read several features' records: the picture viewer's pictures as
// cast pages and the picture picker.
#include <fmt/format.h>

#include "app/cast/artifact.hpp"
#include "app/cast/pages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/messages.hpp"
#include "app/handlers.hpp"
#include "app/files/state.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/window/state.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "cast/config.hpp"
#include "cast/qr/qr_image.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"


namespace veknative::app::handlers {

namespace {

// A picture of the session's list as a page: the bytes that arrived, else a file of this computer
// the record links; none for what cannot be had.
std::optional<CastPage> page_of(const App& app, const PictureRecord& record) {
  if (record.cached && record.cached->bytes && !record.cached->bytes->empty())
    return cast_feature::page_from_picture(record.label, *record.cached);
  if (record.attachment_id) {
    auto it = app.pictures.loaded_attachments.find(*record.attachment_id);
    if (it != app.pictures.loaded_attachments.end() && it->second.bytes && !it->second.bytes->empty())
      return cast_feature::page_from_picture(record.label, it->second);
    return std::nullopt;
  }
  if (record.path) {
    auto it = app.pictures.loaded_images.find(*record.path);
    if (it != app.pictures.loaded_images.end() && it->second.bytes && !it->second.bytes->empty())
      return cast_feature::page_from_picture(record.label, it->second);
    return cast_feature::page_from_file(record.label, *record.path);
  }
  return std::nullopt;
}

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

Task picture_cast_current(App& app, Message&) {
  std::optional<CastPage> page;
  if (const auto& linked = app.pictures.viewer_linked) {
    PictureRecord record;
    record.path = linked->first;
    record.label = linked->second;
    page = page_of(app, record);
  } else if (auto index = current_picture_index(app)) {
    const auto pictures = session_pictures(app);
    if (*index < pictures.size()) page = page_of(app, pictures[*index]);
  }
  std::vector<CastPage> pages;
  if (page) pages.push_back(std::move(*page));
  app.offer_cast_pages(std::move(pages));
  return Task::none();
}

Task picture_cast_all(App& app, Message&) {
  std::vector<CastPage> pages;
  for (const auto& record : session_pictures(app)) {
    if (pages.size() >= cast_feature::kMaxCastPages) break;
    if (auto page = page_of(app, record)) pages.push_back(std::move(*page));
  }
  app.offer_cast_pages(std::move(pages));
  return Task::none();
}

Task picture_picker_toggle(App& app, Message&) {
  auto& picker = app.cast.picture_picker;
  if (picker) {
    picker.reset();
    return Task::none();
  }
  picker = std::vector<bool>(session_pictures(app).size(), false);
  return Task::none();
}

Task picture_picker_cast(App& app, Message&) {
  if (!app.cast.picture_picker) return Task::none();
  const std::vector<bool> ticks = std::move(*app.cast.picture_picker);
  app.cast.picture_picker.reset();
  std::vector<CastPage> pages;
  const auto pictures = session_pictures(app);
  for (std::size_t i = 0; i < pictures.size() && i < ticks.size(); ++i) {
    if (!ticks[i] || pages.size() >= cast_feature::kMaxCastPages) continue;
    if (auto page = page_of(app, pictures[i])) pages.push_back(std::move(*page));
  }
  app.offer_cast_pages(std::move(pages));
  return Task::none();
}

}  // namespace veknative::app::handlers
