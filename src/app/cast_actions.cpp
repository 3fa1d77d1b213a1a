// The App's cast handlers that read several features' records: the picture viewer's pictures as
// cast pages and the picture picker.
#include <fmt/format.h>

#include "app/cast/pages.hpp"
#include "app/cast/state.hpp"
#include "app/cast/messages.hpp"
#include "app/handlers.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"
#include "app/window/state.hpp"
#include "base/log.hpp"
#include "cast/config.hpp"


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

}  // namespace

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
