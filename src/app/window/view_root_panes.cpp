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

// A markdown text drawn in a side pane at the interface's font size.
static tk::Element pane_markdown(const App& app, std::string_view markdown, bool zh, const ui::Palette& p) {
  const float s = app.prefs.font_size;
  ui::MarkdownSettings settings;
  settings.text_size = s;
  settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  settings.code_size = s - 2;
  settings.spacing = 8;
  ui::MarkdownViewer viewer;
  viewer.palette = p;
  viewer.language = zh;
  return root::map_markdown_messages(ui::markdown_view(markdown, settings, viewer));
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
  tk::Element body = pane_markdown(app, plan.markdown, zh, p);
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

// The file preview: rendered markdown (or its source), the text paged in as it arrives with a
// "Load more" row while lines remain, a picture's or a document's card, or the reason it failed.
std::optional<tk::Element> view_file_preview(const App& app) {
  if (!app.files.file_preview) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const auto& f = *app.files.file_preview;
  tk::Flex body = tk::column().spacing(6).width(Length::fill());
  if (f.kind == 0 || f.kind == 1 || f.kind == 2) {
    const ui::UiTextKey other = f.show_source ? ui::UiTextKey::Preview : ui::UiTextKey::Source;
    tk::Flex tools = tk::row().spacing(6);
    tools.push(ui::menu_row(p, ui::IconKind::Code, std::string(ui::ui_text(zh, other)), p.muted, M(msg::FilePreviewSourceToggled())));
    if (f.kind == 0 && !f.text.empty()) tools.push(ui::menu_row(p, ui::IconKind::File, zh ? "阅读模式" : "Reader", p.muted, M(msg::ReaderOpen(0))));
    body.push(tools);
  }
  if (f.error) {
    body.push(tk::text(*f.error).size(11).color(p.red).width(Length::fill()));
  } else if (f.is_document || f.kind == 3) {
    const std::string size = f.size ? fmt::format("{} B", *f.size) : std::string();
    body.push(tk::text(fmt::format("{} {}", base_name(f.path), size)).size(11.5f).color(p.muted));
    body.push(ui::menu_row(p, ui::IconKind::File, std::string(ui::ui_text(zh, ui::UiTextKey::OpenWithDefaultApp)), p.accent,
                           M(msg::FilePreviewOpenDefault())));
  } else if (f.kind == 0 && !f.show_source && !f.text.empty()) {
    body.push(pane_markdown(app, ui::truncate_chars(f.text, 400000), zh, p));
  } else {
    body.push(tk::text(ui::truncate_chars(f.text, 200000)).size(11).font(tk::Font::mono()).color(p.muted).width(Length::fill()));
  }
  if (f.loading) {
    body.push(tk::text(zh ? "加载中…" : "loading…").size(10.5f).color(p.faint));
  } else if (!f.eof && !f.is_document && !f.error && f.kind != 2 && f.kind != 3) {
    body.push(ui::menu_row(p, ui::IconKind::ChevronDown, fmt::format("{} ({})", ui::ui_text(zh, ui::UiTextKey::LoadMore), f.lines_loaded),
                           p.accent, M(msg::FilePreviewLoadMore())));
  }
  return side_panel(p, base_name(f.path), f.path, msg::FilePreviewClose(), tk::container(body).padding(6).width(Length::fill()));
}

namespace {

constexpr std::size_t kTreeRowLimit = 5000;  // rows drawn at most; a larger tree says how many it left out

std::string joined_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The rows of one folder and, below each open folder, its own rows, indented by depth.
void push_tree_rows(const App& app, const ui::Palette& p, const std::string& folder, int depth, tk::Flex& rows,
                    std::size_t& drawn, std::size_t& left_out) {
  const auto& tree = app.files.tree;
  const auto it = tree.listings.find(folder);
  if (it == tree.listings.end()) {
    if (drawn < kTreeRowLimit)
      rows.push(tk::container(tk::text(is_chinese(app.ui_language) ? "加载中…" : "loading…").size(10.5f).color(p.faint))
                    .padding(tk::Padding(1, 0, 1, 10.0f + 14.0f * static_cast<float>(depth))));
    return;
  }
  for (const auto& e : it->second) {
    if (drawn >= kTreeRowLimit) {
      ++left_out;
      continue;
    }
    ++drawn;
    const std::string path = joined_path(folder, e.name);
    const bool open = e.is_directory && tree.expanded.count(path) > 0;
    const bool selected = tree.selected == path;
    const ui::IconKind chevron = open ? ui::IconKind::ChevronDown : ui::IconKind::ChevronRight;
    tk::Element lead = e.is_directory ? ui::icon(chevron, 10, p.faint) : tk::space(Length::fixed(10), Length::fixed(10));
    tk::Element row = tk::row({lead,
                               ui::icon(e.is_directory ? ui::IconKind::Folder : ui::IconKind::File, 13, e.is_directory ? p.accent : p.muted),
                               tk::text(ui::truncate_chars(e.name, 80)).size(11.5f).color(selected ? p.accent : p.text).wrapping(tk::Wrapping::None)})
                          .spacing(6)
                          .align_items(Align::Centre)
                          .padding(tk::Padding(2, 4, 2, 4.0f + 14.0f * static_cast<float>(depth)))
                          .width(Length::fill());
    Message press = e.is_directory ? msg::ExplorerFolderToggled(path) : msg::FilePreviewOpen(ScopedPath{tree.scope.value_or(""), path});
    rows.push(tk::mouse_area(row).on_press(M(std::move(press))).on_right_press(M(msg::FileMenuOpen(FileMenuTarget{path, std::uint8_t(e.is_directory), 0}))));
    if (open) push_tree_rows(app, p, path, depth + 1, rows, drawn, left_out);
  }
}

}  // namespace

std::optional<tk::Element> view_files_pane(const App& app) {
  if (!app.files.tree.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const auto& tree = app.files.tree;
  const std::string root = tree.root.value_or("");
  tk::Flex rows = tk::column().spacing(1).width(Length::fill());
  // The root's own row: its menu creates, pastes, refreshes, collapses and undoes.
  rows.push(tk::mouse_area(tk::row({ui::icon(ui::IconKind::FolderTree, 13, p.teal),
                                    tk::text(ui::truncate_chars(tree.title.empty() ? root : tree.title, 60)).size(11.5f).color(p.text)})
                               .spacing(6)
                               .padding(tk::Padding(2, 4, 2, 4))
                               .width(Length::fill()))
                .on_right_press(M(msg::FileMenuOpen(FileMenuTarget{root, 1, 1}))));
  std::size_t drawn = 0, left_out = 0;
  push_tree_rows(app, p, root, 1, rows, drawn, left_out);
  if (left_out > 0) rows.push(tk::text(fmt::format(fmt::runtime(zh ? "另有 {} 项未显示" : "{} more entries not shown"), left_out)).size(10.5f).color(p.faint));
  if (tree.error) rows.push(tk::text(*tree.error).size(11).color(p.red));

  tk::Flex foot = tk::column().spacing(6).width(Length::fill());
  if (tree.name_prompt) {
    const auto& prompt = *tree.name_prompt;
    const ui::UiTextKey title = prompt.kind == 0 ? ui::UiTextKey::NewFile : prompt.kind == 1 ? ui::UiTextKey::NewFolder : ui::UiTextKey::Rename;
    foot.push(tk::text(std::string(ui::ui_text(zh, title))).size(11).color(p.muted));
    foot.push(tk::text_input("", prompt.input)
                  .id("project-tree-name")
                  .size(11.5f)
                  .padding(6)
                  .width(Length::fill())
                  .on_input([](std::string v) { return tk::Msg(msg::NamePromptEdited(std::move(v))); })
                  .on_submit(M(msg::NamePromptConfirm())));
    foot.push(tk::row({ui::menu_row(p, ui::IconKind::Check, std::string(ui::ui_text(zh, ui::UiTextKey::Confirm)), p.accent, M(msg::NamePromptConfirm())),
                       ui::menu_row(p, ui::IconKind::Close, std::string(ui::ui_text(zh, ui::UiTextKey::Cancel)), p.muted, M(msg::NamePromptCancel()))})
                  .spacing(6));
  }
  if (tree.pending_trash) {
    foot.push(tk::text(fmt::format("{} {}", ui::ui_text(zh, ui::UiTextKey::Delete), base_name(*tree.pending_trash))).size(11).color(p.text));
    foot.push(tk::row({ui::menu_row(p, ui::IconKind::Trash, std::string(ui::ui_text(zh, ui::UiTextKey::Delete)), p.red, M(msg::TrashConfirm())),
                       ui::menu_row(p, ui::IconKind::Close, std::string(ui::ui_text(zh, ui::UiTextKey::Cancel)), p.muted, M(msg::TrashCancel()))})
                  .spacing(6));
  }
  if (tree.undo_text) {
    foot.push(tk::row({tk::text(*tree.undo_text).size(11).color(p.muted).width(Length::fill()),
                       ui::menu_row(p, ui::IconKind::Undo, std::string(ui::ui_text(zh, ui::UiTextKey::UndoDelete)), p.accent, M(msg::TrashUndo()))})
                  .spacing(6)
                  .align_items(Align::Centre));
  } else if (tree.notice) {
    foot.push(tk::text(*tree.notice).size(11).color(p.muted));
  }
  tk::Element body = tk::column({tk::Element(rows), tk::Element(foot)}).spacing(8).width(Length::fill());
  return side_panel(p, zh ? "文件" : "Files", root, msg::FilesPaneClose(), tk::container(body).padding(6).width(Length::fill()));
}

// The side files pane: the folder it browses (an "up" row while below its base), and the file it
// shows as text, as a card to open outside, or the reason it could not be read.
std::optional<tk::Element> view_side_files_pane(const App& app) {
  const auto& pane = app.files.pane;
  if (!pane.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  tk::Flex body = tk::column().spacing(1).width(Length::fill());
  const std::string folder = pane.folder.value_or(pane.base.value_or(""));
  if (pane.base && pane.folder && *pane.folder != *pane.base)
    body.push(ui::menu_row(p, ui::IconKind::ArrowUp, "..", p.muted, M(msg::FilePreviewParentFolder())));
  std::size_t drawn = 0;
  for (const auto& e : pane.listing.entries) {
    if (++drawn > kTreeRowLimit) break;
    const std::string path = joined_path(folder, e.name);
    Message open = e.is_directory ? msg::FilePreviewListFolder(path) : msg::FilePreviewOpenLink(path);
    body.push(ui::menu_row(p, e.is_directory ? ui::IconKind::Folder : ui::IconKind::File, ui::truncate_chars(e.name, 80),
                           e.is_directory ? p.accent : p.muted, M(std::move(open))));
  }
  if (pane.listing.truncated || drawn > kTreeRowLimit)
    body.push(tk::text(zh ? "列表过长，只显示了一部分" : "the listing is long; only part of it is shown").size(10.5f).color(p.faint));
  if (pane.loading) body.push(tk::text(zh ? "加载中…" : "loading…").size(10.5f).color(p.faint));
  if (const auto& error = pane.error ? pane.error : pane.listing.error) body.push(tk::text(*error).size(11).color(p.red));
  if (pane.requested) {
    body.push(ui::divider_h(p));
    body.push(tk::row({tk::text(ui::truncate_chars(base_name(*pane.requested), 60)).size(12).color(p.text).width(Length::fill()),
                       ui::icon_button(p, ui::icon(ui::IconKind::Folder, 13, p.muted), M(msg::FilePreviewReveal())),
                       ui::icon_button(p, ui::icon(ui::IconKind::Copy, 13, p.muted), M(msg::FilePreviewCopyFile()))})
                  .spacing(4)
                  .align_items(Align::Centre));
    if (pane.external) {
      body.push(ui::menu_row(p, ui::IconKind::File, std::string(ui::ui_text(zh, ui::UiTextKey::OpenWithDefaultApp)), p.accent,
                             M(msg::TreePreviewOpenExternally(false))));
    } else if (pane.shown == pane.requested && !pane.text.empty()) {
      body.push(tk::text(ui::truncate_chars(pane.text, 20000)).size(11).font(tk::Font::mono()).color(p.muted).width(Length::fill()));
    }
  }
  return side_panel(p, zh ? "文件" : "Files", folder, msg::TreePreviewClose(), tk::container(body).padding(6).width(Length::fill()));
}

}  // namespace veknative::app
