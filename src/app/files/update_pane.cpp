// The files feature's handlers of the side files pane: listing its folders, opening a link in it,
// going up, closing it, revealing and copying the file it shows.
#include "app/files/update.hpp"
#include "app/files/update_parts.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/core/tasks.hpp"
#include "app/core/services.hpp"
#include "app/files/file_errors.hpp"
#include "app/files/messages.hpp"
#include "app/files/tree_lines.hpp"
#include "app/files/payloads.hpp"
#include "app/pictures/messages.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "project_files/names.hpp"
#include "project_files/operations.hpp"
#include "project_files/trash.hpp"
#include "protocol/host_command.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app::files_feature {

namespace {
namespace fs = std::filesystem;
namespace K = ui::text_key;
namespace cmd = protocol::cmd;
}  // namespace

namespace {
void drop_shown_file(FilesPane& pane) {
  pane.image.reset();
  pane.image_key.reset();
  pane.text.clear();
  pane.markdown.reset();
  pane.markdown_key.reset();
}
}  // namespace

Task pane_list_folder(FilesSlice& state, Context& c, Message& m) {
  state.markdown_reader.reset();
  drop_shown_file(state.pane);
  if (!c.facts.selected_session) return Task::none();
  state.pane.loading = true;
  state.pane.error.reset();
  c.effects.host(cmd::ListDirectory{*c.facts.selected_session, m.get<kind::FilePreviewListFolder>()});
  return Task::none();
}

Task pane_open_link(FilesSlice& state, Context& c, Message& m) {
  c.effects.post(msg::PictureViewerClose());
  auto& pane = state.pane;
  state.markdown_reader.reset();
  drop_shown_file(pane);
  pane.shown.reset();
  const auto cwd = c.ask.working_folder();
  const std::string path = resolve_link_path(m.get<kind::FilePreviewOpenLink>(), cwd);
  if (!c.facts.selected_session) return Task::none();
  pane.open = 1;
  pane.loading = true;
  pane.error.reset();
  pane.external.reset();
  pane.requested = path;
  pane.source = false;
  if (!pane.base) pane.base = cwd;
  if (model::is_image_path(path)) {
    c.effects.host(cmd::FetchFile{path});
  } else if (model::preview_kind_for_path(path) == model::PreviewKind::Binary) {
    pane.loading = false;
    pane.external = TreePreviewExternal{false, 0, path};
  } else {
    c.effects.host(cmd::ReadWorkspaceFile{*c.facts.selected_session, path});
  }
  return Task::none();
}

Task pane_parent_folder(FilesSlice& state, Context& c, Message&) {
  auto& pane = state.pane;
  if (!c.facts.selected_session || !pane.folder || !pane.base) return Task::none();
  const std::string base = without_trailing_slashes(*pane.base);
  std::string up = parent_folder(*pane.folder);
  if (up.size() < base.size() || !within_folder(base, up)) up = base;  // never above the base
  pane.loading = true;
  c.effects.host(cmd::ListDirectory{*c.facts.selected_session, up});
  return Task::none();
}

Task pane_close(FilesSlice& state, Context& c, Message&) {
  c.effects.post(msg::PictureViewerClose());
  state.pane.open = 0;
  state.pane.requested.reset();
  if (state.pane.watch_active) {
    state.pane.watch_active = false;
    c.effects.host(cmd::UnwatchDirectory{});
  }
  return Task::none();
}

// The files pane closes, and the picture viewer with it.
Task files_pane_hide(FilesSlice& state, Context& c, Message&) {
  state.pane.open = 0;
  c.effects.post(msg::PictureViewerClose());
  return Task::unchanged();
}

// The project tree closes (the file clipboard stays).
Task files_pane_close(FilesSlice& state, Context& c, Message&) {
  close_tree(state.tree, c.effects);
  return Task::none();
}

Task pane_reveal(FilesSlice& state, Context& c, Message&) {
  if (state.pane.requested) open_on_host(state.tree, c, *state.pane.requested, true);
  return Task::none();
}

Task pane_copy_file(FilesSlice& state, Context& c, Message&) {
  if (!state.pane.requested) return Task::none();
  const std::string& path = *state.pane.requested;
  if (!fs::path(path).is_absolute()) {
    c.effects.status(label_detail(K::CopyFailed, "").then(NoticeText(K::NotAbsolutePathPath, {{"path", path}})));
    return Task::none();
  }
  // The file's address goes onto the clipboard; file managers paste it as the file.
  state.tree.notice = path;
  c.effects.copy_text(file_uri(path), K::FileCopiedPasteIn);
  return Task::none();
}

}  // namespace veknative::app::files_feature
