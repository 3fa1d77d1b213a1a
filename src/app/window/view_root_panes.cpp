// The side panes of the base row: the splitter strip that every pane carries on its left edge and
// the file preview and files pane slots (the plan document pane and the trajectory record panel
// have files of their own).
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/core/message_payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/slices.hpp"
#include "app/window/decoded_picture.hpp"
#include "app/window/tree_lines.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "toolkit/runtime.hpp"
#include "toolkit/text_editor.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::optional<tk::ImageHandle> decoded_picture(const Picture& picture) {
  if (!picture.bytes || picture.bytes->empty()) return std::nullopt;
  struct Slot {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    tk::ImageHandle image;
  };
  static std::map<const void*, Slot> cache;
  std::erase_if(cache, [](const auto& kv) { return kv.second.bytes.expired(); });
  auto& slot = cache[picture.bytes.get()];
  if (slot.bytes.lock() != picture.bytes) slot = {picture.bytes, tk::ImageHandle::from_bytes(*picture.bytes)};
  if (!slot.image.valid()) return std::nullopt;
  return slot.image;
}

tk::Element side_pane_with_splitter(const RootViewInput& app, tk::Element pane) {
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

// ---- file preview and files pane ----

namespace {

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

constexpr std::size_t kPreviewTextChars = 400000;  // characters of the source view laid out at most

// A file size: bytes below 1 KiB, then KB and MB with one decimal.
std::string preview_size_text(std::uint64_t size) {
  if (size < 1024) return fmt::format("{} B", size);
  if (size < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(size) / 1048576.0);
}

tk::Text preview_text(std::string_view text, float size, tk::Color color) {
  return tk::text(std::string(text)).size(size).line_height(1.3f).color(color);
}

// One segment of the Preview/Source switch.
tk::Element preview_tab_button(const ui::Palette& p, std::string label, bool active) {
  const ui::Palette pal = p;
  return tk::button(preview_text(label, 9.5f, active ? p.accent : p.faint))
      .padding(tk::Padding(3, 8))
      .on_press(M(msg::FilePreviewSourceToggled()))
      .style([pal, active](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle bs;
        if (active) {
          bs.background = pal.accent.with_alpha(0.16f);
          bs.border = tk::Border::rounded(6);
          bs.border.color = pal.accent.with_alpha(0.4f);
        } else {
          bs.background = st == tk::ButtonStatus::Hovered ? pal.hover : pal.background_deep;
          bs.border = tk::Border::rounded(6);
          bs.border.color = pal.border;
        }
        bs.border.width = 1;
        bs.text_color = active ? pal.accent : pal.faint;
        return bs;
      });
}

tk::Element preview_primary_button(const ui::Palette& p, std::string label, Message message) {
  const ui::Palette pal = p;
  const tk::Color ink = ui::readable_text_color(p.accent, p);
  return tk::button(preview_text(label, 11.5f, ink))
      .padding(tk::Padding(6, 13))
      .on_press(M(std::move(message)))
      .style([pal, ink](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle bs;
        bs.background = st == tk::ButtonStatus::Hovered ? pal.accent_light : pal.accent;
        bs.border = tk::Border::rounded(8);
        bs.text_color = ink;
        return bs;
      });
}

tk::Element preview_action(const ui::Palette& p, ui::IconKind kind, Message message) {
  return ui::icon_button(p, ui::icon(kind, 14, p.muted), M(std::move(message)));
}

// A line shown while a body has nothing to draw yet.
tk::Element preview_placeholder(std::string_view text, tk::Color color) {
  return tk::container(preview_text(text, 11, color)).width(Length::fill()).height(Length::fill()).padding(20).center();
}

// A scroll area whose bar is hidden: the wheel and the touchpad still scroll it.
tk::Element hidden_bar_scroll(tk::Element content) {
  return tk::scrollable(std::move(content)).bar_width(0).scroller_width(0).margin(0).width(Length::fill()).height(Length::fill());
}

// The file's text, read-only: the caret and the selection move (Ctrl+C copies it), edits are
// dropped. The editor fills the body and scrolls inside it, drawing only the lines in view. Before
// its editor content exists the text is drawn plainly.
tk::Element preview_source_view(const FilePreview& f, const ui::Palette& p) {
  const tk::Color deep = p.background_deep, ink = p.text, faint = p.faint, selection = p.accent.with_alpha(0.3f);
  if (f.content) {
    return tk::text_editor(*f.content)
        .id("file-preview-text")
        .font(tk::Font::mono())
        .size(11)
        .line_height(1.3f)
        .padding(tk::Padding(10))
        .wrapping(tk::Wrapping::WordOrGlyph)
        .width(Length::fill())
        .height(Length::fill())
        .on_action([](tk::EditorAction a) { return tk::Msg(msg::FilePreviewEditorAction(std::move(a))); })
        .style([deep, ink, faint, selection](const tk::Theme&, tk::InputStatus) {
          tk::InputStyle s;
          s.background = deep;
          s.border = tk::Border::rounded(8);
          s.value = ink;
          s.placeholder = faint;
          s.icon = faint;
          s.selection = selection;
          return s;
        });
  }
  tk::BoxStyle box;
  box.background = deep;
  box.border = tk::Border::rounded(8);
  return hidden_bar_scroll(tk::container(tk::text(ui::truncate_chars(f.text, kPreviewTextChars))
                                             .size(11)
                                             .line_height(1.3f)
                                             .font(tk::Font::mono())
                                             .color(ink)
                                             .wrapping(tk::Wrapping::WordOrGlyph)
                                             .width(Length::fill()))
                               .padding(10)
                               .width(Length::fill())
                               .style(box));
}

// The card of a file the preview does not draw: an HTML page (opened in the browser) or a file
// that cannot be previewed at all.
tk::Element preview_notice(const FilePreview& f, const ui::Palette& p, bool zh, bool html) {
  const std::string name = base_name(f.path);
  tk::Flex col = tk::column().spacing(10).max_width(420).align_items(Align::Centre);
  col.push(ui::icon(html ? ui::IconKind::Monitor : ui::IconKind::File, 34, html ? p.teal : p.faint));
  col.push(preview_text(ui::truncate_chars(name, 40), 14, p.text));
  auto wrapped = [&](UiTextKey key, float size, tk::Color color) {
    return tk::text(T(zh, key)).size(size).line_height(1.3f).color(color).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill());
  };
  if (html) {
    std::string meta = T(zh, text_key::HTMLDocument);
    if (f.size) meta += " · " + preview_size_text(*f.size);
    col.push(preview_text(meta, 10.5f, p.faint));
    col.push(wrapped(text_key::HTMLPreviewRunsIn, 11, p.muted));
    col.push(preview_primary_button(p, T(zh, text_key::OpenInBrowser), msg::FilePreviewOpenDefault()));
    col.push(preview_text(T(zh, text_key::SwitchSourceViewRead), 10, p.faint));
  } else {
    tk::Flex labels = tk::row().spacing(6).align_items(Align::Centre);
    const auto dot = f.path.find_last_of('.');
    const auto slash = f.path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      std::string ext = f.path.substr(dot + 1);
      if (!ext.empty() && ext.size() <= 8) {
        for (char& c : ext)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        labels.push(preview_text(ext, 10, p.faint).font(tk::Font::mono()));
      }
    }
    if (f.size) labels.push(preview_text(preview_size_text(*f.size), 10, p.faint).font(tk::Font::mono()));
    col.push(labels);
    col.push(wrapped(text_key::FileTypeCannotPreviewed, 11, p.muted));
    col.push(tk::row({preview_primary_button(p, T(zh, text_key::OpenWithDefaultApp), msg::FilePreviewOpenExternally(false)),
                      ui::bordered_button(p, T(zh, text_key::ShowLocation), M(msg::FilePreviewOpenExternally(true)))})
                 .spacing(8));
  }
  return tk::container(col).width(Length::fill()).height(Length::fill()).padding(24).center();
}

}  // namespace

