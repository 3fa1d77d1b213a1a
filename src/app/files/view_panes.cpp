// The files feature's side panes: the file preview and the side files pane, with the drawing
// pieces they share with the project tree.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/kit/form.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/files/pane_parts.hpp"
#include "app/files/tree_lines.hpp"
#include "app/core/view_queries.hpp"
#include "app/cast/messages.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/kit/view_parts.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace pane_parts {

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file size: bytes below 1 KiB, then KB and MB with one decimal.
std::string preview_size_text(std::uint64_t size) {
  if (size < 1024) return fmt::format("{} B", size);
  if (size < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(size) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(size) / 1048576.0);
}

tk::Text preview_text(std::string_view text, float size, tk::Color color) {
  return tk::text(std::string(text)).size(size).line_height(1.3f).color(color);
}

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
  if (press) b.on_press(root::M(std::move(*press)));
  return b;
}

}  // namespace pane_parts

namespace files_feature {

using namespace pane_parts;

namespace {}  // namespace

namespace {

constexpr std::size_t kPreviewTextChars = 400000;  // characters of the source view laid out at most

// One segment of the Preview/Source switch.
tk::Element preview_tab_button(const ui::Palette& p, std::string label, bool active) {
  const ui::Palette pal = p;
  return tk::button(preview_text(label, 9.5f, active ? p.accent : p.faint))
      .padding(tk::Padding(3, 8))
      .on_press(root::M(msg::FilePreviewSourceToggled()))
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

tk::Element preview_action(const ui::Palette& p, ui::IconKind kind, Message message) {
  return ui::icon_button(p, ui::icon(kind, 14, p.muted), root::M(std::move(message)));
}

// A line shown while a body has nothing to draw yet.
tk::Element preview_placeholder(std::string_view text, tk::Color color) {
  return tk::container(preview_text(text, 11, color)).width(Length::fill()).height(Length::fill()).padding(20).center();
}

// A scroll area whose bar is hidden: the wheel and the touchpad still scroll it.
tk::Element hidden_bar_scroll(tk::Element content) {
  return tk::scrollable(std::move(content))
      .bar_width(0)
      .scroller_width(0)
      .margin(0)
      .width(Length::fill())
      .height(Length::fill());
}

// The file's text, read-only: the caret and the selection move (Ctrl+C copies it), edits are
// dropped. The editor fills the body and scrolls inside it, drawing only the lines in view. Before
// its editor content exists the text is drawn plainly.
tk::Element preview_source_view(const FilePreview& f, const ui::Palette& p) {
  const tk::Color deep = p.sunken, ink = p.text, faint = p.faint,
                  selection = p.accent.with_alpha(ui::kEditorSelectionAlpha);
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
          s.border = tk::Border::rounded(ui::kControlRadius);
          s.value = ink;
          s.placeholder = faint;
          s.icon = faint;
          s.selection = selection;
          return s;
        });
  }
  tk::BoxStyle box;
  box.background = deep;
  box.border = tk::Border::rounded(ui::kPanelRadius);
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
tk::Element preview_notice(const FilePreview& f, const ui::Palette& p, ui::UiLanguage language, bool html) {
  const std::string name = base_name(f.path);
  tk::Flex col = tk::column().spacing(10).max_width(420).align_items(Align::Centre);
  col.push(ui::icon(html ? ui::IconKind::Monitor : ui::IconKind::File, 34, html ? p.teal : p.faint));
  col.push(preview_text(ui::truncate_chars(name, 40), 14, p.text));
  auto wrapped = [&](UiTextKey key, float size, tk::Color color) {
    return tk::text(root::T(language, key))
        .size(size)
        .line_height(1.3f)
        .color(color)
        .wrapping(tk::Wrapping::WordOrGlyph)
        .width(Length::fill());
  };
  if (html) {
    std::string meta = root::T(language, text_key::HTMLDocument);
    if (f.size) meta += " · " + preview_size_text(*f.size);
    col.push(preview_text(meta, 10.5f, p.faint));
    col.push(wrapped(text_key::HTMLPreviewRunsIn, 11, p.muted));
    col.push(form::primary_button(p, root::T(language, text_key::OpenInBrowser), msg::FilePreviewOpenDefault()));
    col.push(preview_text(root::T(language, text_key::SwitchSourceViewRead), 10, p.faint));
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
    col.push(tk::row({form::primary_button(p, root::T(language, text_key::OpenWithDefaultApp),
                                           msg::FilePreviewOpenExternally(false)),
                      ui::bordered_button(p, root::T(language, text_key::ShowLocation),
                                          root::M(msg::FilePreviewOpenExternally(true)))})
                 .spacing(8));
  }
  return tk::container(col).width(Length::fill()).height(Length::fill()).padding(24).center();
}

}  // namespace

