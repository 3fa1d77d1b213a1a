// The trajectory record panel of the base row: one trace line's durable record, its fields and
// its raw event, beside the session.
#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/core/view_queries.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "model/session_model.hpp"
#include "app/window/view_root_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "vek/wire/content.hpp"
#include "vek/wire/projection.hpp"
#include "vek/wire/records/session.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using tk::Align;
using tk::Length;

namespace {

std::string number_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return fmt::format("{}", static_cast<long long>(v));
  return fmt::format("{}", v);
}

std::string json_text(const nlohmann::json& v, int indent) {
  try {
    return v.dump(indent);
  } catch (const std::exception&) {
    return {};
  }
}

tk::Element boxed(tk::Element content, const ui::Palette& p, float padding, float radius) {
  tk::BoxStyle s;
  s.background = p.sunken;
  s.border = tk::Border::rounded(radius);
  return tk::container(std::move(content)).padding(padding).width(Length::fill()).style(s);
}

}  // namespace

std::optional<tk::Element> view_trajectory_record_panel(const RootViewInput& app) {
  const auto& open = app.session_model.open_session;
  const std::optional<std::uint64_t> hovered = hovered_transcript_item(app.root);
  if (!app.trajectory_view || !open || !hovered) return std::nullopt;
  const std::uint64_t id = *hovered;
  // The row and its event, at the same index.
  std::size_t at = 0;
  while (at < open->trace_rows.size() && at < open->events.size() && model::trace_seq(*open, at) != id) ++at;
  if (at == open->trace_rows.size() || at >= open->events.size()) return std::nullopt;
  const model::TraceRow* row = &open->trace_rows[at];
  const vek::wire::SessionWireEvent* event = &open->events[at];
  // Shown as JSON, as the Host wrote it.
  const nlohmann::json data = event->data.to_json();
  const nlohmann::json& message = data.is_object() && data.contains("message") ? data["message"] : data;

  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::string title = fmt::format("{} #{}", ui::ui_text(language, ui::text_key::TrajectoryRecord), id);
  const std::optional<double> elapsed = model::trace_elapsed(*open, at);
  const std::string delta =
      elapsed ? fmt::format("+{}ms", static_cast<long long>(std::llround(*elapsed))) : std::string("no delta");
  const std::string meta =
      fmt::format("{} · turn {} · step {} · {}", event->kind, row->turn ? std::to_string(*row->turn) : "-",
                  row->step ? std::to_string(*row->step) : "-", delta);
  tk::Flex col = tk::column().spacing(8).padding(12).width(Length::fill());
  col.push(tk::row({tk::container(ui::icon(ui::IconKind::Checklist, 15, p.accent)).padding(2),
                    tk::column({tk::text(title).size(13.5f).color(p.text),
                                tk::text(meta).size(10).font(tk::Font::mono()).color(p.faint)})
                        .spacing(2),
                    tk::horizontal_space(),
                    ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::TranscriptItemUnhover()))})
               .spacing(8)
               .align_items(Align::Centre)
               .width(Length::fill()));
  col.push(boxed(tk::text(ui::truncate_chars(vek::wire::trace_text(*event), 500)).size(11).color(p.muted), p, 8, 8));

  if (message.is_object() && message.contains("content") && message["content"].is_array()) {
    std::size_t counted = 0;
    for (const auto& part : message["content"]) {
      if (!part.is_object() || !part.contains("type") || !part["type"].is_string()) continue;
      const std::string type = part["type"].get<std::string>();
      if (type == "file") {
        if (!part.contains("attachment")) continue;
        ++counted;
        const auto& a = part["attachment"];
        std::string name = a.is_object() && a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>()
                           : part.contains("receiptId") && part["receiptId"].is_string()
                               ? part["receiptId"].get<std::string>()
                               : "unnamed";
        std::string media = a.is_object() && a.contains("mediaType") && a["mediaType"].is_string()
                                ? a["mediaType"].get<std::string>()
                                : "?";
        double bytes = a.is_object() && a.contains("bytes") && a["bytes"].is_number() ? a["bytes"].get<double>() : 0;
        col.push(tk::text(fmt::format("{} · {} · {} bytes", name, media, number_text(bytes))).size(10).color(p.text));
      } else if (type == "image") {
        auto img = vek::wire::attachment_content_part(part);
        if (!img) continue;
        ++counted;
        AttachmentPreview preview{img->attachment_id, img->name.value_or(img->attachment_id),
                                  img->media_type,    img->bytes,
                                  img->width,         img->height};
        col.push(tk::mouse_area(tk::text(fmt::format("{} · {} · {}×{} · {} bytes", img->attachment_id, img->media_type,
                                                     number_text(img->width), number_text(img->height), img->bytes))
                                    .size(10)
                                    .color(p.text))
                     .on_press(M(msg::AttachmentPreviewOpen(preview))));
        // A picture already decoded shows under its line, and opens the same way.
        if (const Picture* picture = loaded_picture(app.root, img->attachment_id))
          if (auto image = decoded_picture(picture_cache(app.root), *picture))
            col.push(
                tk::mouse_area(
                    tk::image(*image).width(Length::fixed(120)).height(Length::fixed(90)).fit(tk::ContentFit::Contain))
                    .on_press(M(msg::AttachmentPreviewOpen(preview))));
      }
    }
    if (counted > 0) col.push(tk::text(fmt::format("{} attachment(s)", counted)).size(9).color(p.text));
  }

  const nlohmann::json* usage = nullptr;
  if (message.is_object() && message.contains("usage"))
    usage = &message["usage"];
  else if (data.is_object() && data.contains("usage"))
    usage = &data["usage"];
  if (usage)
    col.push(
        boxed(tk::text(ui::truncate_chars(json_text(*usage, -1), 140)).size(9.5f).font(tk::Font::mono()).color(p.faint),
              p, 6, 6));
  col.push(tk::text(std::string(ui::ui_text(language, ui::text_key::RawDurableEvent))).size(10).color(p.faint));
  col.push(
      tk::scrollable(
          boxed(tk::text(ui::truncate_chars(json_text(data, 2), 6000)).size(9).font(tk::Font::mono()).color(p.muted), p,
                8, 8))
          .width(Length::fill())
          .height(Length::fixed(240)));

  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(tk::scrollable(col).width(Length::fill()).height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(style);
}

}  // namespace veknative::app