// The file preview: a header with the file's name and path, the toolbar of its actions, the
// loading and error rows, the body its kind calls for (rendered markdown or SVG, the framed
// picture, the read-only text, or a notice for what is not drawn here) and, for text, a footer
// that pages the rest in.
std::optional<tk::Element> view_file_preview(const RootViewInput& app) {
  if (!app.files.file_preview) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const auto& f = *app.files.file_preview;
  const bool is_markdown = f.kind == 0, is_html = f.kind == 1, is_svg = f.kind == 2, is_image = f.kind == 3;
  const bool is_text = f.kind == 4, is_document = f.is_document || f.kind == 5;
  const bool switchable = (is_markdown || is_html || is_svg) && !is_document;
  const bool copyable = (is_markdown || is_html || is_svg || is_text) && !is_document;

  const tk::Color kind_colour = is_markdown ? p.accent : is_html ? p.amber : is_svg ? p.violet : is_image ? p.teal : p.faint;
  const std::string name = base_name(f.path);
  tk::Element header =
      tk::row({ui::icon(is_svg || is_image ? ui::IconKind::Image : ui::IconKind::File, 15, kind_colour),
               tk::column({preview_text(ui::truncate_chars(name, 26), 13, p.text).wrapping(tk::Wrapping::None),
                           preview_text(ui::truncate_chars(f.path, 34), 10, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None)})
                   .spacing(1)
                   .width(Length::fill()),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::FilePreviewClose()))})
          .spacing(6)
          .align_items(Align::Centre)
          .width(Length::fill());

  tk::Flex tools = tk::row().spacing(2).align_items(Align::Centre).width(Length::fill());
  if (switchable) {
    tools.push(tk::row({preview_tab_button(p, T(zh, text_key::Preview), !f.show_source),
                        preview_tab_button(p, T(zh, text_key::Source), f.show_source)})
                   .spacing(2));
  }
  if (f.size) tools.push(tk::container(preview_text(preview_size_text(*f.size), 9.5f, p.faint)).padding(tk::Padding(0, 6)));
  tools.push(tk::horizontal_space());
  if (copyable) tools.push(preview_action(p, ui::IconKind::Copy, msg::FilePreviewCopyText()));
  if (is_markdown && !is_document && !f.text.empty()) tools.push(preview_action(p, ui::IconKind::CornerBracketsInset, msg::ReaderOpen(0)));
  if ((is_html || is_svg) && !is_document) tools.push(preview_action(p, ui::IconKind::Monitor, msg::FilePreviewOpenDefault()));
  tools.push(preview_action(p, ui::IconKind::CornerBrackets, msg::FilePreviewOpenExternally(false)));
  tools.push(preview_action(p, ui::IconKind::Folder, msg::FilePreviewOpenExternally(true)));
  if (is_image && !is_document && f.picture && f.picture->valid())
    tools.push(preview_action(p, ui::IconKind::CornerBracketsInset, msg::PictureShowLinked(LinkedPicture{f.path, name})));

  tk::Flex column = tk::column().spacing(8).padding(10).width(Length::fill()).height(Length::fill());
  column.push(header);
  column.push(tools);
  column.push(ui::divider_h(p));
  if (f.loading) {
    const float angle = static_cast<float>(app.anim_phase) * 6.2831853f * 2.4f;
    column.push(tk::row({ui::spinner(p.accent, angle, 11), preview_text(T(zh, text_key::Loading), 10.5f, p.faint)})
                    .spacing(6)
                    .align_items(Align::Centre));
  }
  if (f.error) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(8);
    box.border.width = 1;
    box.border.color = p.red.with_alpha(0.4f);
    column.push(tk::container(tk::text(ui::truncate_chars(*f.error, 240))
                                  .size(10.5f)
                                  .line_height(1.3f)
                                  .color(p.red)
                                  .wrapping(tk::Wrapping::WordOrGlyph)
                                  .width(Length::fill()))
                    .padding(8)
                    .width(Length::fill())
                    .style(box));
  }

  tk::Element body;
  tk::BoxStyle deep_box;
  deep_box.background = p.background_deep;
  deep_box.border = tk::Border::rounded(8);
  if (is_document) {
    body = preview_notice(f, p, zh, false);
  } else if (f.show_source && switchable) {
    body = preview_source_view(f, p);
  } else if (is_markdown) {
    body = f.markdown ? hidden_bar_scroll(tk::container(pane_markdown(app, ui::truncate_chars(f.text, kPreviewTextChars), zh, p))
                                              .padding(12)
                                              .width(Length::fill()))
                      : preview_placeholder(T(zh, text_key::MarkdownHasNotBeen), p.faint);
  } else if (is_html) {
    body = preview_notice(f, p, zh, true);
  } else if (is_svg) {
    if (f.drawing && f.drawing->valid()) {
      body = hidden_bar_scroll(tk::container(tk::svg(*f.drawing).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain))
                                   .padding(12)
                                   .width(Length::fill())
                                   .height(Length::fixed(std::max(160.0f, app.window_size.height - 220.0f)))
                                   .style(deep_box));
    } else {
      body = preview_placeholder(T(zh, text_key::SVGNotLoadedYet), p.faint);
    }
  } else if (is_image) {
    if (f.picture && f.picture->valid()) {
      body = tk::mouse_area(tk::container(tk::image(*f.picture).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain))
                                .padding(6)
                                .width(Length::fill())
                                .height(Length::fill())
                                .style(deep_box))
                 .on_press(M(msg::PictureShowLinked(LinkedPicture{f.path, name})));
    } else {
      body = preview_placeholder(T(zh, text_key::ImageNotLoadedYet), p.faint);
    }
  } else {
    body = preview_source_view(f, p);
  }
  column.push(tk::container(body).width(Length::fill()).height(Length::fill()));

  if ((is_markdown || is_html || is_text) && !is_document && !f.loading) {
    tk::Flex footer = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
    footer.push(preview_text(fmt::format("{} {}", f.lines_loaded, T(zh, text_key::LinesLoaded)), 9.5f, p.faint));
    if (!f.eof) {
      footer.push(preview_text(T(zh, text_key::PartialNote), 9.5f, p.faint));
      footer.push(tk::horizontal_space());
      footer.push(ui::bordered_button(p, T(zh, text_key::LoadMore), M(msg::FilePreviewLoadMore())));
    }
    column.push(ui::divider_h(p));
    column.push(footer);
  }

  tk::BoxStyle outer;
  outer.background = p.background;
  outer.border.color = p.border;
  outer.border.width = 1;
  return tk::container(column).width(Length::fill()).height(Length::fill()).style(outer);
}

