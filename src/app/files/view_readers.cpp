// The files feature's readers: the plan document pane of the base row, the full-window diagram
// reader, and the markdown reader with its contents.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include <QPainter>

#include "app/composer/messages.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/kit/selection.hpp"
#include "app/kit/view_parts.hpp"
#include "app/transcript/messages.hpp"
#include "app/core/window_messages.hpp"
#include "diagram/painter.hpp"
#include "diagram/render.hpp"
#include "toolkit/render/render.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::files_feature {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

constexpr tk::Color kScrim{0.015f, 0.02f, 0.03f, 0.92f};

tk::ButtonStyle reader_button_style(const ui::Palette& p, tk::ButtonStatus s) {
  tk::ButtonStyle b;
  if (s == tk::ButtonStatus::Hovered) b.background = p.hover;
  b.text_color = p.muted;
  b.border = tk::Border::rounded(6);
  return b;
}

tk::Element reader_button(const ui::Palette& p, tk::Element content, tk::Padding padding, Message m) {
  ui::Palette pal = p;
  return tk::button(std::move(content))
      .padding(padding)
      .on_press(root::M(std::move(m)))
      .style([pal](const tk::Theme&, tk::ButtonStatus s) { return reader_button_style(pal, s); });
}

tk::BoxStyle reader_card_style(const ui::Palette& p) {
  tk::BoxStyle s;
  s.background = p.background;
  s.border = tk::Border::rounded(14);
  s.border.color = p.border;
  s.border.width = 1;
  return s;
}

diagram::DiagramStyle diagram_colours(const ui::Palette& p) {
  diagram::DiagramStyle s;
  const tk::Color* colours = &p.background;
  for (int i = 0; i < 22; ++i) {
    const tk::Color& c = colours[i];
    s.palette[i] = {static_cast<std::uint8_t>(std::lround(c.r * 255)),
                    static_cast<std::uint8_t>(std::lround(c.g * 255)),
                    static_cast<std::uint8_t>(std::lround(c.b * 255)), c.a};
  }
  return s;
}

constexpr float kZoom[9] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f};

}  // namespace

tk::Element view_plan_pane(const FilesSlice& files, const ViewFacts& app, ui::UiLanguage language,
                           const ui::Palette& p) {
  const auto& plan = *files.markdown_reader;
  tk::Element heading =
      tk::column({tk::text(ui::truncate_chars(plan.title, 34)).size(13).color(p.text),
                  tk::text(std::string(ui::ui_text(language, ui::text_key::PlanDocument))).size(10).color(p.faint)})
          .spacing(2);
  tk::Element header =
      tk::row({ui::icon(ui::IconKind::File, 15, p.teal), heading, tk::horizontal_space(),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), root::M(msg::MarkdownReaderClose()))})
          .spacing(8)
          .align_items(Align::Centre)
          .width(Length::fill());
  // The plan's inline code and links look as in the markdown reader.
  tk::Element body = pane_markdown(app, plan.markdown, language, p, ui::InlineLook::Reader);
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

// ---- diagram reader ----

