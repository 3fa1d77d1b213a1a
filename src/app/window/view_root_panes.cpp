// The side panes of the base row: the splitter strip that every pane carries on its left edge,
// the plan document pane, the trajectory record panel, and the file preview and files pane slots.
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/window/view_root_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/markdown.hpp"
#include "ui/messages.hpp"
#include "vek/wire/content.hpp"
#include "vek/wire/records/session.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using tk::Align;
using tk::Length;

namespace root {

// The markdown widgets publish their own messages; the main window answers them as its own.
tk::Element map_markdown_messages(tk::Element element) {
  return element.map([](tk::Msg m) -> tk::Msg {
    if (auto* link = m.get<ui::OpenLinkMsg>()) return tk::Msg(msg::LinkOpen(link->url));
    if (auto* code = m.get<ui::OpenCodeReaderMsg>()) return tk::Msg(msg::CodeReaderOpen(CodeDoc{code->lang, code->code}));
    if (auto* copy = m.get<ui::CopyCodeMsg>()) return tk::Msg(msg::CodeCopy(copy->code));
    return m;
  });
}

}  // namespace root

tk::Element side_pane_with_splitter(const App& app, tk::Element pane) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const tk::Color line = app.window.right_panel_drag      ? p.accent
                         : app.window.right_splitter_hover ? p.accent.with_alpha(0.9f)
                                                    : p.border.with_alpha(0.9f);
  tk::Element strip = tk::container(tk::vertical_rule(1, line)).width(Length::fixed(7)).height(Length::fill()).align_x(Align::Start);
  tk::Element area = tk::mouse_area(strip)
                         .on_press(M(msg::RightSplitterPress()))
                         .on_release(M(msg::PointerReleasedAfterDrag()))
                         .on_enter(M(msg::RightSplitterHover(true)))
                         .on_exit(M(msg::RightSplitterHover(false)))
                         .cursor(tk::CursorShape::ResizeHorizontal);
  tk::Element holder = tk::container(area).width(Length::fill()).height(Length::fill()).align_x(Align::Start).align_y(Align::Start);
  return tk::stack({std::move(pane), holder}).width(Length::fixed(app.prefs.preview_pane_width)).height(Length::fill());
}

tk::Element view_plan_pane(const App& app, bool zh, const ui::Palette& p) {
  const auto& plan = *app.files.markdown_reader;
  tk::Element heading = tk::column({tk::text(ui::truncate_chars(plan.title, 34)).size(13).color(p.text),
                                    tk::text(zh ? "方案文档" : "Plan document").size(10).color(p.faint)})
                            .spacing(2);
  tk::Element header = tk::row({ui::icon(ui::IconKind::File, 15, p.teal), heading, tk::horizontal_space(),
                                ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::MarkdownReaderClose()))})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  const float s = app.prefs.font_size;
  ui::MarkdownSettings settings;
  settings.text_size = s;
  settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  settings.code_size = s - 2;
  settings.spacing = 8;
  ui::MarkdownViewer viewer;
  viewer.palette = p;
  viewer.language = zh;
  tk::Element body = root::map_markdown_messages(ui::markdown_view(plan.markdown, settings, viewer));
  tk::Element scroll = tk::scrollable(tk::container(body).padding(12).width(Length::fill()))
                           .bar_width(10)
                           .scroller_width(10)
                           .margin(0)
                           .width(Length::fill())
                           .height(Length::fill());
  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(tk::column({header, ui::divider_h(p), scroll}).spacing(8).padding(10).height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(style);
}

// ---- trajectory record panel ----