namespace {

// An entry's name as one line: a line break or another control character in it (the Host lists
// whatever the disk holds) shows as U+FFFD instead of breaking the row.
std::string entry_label(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = base::utf8_next(name, pos);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    base::utf8_append(out, control ? char32_t{0xFFFD} : c);
  }
  return ui::truncate_chars(out, 30);
}

// A line of the tree that is not an entry ("loading…", an error, an empty folder), indented to
// the names of its depth.
tk::Element tree_note_row(int depth, std::string text, tk::Color colour) {
  return tk::container(tk::row({tk::space(Length::fixed(12.0f * static_cast<float>(depth) + 17.0f), Length::shrink()),
                                preview_text(text, 10, colour)}))
      .padding(tk::Padding(2, 6, 2, 4));
}

// The button look of a tree row: a hover fill, nothing at rest, no border.
tk::Button tree_row_button(const ui::Palette& p, tk::Element content, std::optional<Message> press) {
  const ui::Palette pal = p;
  tk::Button b = tk::button(std::move(content));
  b.padding(tk::Padding(3, 6, 3, 4)).width(Length::fill()).style([pal](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
    st.border = tk::Border::rounded(6);
    st.text_color = pal.muted;
    return st;
  });
  if (press) b.on_press(M(std::move(*press)));
  return b;
}