std::optional<tk::Element> view_diagram_reader(const FilesSlice& files, const ViewFacts& app, const ui::Palette& p) {
  if (!files.code_reader) return std::nullopt;
  const auto& r = *files.code_reader;
  const ui::UiLanguage language = app.ui_language;
  // The card lies inside the window frame's 8 px padding: measured from the window itself, a diagram
  // narrower than the body would still overflow it by 16 px and show a scroll bar.
  const float w = app.window_size.width - 16, h = app.window_size.height;
  const float reader_w = std::clamp(w - 68, 420.0f, 1180.0f);
  const float body_w = std::max(reader_w - 28, 240.0f), body_h = std::max(h - 190, 180.0f);
  const float zoom = kZoom[std::min<std::uint64_t>(r.zoom_level, 8)];

  // Rendered to the body's width (smaller text when too wide, up to 1.75 times larger when there is
  // room), then scaled by the user's zoom.
  DiagramScenePtr scene;
  float scale = 1;
  if (diagram::is_mermaid_language(r.language)) {
    std::tie(scale, scene) = render_fitted_diagram(shared_diagram_cache(app.root), r.code, body_w, 13.5f,
                                                   DiagramViewRequest{body_w, body_h, 18, zoom, 1.75f, false});
  }
  const bool rendered = scene && scene->width > 0 && scene->height > 0;
  const bool diagram_mode = rendered && !r.source;

  tk::Flex header = tk::row().spacing(9).align_items(Align::Centre).width(Length::fill());
  header.push(ui::icon(ui::IconKind::Bolt, 15, p.teal));
  header.push(tk::text(ui::truncate_chars(r.language, 36)).size(13).color(p.text).wrapping(tk::Wrapping::None));
  header.push(tk::text(diagram_mode ? "DIAGRAM" : "CODE").size(8).font(tk::Font::mono()).color(p.faint));
  header.push(tk::horizontal_space());
  if (rendered) {
    const tk::Color c = r.source ? p.muted : p.teal;
    header.push(reader_button(
        p,
        tk::row({ui::icon(ui::IconKind::Image, 13, c),
                 tk::text(root::T(language, r.source ? text_key::Diagram : text_key::Source)).size(10.5f).color(c)})
            .spacing(5)
            .align_items(Align::Centre),
        6, msg::CodeReaderSourceToggle()));
  }
  if (diagram_mode) {
    header.push(ui::icon_button(p, ui::icon(ui::IconKind::Minus, 13, p.muted), root::M(msg::CodeReaderZoomStep(-1))));
    header.push(reader_button(p,
                              tk::text(fmt::format("{}%", static_cast<int>(std::lround(zoom * 100))))
                                  .size(9.5f)
                                  .font(tk::Font::mono())
                                  .color(p.muted),
                              tk::Padding(5, 6), msg::CodeReaderZoomReset()));
    header.push(ui::icon_button(p, ui::icon(ui::IconKind::Plus, 13, p.muted), root::M(msg::CodeReaderZoomStep(1))));
  }
  const tk::Color copy_colour = r.copied ? p.green : p.muted;
  header.push(reader_button(
      p,
      tk::row(
          {ui::icon(r.copied ? ui::IconKind::Check : ui::IconKind::Copy, 13, copy_colour),
           tk::text(root::T(language, r.copied ? text_key::Copied : text_key::Copy)).size(10.5f).color(copy_colour)})
          .spacing(5)
          .align_items(Align::Centre),
      6, msg::CodeCopy(r.code)));
  header.push(tk::text(root::T(language, text_key::EscClose)).size(10).color(p.faint).wrapping(tk::Wrapping::None));
  header.push(ui::icon_button(p, ui::icon(ui::IconKind::Close, 15, p.muted), root::M(msg::CodeReaderClose())));

  tk::Element body;
  if (diagram_mode) {
    // The scene is drawn at its own size: the widget is exactly that plus the padding.
    const float dw = scene->width + 36, dh = scene->height + 36;
    const float detail = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
    auto style = std::make_shared<diagram::DiagramStyle>(diagram_colours(p));
    tk::Element widget = tk::canvas([scene, style, detail](QPainter& painter, const tk::Rect& b) {
                           diagram::DiagramPaintOptions o;
                           o.margin = 18;
                           o.zoom = 1;
                           o.detail_scale = detail;
                           diagram::draw_diagram(painter, *scene, *style, b.width, b.height, o);
                         })
                             .width(Length::fixed(dw))
                             .height(Length::fixed(dh));
    // center() first: it would make the area fill, and a scrollable's content must have its own size.
    tk::Element area = tk::container(widget)
                           .center()
                           .width(Length::fixed(std::max(dw, body_w)))
                           .height(Length::fixed(std::max(dh, body_h)));
    body = tk::scrollable(area)
               .id("diagram-reader")
               .direction(tk::ScrollDirection::Both)
               .bar_width(6)
               .margin(2)
               .scroller_width(6)
               .width(Length::fill())
               .height(Length::fill());
  } else {
    // The source is selectable like any text block of the window; its key names the reader's block.
    // A long source is laid out as its lines come into view, its text shared with the reader's.
    const std::uint64_t key = ui::text_cache_key("code-preview", "reader", r.code);
    const auto look = [&](auto t) {
      t.size(11.5f)
          .line_height(1.55f)
          .width(Length::fill())
          .highlight_color(p.blue.with_alpha(ui::kReadingSelectionAlpha))
          .selection(selection_for(app, key))
          .on_select(selection_message);
      return tk::Element(t);
    };
    const std::string_view source = r.code.view();
    tk::Element code = ui::is_long_text(source)
                           ? look(ui::SelectableLines(
                                 key, r.code, source.size(),
                                 [muted = p.muted](std::string_view line, std::vector<tk::Span>& out) {
                                   for (tk::Span& s : ui::split_font_runs(line, muted)) out.push_back(std::move(s));
                                 },
                                 p.muted))
                           : look(ui::SelectableText(key, r.code.str(), ui::split_font_runs(source, p.muted)));
    body = tk::scrollable(tk::container(code).width(Length::fill()).padding(18))
               .width(Length::fill())
               .height(Length::fill());
  }
  tk::BoxStyle rule;
  rule.background = p.divider;
  tk::Element divider = tk::container(tk::space(Length::fill(), Length::fixed(1)))
                            .width(Length::fill())
                            .height(Length::fixed(1))
                            .style(rule);
  tk::Element column =
      tk::column({tk::container(header).padding(tk::Padding(6, 8)).width(Length::fill()), divider, body})
          .spacing(10)
          .width(Length::fill())
          .height(Length::fill());
  tk::Element card = tk::container(column)
                         .padding(14)
                         .width(Length::fill())
                         .height(Length::fill())
                         .max_width(1180)
                         .style(reader_card_style(p));
  tk::Element frame =
      tk::mouse_area(tk::container(card).width(Length::fill()).height(Length::fill()).padding(34).center())
          .on_press(root::M(msg::BackdropPressed()));
  return tk::stack({root::backdrop(kScrim, msg::CodeReaderClose()), frame})
      .width(Length::fill())
      .height(Length::fill());
}