// The file preview: a header with the file's name and path, the toolbar of its actions, the
// loading and error rows, the body its kind calls for (rendered markdown or SVG, the framed
// picture, the read-only text, or a notice for what is not drawn here) and, for text, a footer
// that pages the rest in.
std::optional<tk::Element> view_file_preview(const FilesSlice& files, const ViewFacts& app) {
  if (!files.file_preview) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& f = *files.file_preview;
  const bool is_markdown = f.kind == 0, is_html = f.kind == 1, is_svg = f.kind == 2, is_image = f.kind == 3;
  const bool is_text = f.kind == 4, is_document = f.is_document || f.kind == 5;
  const bool switchable = (is_markdown || is_html || is_svg) && !is_document;
  const bool copyable = (is_markdown || is_html || is_svg || is_text) && !is_document;

  const tk::Color kind_colour = is_markdown ? p.accent
                                : is_html   ? p.amber
                                : is_svg    ? p.violet
                                : is_image  ? p.teal
                                            : p.faint;
  const std::string name = base_name(f.path);
  tk::Element header =
      tk::row({ui::icon(is_svg || is_image ? ui::IconKind::Image : ui::IconKind::File, 15, kind_colour),
               tk::column({preview_text(ui::truncate_chars(name, 26), 13, p.text).wrapping(tk::Wrapping::None),
                           preview_text(ui::truncate_chars(f.path, 34), 10, p.faint)
                               .font(tk::Font::mono())
                               .wrapping(tk::Wrapping::None)})
                   .spacing(1)
                   .width(Length::fill()),
               ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), root::M(msg::FilePreviewClose()))})
          .spacing(6)
          .align_items(Align::Centre)
          .width(Length::fill());

  tk::Flex tools = tk::row().spacing(2).align_items(Align::Centre).width(Length::fill());
  if (switchable) {
    tools.push(tk::row({preview_tab_button(p, root::T(language, text_key::Preview), !f.show_source),
                        preview_tab_button(p, root::T(language, text_key::Source), f.show_source)})
                   .spacing(2));
  }
  if (f.size)
    tools.push(tk::container(preview_text(preview_size_text(*f.size), 9.5f, p.faint)).padding(tk::Padding(0, 6)));
  tools.push(tk::horizontal_space());
  if (copyable) tools.push(preview_action(p, ui::IconKind::Copy, msg::FilePreviewCopyText()));
  if (is_markdown && !is_document && !f.text.empty())
    tools.push(preview_action(p, ui::IconKind::CornerBracketsInset, msg::ReaderOpen(0)));
  if ((is_html || is_svg) && !is_document)
    tools.push(preview_action(p, ui::IconKind::Monitor, msg::FilePreviewOpenDefault()));
  tools.push(preview_action(p, ui::IconKind::CornerBrackets, msg::FilePreviewOpenExternally(false)));
  tools.push(preview_action(p, ui::IconKind::Folder, msg::FilePreviewOpenExternally(true)));
  if (is_image && !is_document && f.picture && f.picture->valid())
    tools.push(
        preview_action(p, ui::IconKind::CornerBracketsInset, msg::PictureShowLinked(LinkedPicture{f.path, name})));

  tk::Flex column = tk::column().spacing(8).padding(10).width(Length::fill()).height(Length::fill());
  column.push(header);
  column.push(tools);
  column.push(ui::divider_h(p));
  if (f.loading) {
    column.push(
        tk::row({ui::live_spinner(p.accent, 11), preview_text(root::T(language, text_key::Loading), 10.5f, p.faint)})
            .spacing(6)
            .align_items(Align::Centre));
  }
  if (f.error) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(ui::kPanelRadius);
    box.border.width = 1;
    box.border.color = p.red.with_alpha(0.4f);
    column.push(tk::container(tk::text(ui::truncate_chars(f.error->render(language), 240))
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
  deep_box.background = p.sunken;
  deep_box.border = tk::Border::rounded(ui::kPanelRadius);
  if (is_document) {
    body = preview_notice(f, p, language, false);
  } else if (f.show_source && switchable) {
    body = preview_source_view(f, p);
  } else if (is_markdown) {
    body = f.markdown
               ? hidden_bar_scroll(
                     tk::container(pane_markdown(app, ui::truncate_chars(f.text, kPreviewTextChars), language, p))
                         .padding(12)
                         .width(Length::fill()))
               : preview_placeholder(root::T(language, text_key::MarkdownHasNotBeen), p.faint);
  } else if (is_html) {
    body = preview_notice(f, p, language, true);
  } else if (is_svg) {
    if (f.drawing && f.drawing->valid()) {
      body = hidden_bar_scroll(
          tk::container(tk::svg(*f.drawing).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain))
              .padding(12)
              .width(Length::fill())
              .height(Length::fixed(std::max(160.0f, app.window_size.height - 220.0f)))
              .style(deep_box));
    } else {
      body = preview_placeholder(root::T(language, text_key::SVGNotLoadedYet), p.faint);
    }
  } else if (is_image) {
    if (f.picture && f.picture->valid()) {
      body = tk::mouse_area(
                 tk::container(
                     tk::image(*f.picture).width(Length::fill()).height(Length::fill()).fit(tk::ContentFit::Contain))
                     .padding(6)
                     .width(Length::fill())
                     .height(Length::fill())
                     .style(deep_box))
                 .on_press(root::M(msg::PictureShowLinked(LinkedPicture{f.path, name})));
    } else {
      body = preview_placeholder(root::T(language, text_key::ImageNotLoadedYet), p.faint);
    }
  } else {
    body = preview_source_view(f, p);
  }
  column.push(tk::container(body).width(Length::fill()).height(Length::fill()));

  if ((is_markdown || is_html || is_text) && !is_document && !f.loading) {
    tk::Flex footer = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
    footer.push(
        preview_text(fmt::format("{} {}", f.lines_loaded, root::T(language, text_key::LinesLoaded)), 9.5f, p.faint));
    if (!f.eof) {
      footer.push(preview_text(root::T(language, text_key::PartialNote), 9.5f, p.faint));
      footer.push(tk::horizontal_space());
      footer.push(ui::bordered_button(p, root::T(language, text_key::LoadMore), root::M(msg::FilePreviewLoadMore())));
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

// The side files pane: a header with the pane's folder and its buttons (the opened file's cast,
// location and copy, the folder's watch, the parent folder, close), the load and error lines, the
// opened file (a card for a file that is not text, else its text, rendered markdown or picture)
// and the folder's entries, in a band of their own while a file is shown.
std::optional<tk::Element> view_side_files_pane(const FilesSlice& files, const ViewFacts& app) {
  const auto& pane = files.pane;
  if (!pane.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const std::optional<DesktopReach> reach = desktop_reach(app.root);
  const bool local = reach && reach->is_local;
  const bool desktop = reach && reach->can_open;
  const std::string folder = pane.folder.value_or(pane.base.value_or("."));
  auto pane_button = [&p](ui::IconKind kind, tk::Color colour, std::optional<Message> message) {
    tk::Element glyph = ui::icon(kind, 18, colour);
    if (message) return ui::icon_button(p, std::move(glyph), root::M(std::move(*message)));
    // Without a message the button shows, disabled.
    return tk::Element(tk::button(tk::container(std::move(glyph)).center())
                           .width(Length::fixed(26))
                           .height(Length::fixed(26))
                           .padding(0)
                           .style([](const tk::Theme&, tk::ButtonStatus) { return tk::ButtonStyle{}; }));
  };
  tk::Flex header = tk::row().spacing(4).align_items(Align::Centre).width(Length::fill());
  header.push(tk::container(ui::icon(ui::IconKind::Folder, 15, p.teal)).padding(2));
  header.push(tk::column({preview_text(root::T(language, text_key::Files), 13.5f, p.text),
                          preview_text(ui::truncate_chars(folder, 38), 10, p.faint)
                              .font(tk::Font::mono())
                              .wrapping(tk::Wrapping::None)})
                  .spacing(2));
  header.push(tk::horizontal_space());
  if (pane.requested) {
    // A file of this computer without a picture of its own casts as a card.
    const bool castable = local && pane.external.has_value();
    header.push(pane_button(ui::IconKind::Monitor, castable ? p.muted : p.faint,
                            castable ? std::optional<Message>(msg::CastPreviewedFile()) : std::nullopt));
    header.push(pane_button(ui::IconKind::Folder, p.muted, msg::FilePreviewReveal()));
    if (local) header.push(pane_button(ui::IconKind::Copy, p.muted, msg::FilePreviewCopyFile()));
  }
  header.push(pane_button(pane.watch_active ? ui::IconKind::Dot : ui::IconKind::Refresh,
                          pane.watch_active ? p.green : p.muted, msg::DirWatchToggle()));
  header.push(pane_button(ui::IconKind::ChevronLeft, p.muted, msg::FilePreviewParentFolder()));
  header.push(pane_button(ui::IconKind::Close, p.muted, msg::TreePreviewClose()));

  tk::Flex col = tk::column().spacing(8).padding(10).width(Length::fill()).height(Length::fill());
  col.push(header);
  if (pane.loading) col.push(preview_text(root::T(language, text_key::Loading), 10.5f, p.faint));
  const auto error = pane.error ? std::optional(pane.error->render(language)) : pane.listing.error;
  if (error) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(ui::kPanelRadius).with(p.red.with_alpha(0.4f), 1);
    col.push(tk::container(preview_text(*error, 10.5f, p.red).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill()))
                 .padding(8)
                 .width(Length::fill())
                 .style(box));
  }
  tk::BoxStyle deep;
  deep.background = p.sunken;
  deep.border = tk::Border::rounded(ui::kPanelRadius);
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
      actions.push(form::primary_button(p, root::T(language, text_key::OpenWithDefaultApp),
                                        msg::TreePreviewOpenExternally(false)));
      actions.push(ui::bordered_button(p, root::T(language, text_key::ShowLocation),
                                       root::M(msg::TreePreviewOpenExternally(true))));
    }
    if (local) {
      actions.push(ui::bordered_button(p, root::T(language, text_key::CastDisplay), root::M(msg::CastPreviewedFile())));
    } else {
      actions.push(tk::button(preview_text(root::T(language, text_key::CastDisplay), 11.5f, p.faint))
                       .padding(tk::Padding(6, 13))
                       .style([pal = p](const tk::Theme&, tk::ButtonStatus) {
                         tk::ButtonStyle s;
                         s.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
                         return s;
                       }));
    }
    col.push(tk::container(
                 tk::column({tk::row({ui::icon(ui::IconKind::File, 14, p.faint),
                                      preview_text(ui::truncate_chars(base_name(card.path), 30), 11, p.text)
                                          .wrapping(tk::Wrapping::None)})
                                 .spacing(7)
                                 .align_items(Align::Centre),
                             detail, preview_text(root::T(language, text_key::FileNotTextSo), 10, p.muted), actions})
                     .spacing(6))
                 .padding(9)
                 .width(Length::fill())
                 .style(deep));
  }
  // The opened file: its text as read, the markdown rendered, or the picture held for the lightbox.
  const bool text_shown =
      !pane.external && pane.shown && (pane.image || pane.shown == pane.requested || !pane.requested);
  if (text_shown) {
    const std::string& path = *pane.shown;
    const bool picture = pane.image.has_value();
    const bool markdown = !picture && model::is_markdown_path(path);
    std::string summary;
    if (picture) {
      summary = pane.text;
    } else {
      const auto& file = pane.listing.open_file;
      summary =
          fmt::format("{} {}", file ? vek::wire::saturating_u64(file->lines) : 0, root::T(language, text_key::Lines));
      if (file && !file->eof) summary += root::T(language, text_key::PartialSuffix);
    }
    const ui::Palette pal = p;
    auto small_button = [pal](tk::Element content, Message message, tk::Padding padding) {
      return tk::button(std::move(content))
          .padding(padding)
          .on_press(root::M(std::move(message)))
          .style([pal](const tk::Theme&, tk::ButtonStatus s) {
            tk::ButtonStyle st;
            if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
            st.border = tk::Border::rounded(6);
            return st;
          });
    };
    tk::Flex head = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
    head.push(ui::icon(ui::IconKind::File, 13, p.teal));
    head.push(preview_text(ui::truncate_chars(path, markdown ? 22 : 28), 10.5f, p.muted)
                  .font(tk::Font::mono())
                  .wrapping(tk::Wrapping::None));
    head.push(tk::horizontal_space());
    if (markdown) {
      head.push(small_button(
          preview_text(root::T(language, pane.source ? text_key::Preview : text_key::Source), 9.5f, p.teal),
          msg::FilePreviewToggle(), tk::Padding(2, 7)));
      head.push(small_button(ui::icon(ui::IconKind::CornerBracketsInset, 12, p.faint), msg::ReaderOpen(1),
                             tk::Padding(3, 3)));
    }
    if (picture)
      head.push(small_button(ui::icon(ui::IconKind::CornerBracketsInset, 12, p.faint), msg::PictureViewerOpen(),
                             tk::Padding(3, 3)));
    else
      head.push(preview_text(summary, 9.5f, p.faint).wrapping(tk::Wrapping::None));
    col.push(head);
    if (picture) {
      if (!summary.empty()) col.push(preview_text(summary, 9.5f, p.faint));
      const std::optional<tk::ImageHandle> image = decoded_picture(picture_cache(app.root), *pane.image);
      tk::Element body = image ? tk::Element(tk::image(*image).width(Length::fill()).fit(tk::ContentFit::Contain))
                               : tk::Element(ui::icon(ui::IconKind::Image, 28, p.faint));
      col.push(tk::mouse_area(tk::container(body).padding(4).width(Length::fill()).style(deep))
                   .on_press(root::M(msg::PictureViewerOpen())));
    } else if (!markdown || pane.source || pane.markdown) {
      tk::Element content = !markdown || pane.source
                                ? tk::Element(preview_text(ui::truncate_chars(pane.text, 20000), 9.5f, p.muted)
                                                  .font(tk::Font::mono())
                                                  .width(Length::fill()))
                                : pane_markdown(app, pane.text, language, p);
      col.push(tk::scrollable(tk::container(content).padding(8).width(Length::fill()).style(deep))
                   .bar_width(10)
                   .scroller_width(10)
                   .width(Length::fill())
                   .height(Length::fill()));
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
    if (e.size)
      row.push(
          preview_text(preview_size_text(*e.size), 9.5f, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None));
    // As in the tree, a socket or a device has nothing to show.
    std::optional<Message> press;
    if (e.is_directory)
      press = msg::FilePreviewListFolder(path);
    else if (!e.is_other)
      press = msg::FilePreviewOpenLink(path);
    tk::Button b = tree_row_button(p, row, std::move(press));
    b.padding(tk::Padding(4, 6));
    // A right press opens the entry's menu: the project tree's own.
    list.push(tk::mouse_area(b).on_right_press(
        root::M(msg::FileMenuOpen(FileMenuTarget{path, std::uint8_t(e.is_directory), 0}))));
  }
  if (pane.listing.truncated || drawn > kTreeRowLimit)
    list.push(preview_text(root::T(language, text_key::TooManyEntriesOnly), 10, p.amber));
  if (!pane.listing.entries.empty()) {
    const float band = std::clamp(app.window_size.height * 0.22f, 160.0f, 260.0f);
    col.push(tk::scrollable(list)
                 .bar_width(10)
                 .scroller_width(10)
                 .width(Length::fill())
                 .height(text_shown ? Length::fixed(band) : Length::fill()));
  } else if (!pane.loading && !(pane.requested && !text_shown && (error || pane.external))) {
    col.push(preview_text(root::T(language, text_key::EmptyDirectoryOrNot), 10.5f, p.faint));
  }
  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(col).width(Length::fill()).height(Length::fill()).style(style);
}

}  // namespace files_feature

}  // namespace veknative::app