// One entry of a folder, indented by its depth: a left click opens a folder or shows a file, a
// right press opens the entry's menu.
tk::Element tree_entry_row(const RootViewInput& app, const ui::Palette& p, const std::string& folder, const model::ExplorerRow& e,
                           std::uint32_t depth) {
  const auto& tree = app.files.tree;
  const std::string path = joined_path(folder, e.name);
  const bool open = e.is_directory && tree.expanded.count(path) > 0;
  const bool selected = tree.selected == path;
  tk::Flex row = tk::row().spacing(5).align_items(Align::Centre).width(Length::fill());
  row.push(tk::space(Length::fixed(12.0f * static_cast<float>(depth)), Length::shrink()));
  row.push(e.is_directory ? ui::icon(open ? ui::IconKind::ChevronDown : ui::IconKind::ChevronRight, 12, p.faint)
                          : tk::space(Length::fixed(12), Length::fixed(12)));
  row.push(e.is_directory ? ui::icon(ui::IconKind::Folder, 14, p.teal) : ui::icon(ui::IconKind::File, 14, p.faint));
  const tk::Color ink = selected ? p.text : e.is_other ? p.faint : p.muted;
  row.push(preview_text(entry_label(e.name), 11.5f, ink).wrapping(tk::Wrapping::None));
  row.push(tk::horizontal_space());
  if (e.size) row.push(preview_text(preview_size_text(*e.size), 9, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None));
  // A socket or a device has nothing to show.
  std::optional<Message> press;
  if (e.is_directory) press = msg::ExplorerFolderToggled(path);
  else if (!e.is_other) press = msg::FilePreviewOpen(ScopedPath{tree.scope.value_or(""), path});
  tk::BoxStyle mark;
  mark.border = tk::Border::rounded(6);
  if (selected) mark.background = p.accent.with_alpha(0.13f);
  tk::Element framed = tk::container(tree_row_button(p, row, std::move(press))).width(Length::fill()).style(mark);
  return tk::mouse_area(framed).on_right_press(M(msg::FileMenuOpen(FileMenuTarget{path, std::uint8_t(e.is_directory), 0})));
}

// A line of the tree as drawn: an entry, or the note in a folder's place or under it.
tk::Element tree_line_element(const RootViewInput& app, const ui::Palette& p, const TreeLines& lines, const TreeLine& line) {
  const bool zh = is_chinese(app.ui_language);
  const std::string& folder = lines.folders[line.folder];
  const int depth = static_cast<int>(line.depth);
  switch (line.kind) {
    case TreeLine::Kind::Entry: return tree_entry_row(app, p, folder, app.files.tree.listings.at(folder).entries[line.entry], line.depth);
    case TreeLine::Kind::Loading: return tree_note_row(depth, T(zh, text_key::Loading), p.faint);
    case TreeLine::Kind::Refused: return tree_note_row(depth, ui::truncate_chars(*app.files.tree.listings.at(folder).error, 60), p.red);
    case TreeLine::Kind::Empty: return tree_note_row(depth, T(zh, text_key::EmptyDirectory), p.faint);
    case TreeLine::Kind::Cut: return tree_note_row(depth, T(zh, text_key::TooManyEntriesOnly), p.amber);
  }
  return tk::space(Length::shrink(), Length::shrink());
}

// A key over everything the tree's rows show: the appearance, the language, the root and title,
// the open folders, the selected file and every listing's entries with their sizes.
// It is made every frame, so it hashes a name at a time rather than a byte at a time.
std::uint64_t tree_rows_key(const RootViewInput& app) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix_number = [&h](std::uint64_t n) { h = (h ^ n) * 0x100000001b3ull + (h >> 29); };
  auto mix = [&](std::string_view text) { mix_number(std::hash<std::string_view>{}(text) ^ text.size()); };
  const auto& tree = app.files.tree;
  mix_number(app.appearance);
  mix_number(is_chinese(app.ui_language) ? 1 : 0);
  mix(tree.root.value_or(""));
  mix(tree.title);
  mix(tree.scope.value_or(""));
  mix(tree.selected.value_or(""));
  for (const auto& folder : tree.expanded) mix(folder);
  mix_number(0xfe);
  for (const auto& [folder, listing] : tree.listings) {
    mix(folder);
    for (const auto& row : listing.entries) {
      mix(row.name);
      mix_number((row.is_directory ? 1 : 0) | (row.size ? 2 : 0) | (row.is_other ? 4 : 0));
      if (row.size) mix_number(*row.size);
    }
    mix_number((listing.truncated ? 1 : 0) | (listing.error ? 2 : 0));
    if (listing.error) mix(*listing.error);
    mix_number(0xfe);
  }
  return h;
}

// The tree's lines with the top of each (and the end of the last) at the rail's width; made again
// only when what the rows show or the width changes. Every entry row has one height; a note is
// measured, as it may wrap.
struct PlacedTreeLines {
  std::uint64_t key = 0;
  float width = -1.0f;
  TreeLines lines;
  std::vector<float> tops;
};

const PlacedTreeLines& placed_tree_lines(const RootViewInput& app, const std::string& root, std::uint64_t key, float width) {
  thread_local PlacedTreeLines kept;
  if (kept.width == width && kept.key == key) return kept;
  kept.key = key;
  kept.width = width;
  kept.lines = tree_lines(app.files.tree, root);
  const auto& p = ui::palette_for(app.appearance == 1);
  const tk::Limits limits{{0, 0}, {width, tk::kInfinity}};
  // Whole pixels: the tops of thousands of rows add up exactly, as the column lays them out.
  const auto height_of = [&](const tk::Element& e) { return std::ceil(tk::measure(e, limits).height); };
  const float entry = height_of(tree_entry_row(app, p, root, model::ExplorerRow{"x", 1, false}, 0));
  kept.tops.assign(1, 0.0f);
  kept.tops.reserve(kept.lines.lines.size() + 1);
  for (const TreeLine& line : kept.lines.lines)
    kept.tops.push_back(kept.tops.back() + (line.kind == TreeLine::Kind::Entry ? entry : height_of(tree_line_element(app, p, kept.lines, line))));
  return kept;
}