namespace {

std::uint64_t seq_to_u64(double seq) {
  if (std::isnan(seq) || seq <= 0) return 0;
  if (seq >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(seq);
}

std::string number_text(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{}", static_cast<long long>(v));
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

std::optional<tk::Element> view_trajectory_record_panel(const App& app) {
  const auto& open = app.session_model.open_session;
  if (!app.trajectory_view || !open || !app.transcript.hovered_transcript_item) return std::nullopt;
  const std::uint64_t id = *app.transcript.hovered_transcript_item;
  const vek::wire::TraceLine* row = nullptr;
  for (const auto& r : open->trace_rows)
    if (r.seq == id) {
      row = &r;
      break;
    }
  if (!row) return std::nullopt;
  const vek::wire::SessionWireEvent* event = nullptr;
  for (const auto& e : open->events)
    if (seq_to_u64(e.seq) == id) {
      event = &e;
      break;
    }
  if (!event) return std::nullopt;
  const nlohmann::json& data = event->data;
  const nlohmann::json& message = data.is_object() && data.contains("message") ? data["message"] : data;

  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const std::string title = fmt::format("{} #{}", ui::ui_text(zh, ui::UiTextKey::TrajectoryRecord), id);
  const std::string delta =
      row->elapsed ? fmt::format("+{}ms", static_cast<long long>(std::llround(*row->elapsed))) : std::string("no delta");
  const std::string meta = fmt::format("{} · turn {} · step {} · {}", row->kind,
                                       row->turn ? std::to_string(*row->turn) : "-",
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
  col.push(boxed(tk::text(ui::truncate_chars(row->text, 500)).size(11).color(p.muted), p, 8, 8));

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
                           : part.contains("receiptId") && part["receiptId"].is_string() ? part["receiptId"].get<std::string>()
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
        AttachmentPreview preview{img->attachment_id, img->name.value_or(img->attachment_id), img->media_type,
                                  img->bytes, img->width, img->height};
        col.push(tk::mouse_area(tk::text(fmt::format("{} · {} · {}×{} · {} bytes", img->attachment_id, img->media_type,
                                                     number_text(img->width), number_text(img->height), img->bytes))
                                    .size(10)
                                    .color(p.text))
                     .on_press(M(msg::AttachmentPreviewOpen(preview))));
      }
    }
    if (counted > 0) col.push(tk::text(fmt::format("{} attachment(s)", counted)).size(9).color(p.text));
  }

  const nlohmann::json* usage = nullptr;
  if (message.is_object() && message.contains("usage")) usage = &message["usage"];
  else if (data.is_object() && data.contains("usage")) usage = &data["usage"];
  if (usage)
    col.push(boxed(tk::text(ui::truncate_chars(json_text(*usage, -1), 140)).size(9.5f).font(tk::Font::mono()).color(p.faint),
                   p, 6, 6));
  col.push(tk::text(std::string(ui::ui_text(zh, ui::UiTextKey::RawDurableEvent))).size(10).color(p.faint));
  col.push(tk::scrollable(boxed(tk::text(ui::truncate_chars(json_text(data, 2), 6000)).size(9).font(tk::Font::mono()).color(p.muted),
                                p, 8, 8))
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

// ---- file preview and files pane: the least of both, a header over the text or the listing ----

namespace {

tk::Element side_panel(const ui::Palette& p, std::string title, std::string subtitle, Message close, tk::Element body) {
  tk::Element header = tk::row({ui::icon(ui::IconKind::File, 15, p.teal),
                                tk::column({tk::text(ui::truncate_chars(title, 40)).size(13).color(p.text).wrapping(tk::Wrapping::None),
                                            tk::text(ui::truncate_chars(subtitle, 60)).size(10).font(tk::Font::mono()).color(p.faint).wrapping(tk::Wrapping::None)})
                                    .spacing(2),
                                tk::horizontal_space(),
                                ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(std::move(close)))})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(tk::column({header, ui::divider_h(p), tk::scrollable(body).width(Length::fill()).height(Length::fill())})
                           .spacing(8)
                           .padding(10)
                           .height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(style);
}

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<tk::Element> view_file_preview(const App& app) {
  if (!app.files.file_preview) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const auto& f = *app.files.file_preview;
  std::string body = f.error ? *f.error : ui::truncate_chars(f.text, 20000);
  return side_panel(p, base_name(f.path), f.path, msg::FilePreviewClose(),
                    tk::container(tk::text(std::move(body)).size(11).font(tk::Font::mono()).color(f.error ? p.red : p.muted))
                        .padding(6)
                        .width(Length::fill()));
}

std::optional<tk::Element> view_files_pane(const App& app) {
  if (!app.files.files_pane_open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const std::string root = app.files.explorer_root.value_or("");
  tk::Flex rows = tk::column().spacing(2).width(Length::fill());
  if (auto it = app.files.explorer_listings.find(root); it != app.files.explorer_listings.end())
    for (const auto& e : it->second)
      rows.push(tk::row({ui::icon(e.is_directory ? ui::IconKind::Folder : ui::IconKind::File, 13, e.is_directory ? p.accent : p.muted),
                         tk::text(e.name).size(11.5f).color(p.text).wrapping(tk::Wrapping::None)})
                    .spacing(6)
                    .align_items(Align::Centre));
  if (app.files.explorer_error) rows.push(tk::text(*app.files.explorer_error).size(11).color(p.red));
  return side_panel(p, is_chinese(app.ui_language) ? "文件" : "Files", root, msg::FilesPaneClose(), tk::container(rows).padding(6).width(Length::fill()));
}

}  // namespace veknative::app
