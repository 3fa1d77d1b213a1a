// The project tree's menu: the entries it offers for the pressed folder, file or the tree's
// background, and the menu's height for placing it.
#include "app/core/view_queries.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/views.hpp"
#include "app/kit/view_parts.hpp"
#include "model/file_kind.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::files_feature {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

struct TreeRow {
  ui::IconKind icon;
  UiTextKey label;
  std::uint8_t action;  // kFileMenuRule: a rule between groups; kFileMenuNote: a line without an action
};

constexpr std::uint8_t kFileMenuRule = 254;
constexpr std::uint8_t kFileMenuNote = 255;

// The entries the project tree's menu offers for its target: on the tree's background the new
// entries, paste and the tree's own actions; on a folder or a file what the desktop of the Host
// can open, the copies, and the write entries only while the Host shares this computer's disk
// (else a note says why they are missing). For an entry of the header's files pane while the
// rail shows no tree, only what needs no tree: the writes ask and answer in the tree's footer.
std::vector<TreeRow> tree_rows(const FilesSlice& files, const ViewFacts& app, bool has_host_link) {
  std::vector<TreeRow> rows;
  const auto* menu = overlay_as<overlay::FileMenu>(app.overlay);
  if (!menu) return rows;
  const bool background = menu->is_root, dir = menu->is_directory;
  const bool root = files.tree.scope && files.tree.root == menu->path;
  const bool tree = files.tree.scope && files.tree.root;
  const std::optional<DesktopReach> caps = desktop_reach(app.root);
  const bool desktop = caps && caps->can_open;
  const bool local = caps ? caps->is_local : !has_host_link;
  using I = ui::IconKind;
  const TreeRow rule{I::Info, text_key::RefreshShared, kFileMenuRule};
  auto entry = [dir](UiTextKey label, std::uint8_t action) {
    return TreeRow{file_menu_icon(action, dir), label, action};
  };
  const TreeRow new_file = entry(text_key::NewFile, 7), new_folder = entry(text_key::NewFolder, 8);
  const TreeRow paste = entry(text_key::Paste, 12), refresh = entry(text_key::RefreshShared, 14);
  const TreeRow collapse = entry(text_key::CollapseAll, 15);
  if (background) {
    if (local) rows.insert(rows.end(), {new_file, new_folder, paste, rule});
    rows.insert(rows.end(), {refresh, collapse});
    if (files.tree.last_trash) rows.insert(rows.end(), {rule, entry(text_key::UndoDelete, 16)});
  } else {
    rows.push_back(entry(text_key::Open, 0));
    const auto kind = model::preview_kind_for_path(menu->path);
    if (!dir && desktop) {
      rows.push_back(entry(text_key::OpenWithDefaultApp, 1));
      if (kind == model::PreviewKind::Html || kind == model::PreviewKind::Svg)
        rows.push_back(entry(text_key::OpenInBrowser, 2));
    }
    if (desktop) rows.push_back(entry(text_key::ShowInFileManager, 3));
    rows.push_back(entry(text_key::CopyPath, 4));
    if (!dir) {
      if (kind != model::PreviewKind::Image && kind != model::PreviewKind::Binary)
        rows.push_back(entry(text_key::CopyContent, 5));
      if (tree) rows.push_back(entry(text_key::DownloadMachine, 6));
    }
    if (!tree) return rows;
    if (local) {
      rows.insert(rows.end(), {rule, new_file, new_folder});
      if (dir && files.tree.clipboard) rows.push_back(paste);
      if (!root) rows.push_back(entry(text_key::Rename, 9));
      rows.insert(rows.end(), {entry(text_key::Copy, 10), entry(text_key::Cut, 11), entry(text_key::Delete, 13)});
    }
    rows.insert(rows.end(), {rule, refresh});
    if (dir) rows.push_back(collapse);
  }
  if (!local) rows.insert(rows.end(), {rule, {I::Info, text_key::RemoteHostWriteOperations, kFileMenuNote}});
  return rows;
}

}  // namespace

ui::IconKind file_menu_icon(std::uint8_t action, bool folder) {
  using I = ui::IconKind;
  static constexpr I kIcons[] = {I::File,     I::CornerBrackets, I::Monitor, I::Folder,    I::Copy, I::Copy,
                                 I::Download, I::Plus,           I::Folder,  I::Pencil,    I::Copy, I::Pencil,
                                 I::Copy,     I::Trash,          I::Refresh, I::ChevronUp, I::Trash};
  if (action == 0 && folder) return I::Folder;
  return action < std::size(kIcons) ? kIcons[action] : I::Info;
}

tk::Element view_tree_menu(const FilesSlice& files, const ViewFacts& app, const ui::Palette& p, bool has_host_link) {
  tk::Flex col = tk::column().spacing(1).padding(6).width(Length::fill());
  const ui::UiLanguage language = app.ui_language;
  for (const auto& r : tree_rows(files, app, has_host_link)) {
    if (r.action == kFileMenuRule) {
      col.push(tk::container(ui::divider_h(p)).padding(tk::Padding(4, 0)).width(Length::fill()));
    } else if (r.action == kFileMenuNote) {
      col.push(tk::container(
                   tk::text(root::T(language, r.label)).size(10).line_height(1.3f).color(p.faint).width(Length::fill()))
                   .padding(tk::Padding(6, 10))
                   .width(Length::fill()));
    } else {
      col.push(ui::menu_row(p, r.icon, root::T(language, r.label), r.action == 13 ? p.red : p.faint,
                            root::M(msg::FileMenuAction(r.action))));
    }
  }
  return col;
}

// 12 for the box's padding, 31 for each row, 9 for each rule and 30 for each note.
float tree_menu_height(const FilesSlice& files, const ViewFacts& app, bool has_host_link) {
  float h = 12;
  for (const auto& r : tree_rows(files, app, has_host_link))
    h += r.action == kFileMenuRule ? 9.0f : r.action == kFileMenuNote ? 30.0f : 31.0f;
  return h;
}

std::optional<tk::Element> view_tree_menu_popover(const FilesSlice& files, const ViewFacts& app) {
  return view_tree_menu(files, app, ui::palette_for(app.appearance == 1), has_own_host_link(app.root));
}
float tree_menu_popover_height(const FilesSlice& files, const ViewFacts& app) {
  return tree_menu_height(files, app, has_own_host_link(app.root));
}

}  // namespace veknative::app::files_feature