// The lines the view builds: those within a screen of the visible ones, widened to whole blocks so
// that a short scroll keeps the rows it built.
std::pair<std::size_t, std::size_t> tree_lines_near_view(const std::vector<float>& tops, const ProjectTree& tree, float window_height) {
  constexpr std::size_t kBlock = 32;
  const std::size_t n = tops.size() - 1;
  const float total = tops.back();
  const float offset = std::clamp(tree.scroll_offset, 0.0f, std::max(total - tree.scroll_viewport, 0.0f));
  // The window's height holds the tree's area at any size, also before the first scroll said it.
  const float seen = std::max(tree.scroll_viewport, window_height);
  const auto line_at = [&](float y) {
    return static_cast<std::size_t>(std::upper_bound(tops.begin(), tops.end(), y) - tops.begin()) - 1;
  };
  std::size_t first = line_at(std::max(offset - seen, 0.0f));
  std::size_t last = std::min(line_at(offset + 2.0f * seen) + 1, n);
  first -= first % kBlock;
  last = std::min(n, (last + kBlock - 1) / kBlock * kBlock);
  return {first, last};
}

}  // namespace

// The project tree in the left rail's files mode: a header with the way back to the session list,
// the tree's root and a refresh; the error of the last tree action, the watch or load line; the
// tree's notice, name prompt, trash confirmation and undo line; then the tree itself, whose
// background opens the root's menu.
std::optional<tk::Element> view_files_pane(const RootViewInput& app) {
  if (!app.files.tree.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const auto& tree = app.files.tree;
  tk::Element back = ui::icon_button(p, ui::icon(ui::IconKind::ChevronLeft, 14, p.muted), M(msg::FilesPaneClose()));
  if (!tree.scope || !tree.root) {
    return tk::column({tk::row({back, preview_text(T(zh, text_key::SessionList), 12, p.muted)}).spacing(6).align_items(Align::Centre),
                       preview_text(T(zh, text_key::NoProjectTreeOpen), 10.5f, p.faint)})
        .spacing(8)
        .padding(8)
        .width(Length::fill());
  }
  const std::string root = *tree.root;
  const bool root_open = tree.expanded.count(root) > 0;
  tk::Flex frame = tk::column().spacing(6).width(Length::fill()).height(Length::fill());
  const std::string name = tree.title.empty() ? base_name(root) : tree.title;
  frame.push(tk::row({back, ui::icon(ui::IconKind::FolderTree, 15, p.accent),
                      tk::column({preview_text(ui::truncate_chars(name, 22), 13.5f, p.text).font(tk::Font::named("Inter", 700)).wrapping(tk::Wrapping::None),
                                  preview_text(ui::truncate_chars(root, 34), 10, p.faint).wrapping(tk::Wrapping::None)})
                          .spacing(1),
                      tk::horizontal_space(),
                      ui::icon_button(p, ui::icon(ui::IconKind::Refresh, 14, p.muted), M(msg::ExplorerReload(std::nullopt)))})
                 .spacing(4)
                 .align_items(Align::Centre)
                 .padding(tk::Padding(0, 0, 2, 0))
                 .width(Length::fill()));
  // The last action's failure, else the root's own refused listing.
  std::optional<std::string> error = tree.error;
  if (!error)
    if (auto r = tree.listings.find(root); r != tree.listings.end()) error = r->second.error;
  if (error) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(8).with(p.red.with_alpha(0.4f), 1);
    frame.push(tk::container(preview_text(ui::truncate_chars(*error, 160), 10.5f, p.red).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill()))
                   .padding(8)
                   .width(Length::fill())
                   .style(box));
  }
  if (app.files.pane.listing.watch_ready) {
    frame.push(tk::row({preview_text("\u25CF", 7, p.green), preview_text(T(zh, text_key::WatchingChanges), 10, p.faint)}).spacing(5).align_items(Align::Centre));
  } else if (!tree.listings.count(root)) {
    frame.push(preview_text(T(zh, text_key::Loading), 10.5f, p.faint));
  }

  // Only the rows near the view are built, with space for the others above and below them, and
  // built again only when what they show or the stretch of them near the view changes: a pointer
  // move over a tree of thousands of entries meets a few dozen rows and reuses their layout.
  const std::uint64_t rows_key = tree_rows_key(app);
  const float width = std::max(app.prefs.sidebar_width - 16.0f, 1.0f);  // the rail's inner width
  std::pair<std::size_t, std::size_t> near{0, 0};
  if (root_open) near = tree_lines_near_view(placed_tree_lines(app, root, rows_key, width).tops, tree, app.window_size.height);
  std::uint64_t lazy_key = rows_key;
  for (const std::uint64_t part : {std::uint64_t(root_open), std::uint64_t(near.first), std::uint64_t(near.second),
                                   std::uint64_t(std::bit_cast<std::uint32_t>(width))})
    lazy_key = (lazy_key ^ part) * 1099511628211ull;
  const App* shown = &app.root;  // the closure may run after this frame's inputs are gone
  tk::Element rows_element = tk::lazy(lazy_key, [shown, root, root_open, rows_key, width, near] {
    const RootViewInput app(*shown);
    const auto& p = ui::palette_for(app.appearance == 1);
    const bool zh = is_chinese(app.ui_language);
    tk::Flex rows = tk::column().spacing(0).width(Length::fill());
    if (root_open) {
      const PlacedTreeLines& placed = placed_tree_lines(app, root, rows_key, width);
      const auto& tops = placed.tops;
      if (near.first > 0) rows.push(tk::space(Length::fill(), Length::fixed(tops[near.first])));
      for (std::size_t i = near.first; i < near.second; ++i)
        rows.push(tk::container(tree_line_element(app, p, placed.lines, placed.lines.lines[i]))
                      .width(Length::fill())
                      .height(Length::fixed(tops[i + 1] - tops[i])));
      if (near.second + 1 < tops.size()) rows.push(tk::space(Length::fill(), Length::fixed(tops.back() - tops[near.second])));
      if (const std::size_t left_out = placed.lines.left_out; left_out > 0)
        rows.push(tree_note_row(0, fmt::format(fmt::runtime(zh ? "另有 {} 项未显示" : "{} more entries not shown"), left_out), p.faint));
    } else {
      // The collapsed root: one row that opens it.
      tk::Element row = tk::row({ui::icon(ui::IconKind::ChevronRight, 12, p.faint), ui::icon(ui::IconKind::Folder, 14, p.teal),
                                 preview_text(ui::truncate_chars(root, 30), 11.5f, p.muted).wrapping(tk::Wrapping::None), tk::horizontal_space()})
                            .spacing(5)
                            .align_items(Align::Centre)
                            .width(Length::fill());
      rows.push(tree_row_button(p, row, msg::ExplorerFolderToggled(root)));
    }
    return tk::Element(rows);
  });

  // Between the header and the tree: the last action's notice, the name prompt, the trash
  // confirmation and the undo offer, each while its state is there.
  tk::Flex foot = tk::column().spacing(6).width(Length::fill());
  if (tree.notice) foot.push(preview_text(ui::truncate_chars(*tree.notice, 48), 10, p.muted));
  if (tree.name_prompt) {
    const auto& prompt = *tree.name_prompt;
    const UiTextKey placeholder = prompt.kind == 0 ? text_key::NewFileName : prompt.kind == 1 ? text_key::NewFolderName : text_key::NewName;
    const tk::Color deep = p.background_deep, border = p.border, faint = p.faint, ink = p.text, selection = p.accent.with_alpha(0.35f);
    foot.push(tk::row({tk::text_input(T(zh, placeholder), prompt.input)
                           .id("project-tree-name")
                           .size(11)
                           .padding(5)
                           .width(Length::fill())
                           .on_input([](std::string v) { return tk::Msg(msg::NamePromptEdited(std::move(v))); })
                           .on_submit(M(msg::NamePromptConfirm()))
                           .style([deep, border, faint, ink, selection](const tk::Theme&, tk::InputStatus) {
                             tk::InputStyle s;
                             s.background = deep;
                             s.border = tk::Border::rounded(8);
                             s.border.color = border;
                             s.border.width = 1;
                             s.placeholder = faint;
                             s.icon = faint;
                             s.value = ink;
                             s.selection = selection;
                             return s;
                           }),
                       ui::icon_button(p, ui::icon(ui::IconKind::Check, 13, p.muted), M(msg::NamePromptConfirm())),
                       ui::icon_button(p, ui::icon(ui::IconKind::Close, 13, p.muted), M(msg::NamePromptCancel()))})
                  .spacing(3)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
  }
  if (tree.pending_trash) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(8);
    box.border.color = p.amber.with_alpha(0.45f);
    box.border.width = 1;
    const std::string question =
        T(zh, text_key::MoveTrash) + ui::truncate_chars(base_name(*tree.pending_trash), 30) + (zh ? "\uFF1F" : "?");
    // The column takes the box's width: shrunk to its buttons it would wrap the question early.
    foot.push(tk::container(tk::column({preview_text(question, 10.5f, p.text).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill()),
                                        tk::row({preview_primary_button(p, T(zh, text_key::Confirm), msg::TrashConfirm()),
                                                 ui::bordered_button(p, T(zh, text_key::Cancel), M(msg::TrashCancel()))})
                                            .spacing(5)})
                                  .spacing(5)
                                  .width(Length::fill()))
                  .padding(8)
                  .width(Length::fill())
                  .style(box));
  }
  if (tree.undo_name || tree.last_trash) {
    const std::string label = tree.undo_name ? fmt::format("{} {}", T(zh, text_key::MovedTrash), *tree.undo_name) : tree.last_trash->name;
    foot.push(tk::row({ui::icon(ui::IconKind::Trash, 12, p.faint), preview_text(ui::truncate_chars(label, 22), 10, p.muted),
                       tk::horizontal_space(), ui::bordered_button(p, T(zh, text_key::Undo149), M(msg::TrashUndo()))})
                  .spacing(5)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
  }
  if (tree.notice || tree.name_prompt || tree.pending_trash || tree.undo_name || tree.last_trash) frame.push(foot);
  // A right press anywhere in the tree area opens the root's menu; each row has its entry's.
  tk::Element area = tk::scrollable(rows_element)
                         .id(kTreeRowsId)
                         .bar_width(10)
                         .scroller_width(10)
                         .margin(0)
                         .width(Length::fill())
                         .height(Length::fill())
                         .on_scroll([](tk::Viewport v) {
                           return tk::Msg(msg::ProjectTreeScrolled({v.absolute_offset.y, v.bounds.height, v.content_bounds.height}));
                         });
  frame.push(tk::mouse_area(area).on_right_press(M(msg::FileMenuOpen(FileMenuTarget{root, 1, 1}))));
  return tk::Element(frame);
}

