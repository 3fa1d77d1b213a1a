// The project tree's opening on a session's working folder and its closing, and a file preview's
// opening.
#include <algorithm>

#include "app/files/messages.hpp"
#include "app/files/update.hpp"
#include "app/files/payloads.hpp"
#include "model/file_kind.hpp"
#include "model/session_model.hpp"
#include "protocol/host_command.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app::files_feature {

namespace {

// Without the blanks (spaces, tabs, line and page breaks) at either end.
std::string strip_blanks(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The last component of a folder (the path itself when it has none).
std::string folder_name(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  auto slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return name.empty() ? path : name;
}

}  // namespace

std::optional<TreePlace> tree_place(const model::SessionModel& m, const std::string& session_id) {
  std::optional<std::string> root;
  for (const auto& s : m.sessions) {
    if (s.session_id == session_id && s.cwd) root = s.cwd;
  }
  if (!root && m.selected_session_id == session_id && m.open_session && m.open_session->session_id == session_id)
    root = m.open_session->cwd;
  if (root && strip_blanks(*root).empty()) root.reset();
  if (!root) return std::nullopt;
  TreePlace place{*root, std::nullopt, {}};
  for (const auto& w : m.workspaces) {
    if (std::find(w.session_ids.begin(), w.session_ids.end(), session_id) != w.session_ids.end()) {
      place.workspace_id = w.workspace_id;
      place.title = strip_blanks(w.title);
      break;
    }
  }
  if (place.title.empty()) place.title = folder_name(*root);
  return place;
}

void open_tree(ProjectTree& tree, EffectSink& effects, const std::string& session_id, TreePlace place) {
  const std::string root = place.root;
  tree.scope = session_id;
  tree.scroll_offset = tree.scroll_viewport = 0.0f;  // its rows area snaps to the top
  tree.title = std::move(place.title);
  tree.root = root;
  tree.workspace_id = std::move(place.workspace_id);
  tree.expanded = {root};
  tree.listings.clear();
  tree.error.reset();
  tree.name_prompt.reset();
  tree.pending_trash.reset();
  tree.undo_name.reset();
  tree.last_trash.reset();
  tree.notice.reset();
  tree.selected.reset();
  tree.open = true;
  tree.session_id = session_id;
  tree.last_request = root;
  effects.status(ui::text_key::ExploringPath, {{"path", root}});
  effects.host(protocol::cmd::ListExplorerDirectory{session_id, root});
  effects.host(protocol::cmd::WatchDirectory{session_id, root});
}

void close_tree(ProjectTree& tree, EffectSink& effects) {
  auto clipboard = std::move(tree.clipboard);
  tree = ProjectTree{};
  tree.clipboard = std::move(clipboard);
  effects.host(protocol::cmd::UnwatchDirectory{});
}

Task preview_open(FilesSlice& state, Context& c, Message& m) {
  const auto& [scope, path] = m.get<kind::FilePreviewOpen>();
  const auto kind = static_cast<std::uint8_t>(model::preview_kind_for_path(path));  // 5: a document
  if (state.tree.scope) state.tree.selected = path;
  FilePreview preview;
  preview.scope = scope;
  preview.path = path;
  preview.kind = kind;
  preview.show_source = state.preview_source_by_path.count(path) > 0 && state.preview_source_by_path.at(path);
  preview.is_document = kind == 5;
  preview.loading = kind != 5;
  state.file_preview = std::move(preview);
  state.markdown_reader.reset();  // the preview takes the plan's place in the side pane
  c.effects.status(ui::text_key::OpeningPath, {{"path", path}});
  if (kind == 0 || kind == 1 || kind == 4) {
    c.effects.host(protocol::cmd::ReadFilePage{scope, path, 1.0, 800.0});
  } else if (kind == 2 || kind == 3) {
    c.effects.host(protocol::cmd::FetchFile{path});
  }
  return Task::none();
}

}  // namespace veknative::app::files_feature
