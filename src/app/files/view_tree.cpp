// The project tree of the left rail's files mode: the tree's lines, of which only those near the
// view are built, and the pane around them with its header, notices and footer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/kit/form.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/message_payloads.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/files/pane_parts.hpp"
#include "app/files/tree_lines.hpp"
#include "app/files/payloads.hpp"
#include "app/kit/view_parts.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "model/session_model.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/texts.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace files_feature {

using namespace pane_parts;

namespace {

// A line of the tree that is not an entry ("loading…", an error, an empty folder), indented to
// the names of its depth.
tk::Element tree_note_row(int depth, std::string text, tk::Color colour) {
  return tk::container(tk::row({tk::space(Length::fixed(12.0f * static_cast<float>(depth) + 17.0f), Length::shrink()),
                                preview_text(text, 10, colour)}))
      .padding(tk::Padding(2, 6, 2, 4));
}

// The name prompt's field with its confirm and cancel: in the row it renames, else under the tree.
// `in_row`: the field, its text and its buttons fit the height of an entry's row.
tk::Element name_prompt_field(const ui::Palette& p, ui::UiLanguage language, const NamePrompt& prompt, bool in_row) {
  const float text_size = 11, padding = in_row ? 1 : 5;
  const auto button = [&p, in_row](ui::IconKind icon, Message press) {
    if (!in_row) return ui::icon_button(p, ui::icon(icon, 13, p.muted), root::M(std::move(press)));
    const ui::Palette pal = p;
    return tk::Element(
        tk::button(tk::container(ui::icon(icon, 11, p.muted)).width(Length::fill()).height(Length::fill()).center())
            .width(Length::fixed(18))
            .height(Length::fixed(18))
            .padding(2)
            .on_press(root::M(std::move(press)))
            .style([pal](const tk::Theme&, tk::ButtonStatus s) { return ui::icon_button_style(pal, s); }));
  };
  const UiTextKey placeholder = prompt.kind == 0   ? text_key::NewFileName
                                : prompt.kind == 1 ? text_key::NewFolderName
                                                   : text_key::NewName;
  const tk::Color deep = p.sunken, border = p.border, faint = p.faint, ink = p.text,
                  selection = p.accent.with_alpha(ui::kSelectionAlpha);
  return tk::row({tk::text_input(root::T(language, placeholder), prompt.input)
                      .id(std::string(kNamePromptInputId))
                      .size(text_size)
                      .padding(padding)
                      .width(Length::fill())
                      .on_input([](std::string v) { return tk::Msg(msg::NamePromptEdited(std::move(v))); })
                      .on_submit(root::M(msg::NamePromptConfirm()))
                      .style([deep, border, faint, ink, selection](const tk::Theme&, tk::InputStatus) {
                        tk::InputStyle s;
                        s.background = deep;
                        s.border = tk::Border::rounded(ui::kControlRadius);
                        s.border.color = border;
                        s.border.width = 1;
                        s.placeholder = faint;
                        s.icon = faint;
                        s.value = ink;
                        s.selection = selection;
                        return s;
                      }),
                  button(ui::IconKind::Check, msg::NamePromptConfirm()),
                  button(ui::IconKind::Close, msg::NamePromptCancel())})
      .spacing(3)
      .align_items(Align::Centre)
      .width(Length::fill());
}

// Whether the name prompt renames the entry at `path`: its field then stands in the entry's row.
bool renamed_here(const ProjectTree& tree, std::string_view path) {
  return tree.name_prompt && tree.name_prompt->kind == 2 && tree.name_prompt->target &&
         *tree.name_prompt->target == path;
}

// One entry of a folder, indented by its depth: a left click opens a folder or shows a file, a
// right press opens the entry's menu. The entry being renamed holds the name's field instead.
tk::Element tree_entry_row(const FilesSlice& files, const ViewFacts& app, const ui::Palette& p,
                           const std::string& folder, const model::ExplorerRow& e, std::uint32_t depth) {
  const auto& tree = files.tree;
  const std::string path = joined_path(folder, e.name);
  const bool open = e.is_directory && tree.expanded.count(path) > 0;
  const bool selected = tree.selected == path;
  tk::Flex row = tk::row().spacing(5).align_items(Align::Centre).width(Length::fill());
  row.push(tk::space(Length::fixed(12.0f * static_cast<float>(depth)), Length::shrink()));
  row.push(e.is_directory ? ui::icon(open ? ui::IconKind::ChevronDown : ui::IconKind::ChevronRight, 12, p.faint)
                          : tk::space(Length::fixed(12), Length::fixed(12)));
  row.push(e.is_directory ? ui::icon(ui::IconKind::Folder, 14, p.teal) : ui::icon(ui::IconKind::File, 14, p.faint));
  if (renamed_here(tree, path)) {
    row.push(name_prompt_field(p, app.ui_language, *tree.name_prompt, true));
    return tk::container(row).height(Length::fill()).align_y(Align::Centre).width(Length::fill());
  }
  const tk::Color ink = selected ? p.text : e.is_other ? p.faint : p.muted;
  row.push(preview_text(entry_label(e.name), 11.5f, ink).wrapping(tk::Wrapping::None));
  row.push(tk::horizontal_space());
  if (e.size)
    row.push(preview_text(preview_size_text(*e.size), 9, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None));
  // A socket or a device has nothing to show.
  std::optional<Message> press;
  if (e.is_directory)
    press = msg::ExplorerFolderToggled(path);
  else if (!e.is_other)
    press = msg::FilePreviewOpen(ScopedPath{tree.scope.value_or(""), path});
  tk::BoxStyle mark;
  mark.border = tk::Border::rounded(6);
  if (selected) mark.background = p.accent.with_alpha(0.13f);
  tk::Element framed = tk::container(tree_row_button(p, row, std::move(press))).width(Length::fill()).style(mark);
  return tk::mouse_area(framed).on_right_press(
      root::M(msg::FileMenuOpen(FileMenuTarget{path, std::uint8_t(e.is_directory), 0})));
}

// A line of the tree as drawn: an entry, or the note in a folder's place or under it.
tk::Element tree_line_element(const FilesSlice& files, const ViewFacts& app, const ui::Palette& p,
                              const TreeLines& lines, const TreeLine& line) {
  const ui::UiLanguage language = app.ui_language;
  const std::string& folder = lines.folders[line.folder];
  const int depth = static_cast<int>(line.depth);
  switch (line.kind) {
    case TreeLine::Kind::Entry:
      return tree_entry_row(files, app, p, folder, files.tree.listings.at(folder).entries[line.entry], line.depth);
    case TreeLine::Kind::Loading: return tree_note_row(depth, root::T(language, text_key::Loading), p.faint);
    case TreeLine::Kind::Refused:
      return tree_note_row(depth, ui::truncate_chars(*files.tree.listings.at(folder).error, 60), p.red);
    case TreeLine::Kind::Empty: return tree_note_row(depth, root::T(language, text_key::EmptyDirectory), p.faint);
    case TreeLine::Kind::Cut: return tree_note_row(depth, root::T(language, text_key::TooManyEntriesOnly), p.amber);
  }
  return tk::space(Length::shrink(), Length::shrink());
}

// A key over everything the tree's rows show: the appearance, the language, the root and title,
// the open folders, the selected file and every listing's entries with their sizes.
// It is made every frame, so it hashes a name at a time rather than a byte at a time.
std::uint64_t tree_rows_key(const FilesSlice& files, const ViewFacts& app) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix_number = [&h](std::uint64_t n) { h = (h ^ n) * 0x100000001b3ull + (h >> 29); };
  auto mix = [&](std::string_view text) { mix_number(std::hash<std::string_view>{}(text) ^ text.size()); };
  const auto& tree = files.tree;
  mix_number(app.appearance);
  mix_number(app.ui_language == ui::UiLanguage::Chinese ? 1 : 0);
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

const PlacedTreeLines& placed_tree_lines(const FilesSlice& files, const ViewFacts& app, const std::string& root,
                                         std::uint64_t key, float width) {
  thread_local PlacedTreeLines kept;
  if (kept.width == width && kept.key == key) return kept;
  kept.key = key;
  kept.width = width;
  kept.lines = tree_lines(files.tree, root);
  const auto& p = ui::palette_for(app.appearance == 1);
  const tk::Limits limits{{0, 0}, {width, tk::kInfinity}};
  // Whole pixels: the tops of thousands of rows add up exactly, as the column lays them out.
  const auto height_of = [&](const tk::Element& e) { return std::ceil(tk::measure(e, limits).height); };
  const float entry = height_of(tree_entry_row(files, app, p, root, model::ExplorerRow{"x", 1, false}, 0));
  kept.tops.assign(1, 0.0f);
  kept.tops.reserve(kept.lines.lines.size() + 1);
  for (const TreeLine& line : kept.lines.lines)
    kept.tops.push_back(kept.tops.back() + (line.kind == TreeLine::Kind::Entry
                                                ? entry
                                                : height_of(tree_line_element(files, app, p, kept.lines, line))));
  return kept;
}

// The lines the view builds: those within a screen of the visible ones, widened to whole blocks so
// that a short scroll keeps the rows it built.
std::pair<std::size_t, std::size_t> tree_lines_near_view(const std::vector<float>& tops, const ProjectTree& tree,
                                                         float window_height) {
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

// Whether the tree has a row for the entry at `path` (its folders open, its listing read).
bool renamed_row_shown(const FilesSlice& files, const ViewFacts& app, const std::string& root, std::uint64_t key,
                       float width, std::string_view path) {
  if (!files.tree.expanded.count(root)) return false;
  const PlacedTreeLines& placed = placed_tree_lines(files, app, root, key, width);
  for (const TreeLine& line : placed.lines.lines) {
    if (line.kind != TreeLine::Kind::Entry) continue;
    const std::string& folder = placed.lines.folders[line.folder];
    if (joined_path(folder, files.tree.listings.at(folder).entries[line.entry].name) == path) return true;
  }
  return false;
}

}  // namespace

// The project tree in the left rail's files mode: a header with the way back to the session list,
// the tree's root and a refresh; the error of the last tree action, the watch or load line; then
// the tree itself, whose background opens the root's menu; under it the tree's notice, name
// prompt, trash confirmation and undo line.
std::optional<tk::Element> view_files_pane(const FilesSlice& files, const ViewFacts& app) {
  if (!files.tree.open) return std::nullopt;
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const auto& tree = files.tree;
  tk::Element back =
      ui::icon_button(p, ui::icon(ui::IconKind::ChevronLeft, 14, p.muted), root::M(msg::FilesPaneClose()));
  if (!tree.scope || !tree.root) {
    return tk::column({tk::row({back, preview_text(root::T(language, text_key::SessionList), 12, p.muted)})
                           .spacing(6)
                           .align_items(Align::Centre),
                       preview_text(root::T(language, text_key::NoProjectTreeOpen), 10.5f, p.faint)})
        .spacing(8)
        .padding(8)
        .width(Length::fill());
  }
  const std::string root = *tree.root;
  const bool root_open = tree.expanded.count(root) > 0;
  tk::Flex frame = tk::column().spacing(6).width(Length::fill()).height(Length::fill());
  const std::string name = tree.title.empty() ? base_name(root) : tree.title;
  frame.push(tk::row({back, ui::icon(ui::IconKind::FolderTree, 15, p.accent),
                      tk::column({preview_text(ui::truncate_chars(name, 22), 13.5f, p.text)
                                      .font(tk::Font::named("Inter", 700))
                                      .wrapping(tk::Wrapping::None),
                                  preview_text(ui::truncate_chars(root, 34), 10, p.faint).wrapping(tk::Wrapping::None)})
                          .spacing(1),
                      tk::horizontal_space(),
                      ui::icon_button(p, ui::icon(ui::IconKind::Refresh, 14, p.muted),
                                      root::M(msg::ExplorerReload(std::nullopt)))})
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
    box.border = tk::Border::rounded(ui::kPanelRadius).with(p.red.with_alpha(0.4f), 1);
    frame.push(tk::container(preview_text(ui::truncate_chars(*error, 160), 10.5f, p.red)
                                 .wrapping(tk::Wrapping::WordOrGlyph)
                                 .width(Length::fill()))
                   .padding(8)
                   .width(Length::fill())
                   .style(box));
  }
  if (files.pane.listing.watch_ready) {
    frame.push(tk::row({preview_text("\u25CF", 7, p.green),
                        preview_text(root::T(language, text_key::WatchingChanges), 10, p.faint)})
                   .spacing(5)
                   .align_items(Align::Centre));
  } else if (!tree.listings.count(root)) {
    frame.push(preview_text(root::T(language, text_key::Loading), 10.5f, p.faint));
  }

  // Only the rows near the view are built, with space for the others above and below them, and
  // built again only when what they show or the stretch of them near the view changes: a pointer
  // move over a tree of thousands of entries meets a few dozen rows and reuses their layout.
  const std::uint64_t rows_key = tree_rows_key(files, app);
  const float width = std::max(app.prefs.sidebar_width - 16.0f, 1.0f);  // the rail's inner width
  std::pair<std::size_t, std::size_t> near{0, 0};
  if (root_open)
    near =
        tree_lines_near_view(placed_tree_lines(files, app, root, rows_key, width).tops, tree, app.window_size.height);
  std::uint64_t lazy_key = rows_key;
  for (const std::uint64_t part : {std::uint64_t(root_open), std::uint64_t(near.first), std::uint64_t(near.second),
                                   std::uint64_t(std::bit_cast<std::uint32_t>(width))})
    lazy_key = (lazy_key ^ part) * 1099511628211ull;
  // The rename's field in its row: the rows are built again as it opens, is typed in and closes.
  if (tree.name_prompt && tree.name_prompt->kind == 2 && tree.name_prompt->target)
    for (const std::string_view part :
         {std::string_view(*tree.name_prompt->target), std::string_view(tree.name_prompt->input)})
      lazy_key = (lazy_key ^ std::hash<std::string_view>{}(part) ^ part.size()) * 1099511628211ull;
  // The closure may run after this frame's inputs are gone: it keeps the App and its record.
  const App* shown = &app.root;
  const FilesSlice* kept_files = &files;
  tk::Element rows_element = tk::lazy(lazy_key, [shown, kept_files, root, root_open, rows_key, width, near] {
    const ViewFacts app(*shown);
    const FilesSlice& files = *kept_files;
    const auto& p = ui::palette_for(app.appearance == 1);
    const ui::UiLanguage language = app.ui_language;
    tk::Flex rows = tk::column().spacing(0).width(Length::fill());
    if (root_open) {
      const PlacedTreeLines& placed = placed_tree_lines(files, app, root, rows_key, width);
      const auto& tops = placed.tops;
      if (near.first > 0) rows.push(tk::space(Length::fill(), Length::fixed(tops[near.first])));
      for (std::size_t i = near.first; i < near.second; ++i)
        rows.push(tk::container(tree_line_element(files, app, p, placed.lines, placed.lines.lines[i]))
                      .width(Length::fill())
                      .height(Length::fixed(tops[i + 1] - tops[i])));
      if (near.second + 1 < tops.size())
        rows.push(tk::space(Length::fill(), Length::fixed(tops.back() - tops[near.second])));
      if (const std::size_t left_out = placed.lines.left_out; left_out > 0)
        rows.push(tree_note_row(
            0, ui::ui_text_fill(language, ui::text_key::CountMoreEntriesNot, {{"count", std::to_string(left_out)}}),
            p.faint));
    } else {
      // The collapsed root: one row that opens it.
      tk::Element row =
          tk::row({ui::icon(ui::IconKind::ChevronRight, 12, p.faint), ui::icon(ui::IconKind::Folder, 14, p.teal),
                   preview_text(ui::truncate_chars(root, 30), 11.5f, p.muted).wrapping(tk::Wrapping::None),
                   tk::horizontal_space()})
              .spacing(5)
              .align_items(Align::Centre)
              .width(Length::fill());
      rows.push(tree_row_button(p, row, msg::ExplorerFolderToggled(root)));
    }
    return tk::Element(rows);
  });

  // Under the tree: the last action's notice, the name prompt, the trash confirmation and the undo
  // offer, each while its state is there.
  tk::Flex foot = tk::column().spacing(6).width(Length::fill());
  if (tree.notice) foot.push(preview_text(ui::truncate_chars(tree.notice->render(language), 48), 10, p.muted));
  // A rename's field stands in its entry's row; a new entry's (and a rename of an entry no row
  // shows) under the tree.
  const bool prompt_in_foot =
      tree.name_prompt && !(tree.name_prompt->kind == 2 && tree.name_prompt->target &&
                            renamed_row_shown(files, app, root, rows_key, width, *tree.name_prompt->target));
  if (prompt_in_foot) foot.push(name_prompt_field(p, language, *tree.name_prompt, false));
  if (tree.pending_trash) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(ui::kPanelRadius);
    box.border.color = p.amber.with_alpha(ui::kStrongBorderAlpha);
    box.border.width = 1;
    const std::string question = ui::ui_text_fill(language, ui::text_key::MoveTrash,
                                                  {{"name", ui::truncate_chars(base_name(*tree.pending_trash), 30)}});
    // The column takes the box's width: shrunk to its buttons it would wrap the question early.
    // Tab rings its two answers.
    foot.push(
        tk::container(
            tk::focus_scope(
                tk::column(
                    {preview_text(question, 10.5f, p.text).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill()),
                     tk::row({form::primary_button(p, root::T(language, text_key::Confirm), msg::TrashConfirm()),
                              ui::bordered_button(p, root::T(language, text_key::Cancel), root::M(msg::TrashCancel()))})
                         .spacing(5)})
                    .spacing(5)
                    .width(Length::fill())))
            .padding(8)
            .width(Length::fill())
            .style(box));
  }
  if (tree.undo_name || tree.last_trash) {
    const std::string label = tree.undo_name
                                  ? fmt::format("{} {}", root::T(language, text_key::MovedTrash), *tree.undo_name)
                                  : tree.last_trash->name;
    // The whole name, wrapped where it is long: a cut name says nothing of what went.
    foot.push(tk::row({ui::icon(ui::IconKind::Trash, 12, p.faint),
                       preview_text(label, 10, p.muted).wrapping(tk::Wrapping::WordOrGlyph).width(Length::fill()),
                       ui::bordered_button(p, root::T(language, text_key::UndoShared), root::M(msg::TrashUndo()))})
                  .spacing(5)
                  .align_items(Align::Centre)
                  .width(Length::fill()));
  }
  // A right press anywhere in the tree area opens the root's menu; each row has its entry's.
  tk::Element area =
      tk::scrollable(rows_element)
          .id(kTreeRowsId)
          .bar_width(10)
          .scroller_width(10)
          .margin(0)
          .width(Length::fill())
          .height(Length::fill())
          .on_scroll([](tk::Viewport v) {
            return tk::Msg(msg::ProjectTreeScrolled({v.absolute_offset.y, v.bounds.height, v.content_bounds.height}));
          });
  frame.push(tk::mouse_area(area).on_right_press(root::M(msg::FileMenuOpen(FileMenuTarget{root, 1, 1}))));
  // Under the tree, so that a notice coming or going moves no row under the pointer.
  if (tree.notice || prompt_in_foot || tree.pending_trash || tree.undo_name || tree.last_trash) frame.push(foot);
  return tk::Element(frame);
}

}  // namespace files_feature

}  // namespace veknative::app