// The side files pane: a header with the pane's folder and its buttons (the opened file's cast,
// location and copy, the folder's watch, the parent folder, close), the load and error lines, the
// opened file (a card for a file that is not text, else its text, rendered markdown or picture)
// and the folder's entries, in a band of their own while a file is shown.
std::optional<tk::Element> view_side_files_pane(const RootViewInput& app) {
  const auto& pane = app.files.pane;
  if (!pane.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const bool zh = is_chinese(app.ui_language);
  const bool local = app.settings.desktop_capabilities && app.settings.desktop_capabilities->is_local;
  const bool desktop = app.settings.desktop_capabilities && app.settings.desktop_capabilities->can_open;
  const std::string folder = pane.folder.value_or(pane.base.value_or("."));
  auto pane_button = [&p](ui::IconKind kind, tk::Color colour, std::optional<Message> message) {
    tk::Element glyph = ui::icon(kind, 18, colour);
    if (message) return ui::icon_button(p, std::move(glyph), M(std::move(*message)));
    // Casting waits for a cast service on this computer: its buttons show, disabled.
    return tk::Element(tk::button(tk::container(std::move(glyph)).center()).width(Length::fixed(26)).height(Length::fixed(26)).padding(0).style(
        [](const tk::Theme&, tk::ButtonStatus) { return tk::ButtonStyle{}; }));
  };
  tk::Flex header = tk::row().spacing(4).align_items(Align::Centre).width(Length::fill());
  header.push(tk::container(ui::icon(ui::IconKind::Folder, 15, p.teal)).padding(2));
  header.push(tk::column({preview_text(T(zh, text_key::Files), 13.5f, p.text),
                          preview_text(ui::truncate_chars(folder, 38), 10, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None)})
                  .spacing(2));
  header.push(tk::horizontal_space());
  if (pane.requested) {
    header.push(pane_button(ui::IconKind::Monitor, p.faint, std::nullopt));
    header.push(pane_button(ui::IconKind::Folder, p.muted, msg::FilePreviewReveal()));
    if (local) header.push(pane_button(ui::IconKind::Copy, p.muted, msg::FilePreviewCopyFile()));
  }
  header.push(pane_button(pane.watch_active ? ui::IconKind::Dot : ui::IconKind::Refresh, pane.watch_active ? p.green : p.muted, msg::DirWatchToggle()));
  header.push(pane_button(ui::IconKind::ChevronLeft, p.muted, msg::FilePreviewParentFolder()));
  header.push(pane_button(ui::IconKind::Close, p.muted, msg::TreePreviewClose()));

  tk::Flex col = tk::column().spacing(8).padding(10).width(Length::fill()).height(Length::fill());
  col.push(header);
  if (pane.loading) col.push(preview_text(T(zh, text_key::Loading), 10.5f, p.faint));
  const auto& error = pane.error ? pane.error : pane.listing.error;
  if (error) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(8).with(p.red.with_alpha(0.4f), 1);
    col.push(tk::container(preview_text(*error, 10.5f, p.red).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill())).padding(8).width(Length::fill()).style(box));
  }
  tk::BoxStyle deep;
  deep.background = p.background_deep;
  deep.border = tk::Border::rounded(8);
  // A file that is not text: its name, extension and size, and what can still be done with it.
  if (pane.external) {
    const auto& card = *pane.external;
    tk::Flex detail = tk::row().spacing(6).align_items(Align::Centre);
    const auto dot = card.path.rfind('.');
    if (dot != std::string::npos && card.path.size() - dot - 1 >= 1 && card.path.size() - dot - 1 <= 8) {
      std::string ext = card.path.substr(dot + 1);
      for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      detail.push(preview_text(ext, 9.5f, p.faint).font(tk::Font::mono()));
    }
    if (card.size_known) detail.push(preview_text(preview_size_text(card.size), 9.5f, p.faint).font(tk::Font::mono()));
    tk::Flex actions = tk::row().spacing(6).align_items(Align::Centre);
    if (desktop) {
      actions.push(preview_primary_button(p, T(zh, text_key::OpenWithDefaultApp), msg::TreePreviewOpenExternally(false)));
      actions.push(ui::bordered_button(p, T(zh, text_key::ShowLocation), M(msg::TreePreviewOpenExternally(true))));
    }
    actions.push(tk::button(preview_text(T(zh, text_key::CastDisplay), 11.5f, p.faint)).padding(tk::Padding(6, 13)).style([pal = p](const tk::Theme&, tk::ButtonStatus) {
      tk::ButtonStyle s;
      s.border = tk::Border::rounded(8).with(pal.border, 1);
      return s;
    }));
    col.push(tk::container(tk::column({tk::row({ui::icon(ui::IconKind::File, 14, p.faint),
                                                 preview_text(ui::truncate_chars(base_name(card.path), 30), 11, p.text).wrapping(tk::Wrapping::None)})
                                           .spacing(7)
                                           .align_items(Align::Centre),
                                       detail, preview_text(T(zh, text_key::FileNotTextSo), 10, p.muted), actions})
                               .spacing(6))
                 .padding(9)
                 .width(Length::fill())
                 .style(deep));
  }
  // The opened file: its text as read, the markdown rendered, or the picture held for the lightbox.
  const bool text_shown = !pane.external && pane.shown && (pane.image || pane.shown == pane.requested || !pane.requested);
  if (text_shown) {
    const std::string& path = *pane.shown;
    const bool picture = pane.image.has_value();
    const bool markdown = !picture && model::is_markdown_path(path);
    std::string summary;
    if (picture) {
      summary = pane.text;
    } else {
      const auto& file = pane.listing.open_file;
      summary = fmt::format("{} {}", file ? vek::wire::saturating_u64(file->lines) : 0, T(zh, text_key::Lines));
      if (file && !file->eof) summary += T(zh, text_key::PartialSuffix);
    }
    const ui::Palette pal = p;
    auto small_button = [pal](tk::Element content, Message message, tk::Padding padding) {
      return tk::button(std::move(content)).padding(padding).on_press(M(std::move(message))).style([pal](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
        st.border = tk::Border::rounded(6);
        return st;
      });
    };
    tk::Flex head = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
    head.push(ui::icon(ui::IconKind::File, 13, p.teal));
    head.push(preview_text(ui::truncate_chars(path, markdown ? 22 : 28), 10.5f, p.muted).font(tk::Font::mono()).wrapping(tk::Wrapping::None));
    head.push(tk::horizontal_space());
    if (markdown) {
      head.push(small_button(preview_text(T(zh, pane.source ? text_key::Preview : text_key::Source), 9.5f, p.teal), msg::FilePreviewToggle(), tk::Padding(2, 7)));
      head.push(small_button(ui::icon(ui::IconKind::CornerBracketsInset, 12, p.faint), msg::ReaderOpen(1), tk::Padding(3, 3)));
    }
    if (picture) head.push(small_button(ui::icon(ui::IconKind::CornerBracketsInset, 12, p.faint), msg::PictureViewerOpen(), tk::Padding(3, 3)));
    else head.push(preview_text(summary, 9.5f, p.faint).wrapping(tk::Wrapping::None));
    col.push(head);
    if (picture) {
      if (!summary.empty()) col.push(preview_text(summary, 9.5f, p.faint));
      const std::optional<tk::ImageHandle> image = decoded_picture(*pane.image);
      tk::Element body = image ? tk::Element(tk::image(*image).width(Length::fill()).fit(tk::ContentFit::Contain))
                               : tk::Element(ui::icon(ui::IconKind::Image, 28, p.faint));
      col.push(tk::mouse_area(tk::container(body).padding(4).width(Length::fill()).style(deep)).on_press(M(msg::PictureViewerOpen())));
    } else if (!markdown || pane.source || pane.markdown) {
      tk::Element content = !markdown || pane.source
                                ? tk::Element(preview_text(ui::truncate_chars(pane.text, 20000), 9.5f, p.muted).font(tk::Font::mono()).width(Length::fill()))
                                : pane_markdown(app, pane.text, zh, p);
      col.push(tk::scrollable(tk::container(content).padding(8).width(Length::fill()).style(deep)).bar_width(10).scroller_width(10).width(Length::fill()).height(Length::fill()));
    }
    col.push(ui::divider_h(p));
  }

  // The folder's entries: a folder lists itself in the pane, a file opens in it.
  tk::Flex list = tk::column().spacing(1).width(Length::fill());
  std::size_t drawn = 0;
  for (const auto& e : pane.listing.entries) {
    if (++drawn > kTreeRowLimit) break;
    const std::string path = joined_path(folder, e.name);
    tk::Flex row = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
    row.push(e.is_directory ? ui::icon(ui::IconKind::Folder, 14, p.teal) : ui::icon(ui::IconKind::File, 14, p.faint));
    row.push(preview_text(entry_label(e.name), 11.5f, e.is_other ? p.faint : p.muted).wrapping(tk::Wrapping::None));
    if (e.size) row.push(preview_text(preview_size_text(*e.size), 9.5f, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None));
    // As in the tree, a socket or a device has nothing to show.
    std::optional<Message> press;
    if (e.is_directory) press = msg::FilePreviewListFolder(path);
    else if (!e.is_other) press = msg::FilePreviewOpenLink(path);
    tk::Button b = tree_row_button(p, row, std::move(press));
    b.padding(tk::Padding(4, 6));
    list.push(b);
  }
  if (pane.listing.truncated || drawn > kTreeRowLimit) list.push(preview_text(T(zh, text_key::TooManyEntriesOnly), 10, p.amber));
  if (!pane.listing.entries.empty()) {
    const float band = std::clamp(app.window_size.height * 0.22f, 160.0f, 260.0f);
    col.push(tk::scrollable(list).bar_width(10).scroller_width(10).width(Length::fill()).height(text_shown ? Length::fixed(band) : Length::fill()));
  } else if (!pane.loading && !(pane.requested && !text_shown && (error || pane.external))) {
    col.push(preview_text(T(zh, text_key::EmptyDirectoryOrNot), 10.5f, p.faint));
  }
  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(col).width(Length::fill()).height(Length::fill()).style(style);
}

}  // namespace veknative::app