// ---- markdown reader with contents ----

std::optional<tk::Element> view_markdown_reader(const FilesSlice& files, const ViewFacts& app, ui::UiLanguage language,
                                                const ui::Palette& p) {
  if (!files.code_view) return std::nullopt;
  const auto& view = *files.code_view;
  // The reader shows the file preview's document (source 0), the file tree's preview (1) or a
  // Markdown file dropped on the window (2), which is always read whole.
  const bool from_preview = files.code_view_source == 0;
  const bool dropped = files.code_view_source == 2;
  const auto& fp = files.file_preview;
  std::string path =
      from_preview && fp ? fp->path
      : dropped ? (files.reader_pending_document ? files.reader_pending_document->string() : view.document.title)
                : files.pane.shown.value_or(view.document.title);
  std::uint64_t lines = from_preview && fp ? fp->lines_loaded : 0;
  if (!from_preview || !fp) {
    // A final line break ends the last line; it starts no further one.
    const std::string& text = view.document.source;
    lines = std::count(text.begin(), text.end(), '\n') + (!text.empty() && text.back() != '\n' ? 1 : 0);
  }
  const bool complete = !(from_preview && fp && fp->loading);
  // The layout was built with the document: its heights, measured here, guide the contents.
  MarkdownReaderState r =
      view.layout ? *view.layout
                  : make_markdown_reader(path, view.document.source, lines, complete,
                                         from_preview ? MarkdownSource::FilePreview : MarkdownSource::FilesPane);
  r.path = path;
  r.lines_loaded = lines;
  r.complete = complete;
  r.source = from_preview ? MarkdownSource::FilePreview
             : dropped    ? MarkdownSource::DroppedFile
                          : MarkdownSource::FilesPane;
  r.active_heading = view.heading;
  const std::string name = r.path.find('/') == std::string::npos ? r.path : r.path.substr(r.path.rfind('/') + 1);
  tk::Element header =
      tk::row({ui::icon(ui::IconKind::File, 15, p.teal),
               tk::column({tk::text(ui::truncate_chars(name, 52)).size(13).color(p.text).wrapping(tk::Wrapping::None),
                           tk::text(ui::truncate_chars(r.path, 78))
                               .size(10)
                               .font(tk::Font::mono())
                               .color(p.faint)
                               .wrapping(tk::Wrapping::None)})
                   .spacing(1),
               tk::text("MARKDOWN").size(8).font(tk::Font::mono()).color(p.faint), tk::horizontal_space(),
               tk::text(root::T(language, text_key::EscClose)).size(10).color(p.faint).wrapping(tk::Wrapping::None),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 15, p.muted), root::M(msg::ReaderClose()))})
          .spacing(9)
          .align_items(Align::Centre)
          .width(Length::fill());

  const float s = app.prefs.font_size;
  tk::markdown::Settings settings;
  settings.text_size = s;
  settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  settings.code_size = s - 2;
  settings.spacing = 8;
  settings.style.font = tk::Font::named("Inter");
  settings.style.inline_code = tk::Highlight{p.hover, tk::Border::rounded(4)};
  settings.style.inline_code_padding = tk::Padding(1, 5);
  settings.style.inline_code_color = p.text_soft;
  settings.style.link_color = p.teal;
  // One viewer for every section: its block counter runs on from section to section, so that each
  // block of the document has its own id for the window's selection.
  ui::MarkdownContext context;
  add_selection(app, context);
  ui::MarkdownViewer blocks;
  blocks.palette = p;
  blocks.language = language;
  blocks.app = &context;
  ui::ItemViewer viewer(blocks);
  tk::Flex doc = tk::column().spacing(10).padding(18).width(Length::fill());
  const auto& items = r.document ? *r.document : std::vector<tk::markdown::Item>{};
  for (std::size_t i = 0; i < r.sections.size(); ++i) {
    const auto& sec = r.sections[i];
    std::vector<tk::markdown::Item> slice;
    if (sec.start <= sec.end && sec.end <= items.size())
      slice.assign(items.begin() + sec.start, items.begin() + sec.end);
    doc.push(
        tk::measured(reader_section_id(i), root::map_markdown_messages(tk::markdown::view(slice, settings, viewer))));
  }
  tk::Element document =
      tk::scrollable(doc)
          .id("markdown-reader")
          .bar_width(10)
          .scroller_width(10)
          .margin(0)
          .on_scroll([](tk::Viewport v) { return tk::Msg(msg::ReaderScrolled(v.absolute_offset.y)); })
          .width(Length::fill())
          .height(Length::fill());

  tk::Flex entries = tk::column().spacing(2).width(Length::fill());
  for (std::size_t j = 0; j < r.toc.size(); ++j) {
    const auto& e = r.toc[j];
    const bool active = j == r.active_heading;
    const float indent = e.level == 0 ? 0 : 10.0f * (e.level - 1);
    ui::Palette pal = p;
    tk::Element b = tk::button(tk::text(e.title).size(11).color(active ? p.accent : p.muted))
                        .width(Length::fill())
                        .padding(tk::Padding(4, 6, 4, 8 + indent))
                        .on_press(root::M(msg::ReaderHeadingSelected(j)))
                        .style([pal, active](const tk::Theme&, tk::ButtonStatus st) {
                          tk::ButtonStyle bs;
                          if (st == tk::ButtonStatus::Hovered)
                            bs.background = pal.hover;
                          else if (active)
                            bs.background = pal.accent.with_alpha(ui::kHoverFillAlpha);
                          bs.text_color = active ? pal.accent : pal.muted;
                          bs.border = tk::Border::rounded(6);
                          return bs;
                        });
    entries.push(tk::measured(reader_toc_entry_id(j), b));
  }
  tk::Element toc_list =
      tk::measured(kReaderTocViewportId,
                   tk::scrollable(entries)
                       .id("markdown-reader-toc")
                       .bar_width(10)
                       .scroller_width(10)
                       .margin(0)
                       .on_scroll([](tk::Viewport v) { return tk::Msg(msg::ReaderTocScrolled(v.absolute_offset.y)); })
                       .width(Length::fill())
                       .height(Length::fill()));
  tk::Element contents =
      tk::container(tk::column({tk::row({ui::icon(ui::IconKind::FolderTree, 13, p.faint),
                                         tk::text(root::T(language, text_key::Contents)).size(10.5f).color(p.faint)})
                                    .spacing(6)
                                    .align_items(Align::Centre),
                                toc_list})
                        .spacing(8))
          .width(Length::fixed(228))
          .height(Length::fill())
          .padding(10);
  tk::Element body =
      tk::row({document, tk::vertical_rule(1, p.divider), contents}).width(Length::fill()).height(Length::fill());

  tk::Flex footer = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
  footer.push(tk::text(fmt::format("{} {}", r.lines_loaded, ui::ui_text(language, text_key::LinesLoaded)))
                  .size(9.5f)
                  .color(p.faint));
  if (r.complete) {
    if (r.source == MarkdownSource::DroppedFile)
      footer.push(
          ui::bordered_button(p, root::T(language, text_key::AddAttachment), root::M(msg::AttachPreviewedFile())));
    footer.push(tk::horizontal_space());
  } else {
    footer.push(tk::text(root::T(language, text_key::PartialNote)).size(9.5f).color(p.faint));
    footer.push(tk::horizontal_space());
    if (r.source == MarkdownSource::FilePreview)
      footer.push(ui::bordered_button(p, root::T(language, text_key::LoadMore), root::M(msg::FilePreviewLoadMore())));
  }
  tk::Element card =
      tk::container(
          tk::column({tk::container(header).padding(tk::Padding(6, 8)).width(Length::fill()), ui::divider_h(p), body,
                      ui::divider_h(p), tk::container(footer).padding(tk::Padding(4, 8, 6, 18)).width(Length::fill())})
              .spacing(8)
              .width(Length::fill())
              .height(Length::fill()))
          .padding(14)
          .width(Length::fill())
          .height(Length::fill())
          .max_width(1180)
          .style(reader_card_style(p));
  tk::Element layer =
      tk::mouse_area(tk::container(card).width(Length::fill()).height(Length::fill()).padding(34).center())
          .on_press(root::M(msg::BackdropPressed()));
  return tk::stack({root::backdrop(kScrim, msg::ReaderClose()), layer}).width(Length::fill()).height(Length::fill());
}

bool plan_pane_open(const FilesSlice& files) { return files.markdown_reader.has_value(); }

bool pane_shows_file(const FilesSlice& files) { return files.pane.shown.has_value(); }

std::optional<tk::Element> view_diagram_reader_layer(const FilesSlice& files, const ViewFacts& app) {
  return view_diagram_reader(files, app, ui::palette_for(app.appearance == 1));
}
std::optional<tk::Element> view_markdown_reader_layer(const FilesSlice& files, const ViewFacts& app) {
  return view_markdown_reader(files, app, app.ui_language, ui::palette_for(app.appearance == 1));
}

std::optional<tk::Element> view_plan_side_pane(const FilesSlice& files, const ViewFacts& app) {
  if (!plan_pane_open(files)) return std::nullopt;
  return view_plan_pane(files, app, app.ui_language, ui::palette_for(app.appearance == 1));
}

}  // namespace veknative::app::files_feature
