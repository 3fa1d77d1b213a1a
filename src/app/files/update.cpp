// The files feature's handlers: the project tree, the file preview's controls and the side files
// pane.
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
#include "app/core/message_payloads.hpp"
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

constexpr std::uint64_t kFirstPage = 800;                         // lines of a preview's first read
constexpr std::uint64_t kNextPage = 400;                          // lines of every further read
constexpr std::uintmax_t kCopyContentLimit = 4u * 1024u * 1024u;  // bytes read for "Copy content"

// The menu's action codes.
enum MenuAction : std::uint8_t {
  kOpen = 0,
  kOpenDefault = 1,
  kOpenBrowser = 2,
  kReveal = 3,
  kCopyPath = 4,
  kCopyContent = 5,
  kDownload = 6,
  kNewFile = 7,
  kNewFolder = 8,
  kRename = 9,
  kCopy = 10,
  kCut = 11,
  kPaste = 12,
  kDelete = 13,
  kRefresh = 14,
  kCollapseAll = 15,
  kUndoDelete = 16,
};

// The tree's notice and the status line show the same text.
void tell(ProjectTree& tree, Context& c, NoticeText message) {
  tree.notice = message;
  c.effects.status(std::move(message));
}

// The folder a menu entry works in: the entry itself when it is a folder, else its parent.
std::string target_folder(const FileMenu& menu) { return menu.is_directory ? menu.path : parent_folder(menu.path); }

// A blocking file operation answering with FileOpFinished; a throw is reported as a failure,
// worded by `failure`.
Task file_task(std::function<FileOpNotice()> job, std::string failure = "file task: {}") {
  return run_blocking([job = std::move(job)] { return msg::FileOpFinished(job()); }, std::move(failure),
                      [](std::string why) {
                        return msg::FileOpFinished(FileOpNotice{true, std::move(why)});
                      });
}

// The done notice of a paste, a download or an undo: in English whatever the interface language,
// as the Host's news reads.
NoticeText english_notice(ui::UiTextKey done, const std::string& tail = {}) {
  NoticeText text(done);
  if (!tail.empty()) text.then(" " + tail);
  return kept_in(ui::kEnglish, text);
}

FileOpNotice outcome(const project_files::PathResult& result, ui::UiTextKey done) {
  if (!result) return FileOpNotice{true, file_error_notice(result.error())};
  return FileOpNotice{false, NoticeText(done).then(" " + file_name_or_path((*result).string()))};
}

// A paste names where the entry now is in full: a copy may have taken a new name beside the first.
FileOpNotice pasted(const project_files::PathResult& result) {
  if (!result) return FileOpNotice{true, file_error_notice(result.error())};
  return FileOpNotice{false, english_notice(K::Pasted, (*result).string())};
}

void undo_last_delete(FilesSlice& state, Context& c) {
  auto& tree = state.tree;
  if (!tree.last_trash) return;  // it can be undone once
  TrashReceipt receipt = std::move(*tree.last_trash);
  tree.last_trash.reset();
  tree.undo_name.reset();
  if (tree.root) tree.notice.reset();
  tree.op_running = true;
  c.effects.task(file_task(
      [receipt = std::move(receipt)] {
        std::vector<project_files::TrashedEntry> records;
        for (const auto& item : receipt.items) records.push_back({item.former_path, item.trashed_path, item.copied});
        auto restored = project_files::restore_trashed_entry(records);
        if (!restored) return FileOpNotice{true, file_error_notice(restored.error())};
        return FileOpNotice{false, english_notice(K::Restored)};
      },
      "restore failed: {}"));
}

// Copy content: the preview's text when it shows this file, else the file itself read from this
// computer's disk (inside the project, at most a few megabytes, valid UTF-8).
std::optional<std::string> content_of(const FilesSlice& state, const Context& c, const std::string& path) {
  if (state.file_preview && state.file_preview->path == path && !state.file_preview->text.empty())
    return state.file_preview->text;
  if (!c.facts.host_local || !state.tree.root) return std::nullopt;
  auto entry = project_files::resolve_project_entry(*state.tree.root, path);
  if (!entry) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*entry, ec) || fs::file_size(*entry, ec) > kCopyContentLimit || ec) return std::nullopt;
  std::ifstream in(*entry, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty() || !base::utf8_valid(bytes)) return std::nullopt;
  return bytes;
}

void open_name_prompt(ProjectTree& tree, Context& c, NamePrompt prompt, bool folder) {
  if (!c.facts.host_local) {
    tell(tree, c, NoticeText(K::RemoteHostReadOnly));
    return;
  }
  const NameStem stem = name_stem_units(prompt.input, folder);
  tree.name_prompt = std::move(prompt);
  // The field takes the keyboard as it opens, with the name selected as file managers do: typing
  // replaces the name and keeps the extension.
  c.effects.task(toolkit::focus_select(std::string(kNamePromptInputId), stem.from, stem.to));
}

Task run_menu_action(FilesSlice& state, Context& c, const FileMenu& menu, std::uint8_t code) {
  auto& tree = state.tree;
  const bool local = c.facts.host_local;
  const bool entry = !menu.is_root;  // rename, copy, cut and delete work on entries, not the root
  switch (code) {
    case kOpen: {
      if (menu.is_directory && !menu.is_root) {
        toggle_folder(tree, c.effects, menu.path);
        return Task::none();
      }
      std::optional<std::string> scope = tree.scope;
      if (!scope && state.file_preview) scope = state.file_preview->scope;
      if (!scope) return Task::none();
      c.effects.task(deliver(msg::FilePreviewOpen(ScopedPath{*scope, menu.path})));
      return Task::none();
    }
    case kOpenDefault:
    case kOpenBrowser: open_on_host(tree, c, menu.path, false); return Task::none();
    case kReveal: open_on_host(tree, c, menu.path, true); return Task::none();
    case kCopyPath:
      tree.notice = NoticeText(K::PathCopied);
      c.effects.copy_text(menu.path, K::PathCopied);
      return Task::none();
    case kCopyContent:
      if (auto content = content_of(state, c, menu.path)) {
        tree.notice = NoticeText(K::ContentCopied);
        c.effects.copy_text(std::move(*content), K::ContentCopied);
      } else {
        tree.notice = NoticeText(K::NoTextContentLoaded);
      }
      return Task::none();
    case kDownload: {
      if (!local) {
        tree.notice = NoticeText(K::DownloadNeedsLocalHost);
        return Task::none();
      }
      if (!tree.root || menu.is_directory) return Task::none();
      tree.op_running = true;
      // The user chooses where the copy goes; the dialog only suggests the entry's name.
      toolkit::FileDialogOptions options;
      options.suggested_name = file_name_or_path(menu.path);
      c.effects.task(
          app::file_dialog(toolkit::Task::DialogKind::Save, std::move(options),
                           [root = *tree.root, path = menu.path](std::vector<std::string> chosen) -> toolkit::Msg {
                             FileDownloadTarget target{root, path, std::nullopt};
                             if (!chosen.empty() && !chosen.front().empty()) target.chosen = chosen.front();
                             return msg::FileDownloadTargetChosen(std::move(target));
                           }));
      return Task::none();
    }
    case kNewFile:
      open_name_prompt(tree, c, NamePrompt{target_folder(menu), "untitled.md", std::nullopt, 0}, false);
      return Task::none();
    case kNewFolder:
      open_name_prompt(tree, c, NamePrompt{target_folder(menu), "new-folder", std::nullopt, 1}, true);
      return Task::none();
    case kRename:
      if (entry)
        open_name_prompt(tree, c, NamePrompt{parent_folder(menu.path), file_name_or_path(menu.path), menu.path, 2},
                         menu.is_directory);
      return Task::none();
    case kCopy:
    case kCut:
      if (!local) {
        tree.notice = NoticeText(K::RemoteHostReadOnly);
      } else if (entry) {
        tree.clipboard = FileClipboard{menu.path, code == kCut};
        tree.notice = NoticeText(code == kCut ? K::CutPaste : K::CopiedPaste);
      }
      return Task::none();
    case kPaste: {
      if (!tree.clipboard) {
        tree.notice = NoticeText(K::ClipboardEmpty);
        return Task::none();
      }
      if (!tree.root) return Task::none();
      if (!local) {
        tree.notice = NoticeText(K::RemoteHostReadOnly);
        return Task::none();
      }
      FileClipboard taken = std::move(*tree.clipboard);
      tree.clipboard.reset();
      tree.op_running = true;
      c.effects.task(file_task(
          [root = *tree.root, taken = std::move(taken), folder = target_folder(menu)] {
            return pasted(taken.cut ? project_files::move_entry(root, taken.path, folder)
                                    : project_files::copy_entry(root, taken.path, folder));
          },
          "file operation failed: {}"));
      return Task::none();
    }
    case kDelete:
      if (!local) {
        tree.notice = NoticeText(K::RemoteHostReadOnly);
      } else if (tree.root && entry) {
        tree.pending_trash = menu.path;
      }
      return Task::none();
    case kRefresh: reload_tree(tree, c.effects, target_folder(menu)); return Task::none();
    case kCollapseAll:
      if (tree.root) tree.expanded = {*tree.root};
      return Task::none();
    case kUndoDelete: undo_last_delete(state, c); return Task::none();
    default: return Task::none();
  }
}

}  // namespace

std::string without_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void open_on_host(ProjectTree& tree, Context& c, const std::string& path, bool reveal) {
  if (!c.facts.host_can_open) {
    tree.notice = NoticeText(K::HostHasNoDesktop);
    return;
  }
  c.effects.host(cmd::OpenWorkspacePath{path, reveal, std::nullopt});
  tree.notice = NoticeText(reveal ? K::RevealingFileLocation : K::OpeningWithDefaultApp);
}

// Whether `path` is `base` or lies below it, comparing whole components.
bool within_folder(const std::string& base, const std::string& path) {
  if (path.size() < base.size() || path.compare(0, base.size(), base) != 0) return false;
  return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

// ---- paths ------------------------------------------------------------------------------------

std::string parent_folder(std::string_view path) {
  std::string p = without_trailing_slashes(std::string(path));
  const auto cut = p.find_last_of('/');
  if (cut == std::string::npos) return std::string();
  p.resize(cut);
  while (p.size() > 1 && p.back() == '/') p.pop_back();  // a run of "/" is one separator
  return p.empty() ? "/" : p;
}

NameStem name_stem_units(std::string_view name, bool folder) {
  std::size_t from = 0, to = name.size();
  if (!folder) {
    // The leading dots of a hidden file's name stay, and so do its extensions: the last one, and
    // ".tar" before it (archive.tar.gz).
    from = name.find_first_not_of('.');
    if (from == std::string_view::npos) from = 0;
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > from) {
      to = dot;
      constexpr std::string_view kTar = ".tar";
      if (to >= from + 1 + kTar.size()) {
        std::string before(name.substr(to - kTar.size(), kTar.size()));
        for (char& ch : before) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (before == kTar) to -= kTar.size();
      }
    }
  }
  // UTF-16 units: one for each code point below U+10000, two above (lead bytes 0xF0 and up).
  const auto units = [name](std::size_t end) {
    int n = 0;
    for (std::size_t i = 0; i < end; ++i) {
      const auto b = static_cast<unsigned char>(name[i]);
      if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
    }
    return n;
  };
  return {units(from), units(to)};
}

std::string file_name_or_path(std::string_view path) {
  const std::string p = without_trailing_slashes(std::string(path));
  const auto cut = p.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == p.size()) return p;
  return p.substr(cut + 1);
}

std::string resolve_link_path(std::string_view target, const std::optional<std::string>& base) {
  if (target.empty()) return std::string();
  const bool as_is =
      target.front() == '/' || target.find("://") != std::string_view::npos || (target.size() >= 2 && target[1] == ':');
  if (as_is || !base || base->empty()) return std::string(target);
  if (target.substr(0, 2) == "./") target.remove_prefix(2);
  std::string folder = *base;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return fmt::format("{}/{}", folder, target);
}

std::string file_uri(std::string_view absolute_path) {
  std::string out = "file://";
  for (unsigned char ch : absolute_path) {
    const bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '/' ||
                       ch == '-' || ch == '_' || ch == '.' || ch == '~';
    if (plain)
      out += static_cast<char>(ch);
    else
      out += fmt::format("%{:02X}", ch);
  }
  return out;
}

// ---- the project tree -------------------------------------------------------------------------

void reload_tree(ProjectTree& tree, EffectSink& effects, std::optional<std::string> folder) {
  if (!tree.scope) return;
  std::vector<std::string> dirs;
  if (folder) {
    dirs.push_back(std::move(*folder));
  } else {
    if (tree.root) dirs.push_back(*tree.root);
    for (const auto& d : tree.expanded)
      if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
  }
  for (const auto& d : dirs) tree.listings.erase(d);  // loading again
  tree.error.reset();
  tree.reload_pending = false;
  for (const auto& d : dirs) {
    tree.last_request = d;
    effects.host(cmd::ListExplorerDirectory{*tree.scope, d});
  }
}

void toggle_folder(ProjectTree& tree, EffectSink& effects, const std::string& path) {
  if (!tree.scope) return;
  if (tree.expanded.erase(path) > 0) return;
  tree.expanded.insert(path);
  // A folder the Host refused is asked for again; a loaded one shows what is known.
  if (auto known = tree.listings.find(path); known != tree.listings.end()) {
    if (!known->second.error) return;
    tree.listings.erase(known);
  }
  tree.last_request = path;
  effects.host(cmd::ListExplorerDirectory{*tree.scope, path});
}

Task folder_toggled(FilesSlice& state, Context& c, Message& m) {
  toggle_folder(state.tree, c.effects, m.get<kind::ExplorerFolderToggled>());
  return Task::none();
}

// Nothing of its own: the files feature's runner brings the derived text in line after it.
Task derived_refresh(FilesSlice&, Context&, Message&) { return Task::unchanged(); }

// Changed files: the files pane lists its folder again, else the file tree reloads.
Task changed_reload(FilesSlice& state, Context& c, Message&) {
  if (!state.files_changed) return Task::unchanged();
  if (state.pane.open == 1) {
    state.files_changed = false;
    if (c.facts.selected_session && state.pane.folder)
      c.effects.host(protocol::cmd::ListDirectory{*c.facts.selected_session, *state.pane.folder});
  } else if (state.tree.scope) {
    state.files_changed = false;
    reload_tree(state.tree, c.effects);
  }
  return Task::unchanged();
}

Task tree_reload(FilesSlice& state, Context& c, Message& m) {
  reload_tree(state.tree, c.effects, m.get<kind::ExplorerReload>());
  return Task::none();
}

Task file_menu_open(FilesSlice&, Context& c, Message& m) {
  const auto& target = m.get<kind::FileMenuOpen>();
  c.effects.close_popovers();
  c.overlay = FileMenu{target.path, c.facts.cursor, target.first_flag != 0, target.second_flag != 0};
  return Task::none();
}

Task file_menu_close(FilesSlice&, Context& c, Message&) {
  close_overlay<FileMenu>(c.overlay);
  return Task::none();
}

Task file_menu_action(FilesSlice& state, Context& c, Message& m) {
  const auto* open = overlay_as<FileMenu>(c.overlay);
  if (!open) return Task::none();
  const FileMenu menu = *open;
  c.overlay.reset();  // the menu closes whatever the entry does
  return run_menu_action(state, c, menu, m.get<kind::FileMenuAction>());
}

Task name_prompt_edited(FilesSlice& state, Context&, Message& m) {
  if (state.tree.scope && state.tree.name_prompt) state.tree.name_prompt->input = m.get<kind::NamePromptEdited>();
  return Task::none();
}

Task name_prompt_confirm(FilesSlice& state, Context& c, Message&) {
  auto& tree = state.tree;
  if (!tree.scope || !tree.name_prompt) return Task::none();
  NamePrompt prompt = std::move(*tree.name_prompt);
  tree.name_prompt.reset();
  if (prompt.kind == 2 && !prompt.target) {
    tell(tree, c, NoticeText(K::MissingRenameTarget));
    return Task::none();
  }
  if (!c.facts.host_local) {
    tell(tree, c, NoticeText(K::RemoteHostReadOnly));
    return Task::none();
  }
  if (!tree.root) return Task::none();
  // A name the rules refuse is told in the user's language before anything runs.
  if (const std::string name = std::string(base::trim_ascii(prompt.input));
      auto problem = project_files::entry_name_problem(name)) {
    tell(tree, c, name_problem_notice(*problem, name));
    return Task::none();
  }
  tree.op_running = true;
  c.effects.task(file_task([root = *tree.root, prompt = std::move(prompt)] {
    const std::string name = std::string(base::trim_ascii(prompt.input));
    switch (prompt.kind) {
      case 0: return outcome(project_files::create_file_entry(root, prompt.folder, name), K::CreatedFiles);
      case 1: return outcome(project_files::create_folder_entry(root, prompt.folder, name), K::CreatedFiles);
      default: {
        auto renamed = project_files::rename_entry(root, *prompt.target, name);
        FileOpNotice notice = outcome(renamed, K::Renamed);
        if (renamed) notice.renamed = std::pair{*prompt.target, (*renamed).string()};
        return notice;
      }
    }
  }));
  return Task::none();
}

Task name_prompt_cancel(FilesSlice& state, Context&, Message&) {
  if (state.tree.scope) state.tree.name_prompt.reset();
  return Task::none();
}

Task trash_confirm(FilesSlice& state, Context& c, Message&) {
  auto& tree = state.tree;
  if (!tree.scope || !tree.pending_trash) return Task::none();
  const std::string path = std::move(*tree.pending_trash);
  tree.pending_trash.reset();  // answered once
  if (!tree.root) return Task::none();
  if (!c.facts.host_local) {
    tell(tree, c, NoticeText(K::RemoteHostReadOnly));
    return Task::none();
  }
  tree.op_running = true;
  auto job = [root = *tree.root, path] {
    auto trashed = project_files::trash_entries(root, {fs::path(path)});
    if (!trashed) return msg::TrashFinished(TrashOutcome(err(file_error_notice(trashed.error()))));
    TrashReceipt receipt{file_name_or_path(path), root, {}};
    for (const auto& e : *trashed) receipt.items.push_back({e.former_path.string(), e.trashed_path.string(), e.copied});
    return msg::TrashFinished(TrashOutcome(std::move(receipt)));
  };
  c.effects.task(run_blocking(job, "delete failed: {}",
                              [](std::string why) { return msg::TrashFinished(TrashOutcome(err(std::move(why)))); }));
  return Task::none();
}

Task trash_cancel(FilesSlice& state, Context&, Message&) {
  if (state.tree.scope) state.tree.pending_trash.reset();
  return Task::none();
}

Task trash_undo(FilesSlice& state, Context& c, Message&) {
  undo_last_delete(state, c);
  return Task::none();
}

Task file_op_finished(FilesSlice& state, Context& c, Message& m) {
  auto& notice = m.get<kind::FileOpFinished>();
  auto& tree = state.tree;
  tree.op_running = false;
  if (!notice.failed && notice.renamed) {
    const auto& [from, to] = *notice.renamed;
    if (state.file_preview && state.file_preview->path == from) {
      state.file_preview->path = to;
      state.file_preview->markdown_key.reset();
      state.file_preview->content_key.reset();
    }
    if (tree.selected == from) tree.selected = to;
  }
  tell(tree, c, notice.text);
  if (!notice.failed) reload_tree(tree, c.effects);
  return Task::none();
}

namespace {

// Copies the downloaded file to where the user chose: first beside the target under a name of its
// own, then over it, so a failed copy never leaves half a file in the place of one that was there.
FileOpNotice save_download(const FileDownloadTarget& target) {
  auto source = project_files::resolve_project_entry(target.root, target.source);
  if (!source) return FileOpNotice{true, file_error_notice(source.error())};
  const fs::path chosen(*target.chosen);
  auto failed = [&](const std::error_code& ec) {
    project_files::FileError error;
    error.fault = project_files::FileFault::CopyFailed;
    error.path = source->string();
    error.target = chosen.string();
    error.reason = ec.message();
    return FileOpNotice{true, file_error_notice(error)};
  };
  static std::atomic<std::uint64_t> copies{0};
  const fs::path part = chosen.parent_path() / fmt::format(".{}.vek-download-{}-{}", chosen.filename().string(),
                                                           base::unix_ms_now(), copies.fetch_add(1));
  std::error_code ec;
  if (!fs::copy_file(*source, part, fs::copy_options::overwrite_existing, ec) || ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return failed(ec ? ec : std::make_error_code(std::errc::io_error));
  }
  fs::rename(part, chosen, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return failed(ec);
  }
  return FileOpNotice{false, english_notice(K::Saved, chosen.string())};
}

}  // namespace

Task download_target_chosen(FilesSlice& state, Context& c, Message& m) {
  FileDownloadTarget target = std::move(m.get<kind::FileDownloadTargetChosen>());
  auto& tree = state.tree;
  if (!target.chosen) {
    // The dialog was dismissed: nothing is written and nothing needs listing again.
    tree.op_running = false;
    tell(tree, c, english_notice(K::Cancelled));
    return Task::none();
  }
  c.effects.task(
      file_task([target = std::move(target)] { return save_download(target); }, "file operation failed: {}"));
  return Task::none();
}

Task trash_finished(FilesSlice& state, Context& c, Message& m) {
  auto& result = m.get<kind::TrashFinished>();
  auto& tree = state.tree;
  tree.op_running = false;
  if (!result.ok()) {
    tell(tree, c, result.error());
    return Task::none();
  }
  NoticeText done = label_value(K::MovedTrash, result.value().name);
  if (tree.scope) {
    tree.pending_trash.reset();
    tree.undo_name = result.value().name;  // the view says it in the language of the moment
  }
  tree.last_trash = std::move(result.value());
  // The undo line under the header says what went, once: the tree's notice line stays empty.
  tree.notice.reset();
  c.effects.status(std::move(done));
  reload_tree(tree, c.effects);
  return Task::none();
}

Task dir_watch_toggle(FilesSlice& state, Context& c, Message&) {
  auto& pane = state.pane;
  if (pane.watch_active) {
    pane.watch_active = false;
    c.effects.host(cmd::UnwatchDirectory{});
    c.effects.status(K::DirectoryWatchStopped);
    return Task::none();
  }
  if (!c.facts.selected_session) return Task::none();
  const auto folder = pane.folder ? pane.folder : pane.base;
  if (!folder) return Task::none();
  pane.watch_active = true;
  c.effects.status(K::WatchingPath, {{"path", *folder}});
  c.effects.host(cmd::WatchDirectory{*c.facts.selected_session, *folder});
  return Task::none();
}

// ---- the file preview and the reader ----------------------------------------------------------

Task preview_close(FilesSlice& state, Context& c, Message&) {
  state.file_preview.reset();
  close_overlay<FileMenu>(c.overlay);
  if (state.code_view && state.code_view_source == 0) state.code_view.reset();
  return Task::none();
}

Task preview_source_toggled(FilesSlice& state, Context&, Message&) {
  if (!state.file_preview) return Task::none();
  auto& p = *state.file_preview;
  p.show_source = !p.show_source;
  p.markdown_key.reset();
  p.content_key.reset();
  state.preview_source_by_path[p.path] = p.show_source;
  return Task::none();
}

Task preview_load_more(FilesSlice& state, Context& c, Message&) {
  if (!state.file_preview) return Task::none();
  auto& p = *state.file_preview;
  if (p.is_document || p.loading || p.eof) return Task::none();
  p.loading = true;
  p.error.reset();
  c.effects.host(
      cmd::ReadFilePage{p.scope, p.path, static_cast<double>(p.lines_loaded + 1), static_cast<double>(kNextPage)});
  return Task::none();
}

Task preview_copy_text(FilesSlice& state, Context& c, Message&) {
  if (!state.file_preview || state.file_preview->text.empty()) return Task::none();
  c.effects.copy_text(state.file_preview->text, K::ContentCopied);
  return Task::none();
}

// The preview's text is read-only: the caret, the selection and clicks move in it, edits are dropped.
Task preview_editor_action(FilesSlice& state, Context&, Message& m) {
  if (!state.file_preview || !state.file_preview->content) return Task::none();
  const auto& action = m.get<kind::FilePreviewEditorAction>();
  if (action.is_edit()) return Task::none();
  state.file_preview->content->perform(action);
  return Task::none();
}

Task tree_scrolled(FilesSlice& state, Context&, Message& m) {
  const auto& r = m.get<kind::ProjectTreeScrolled>();
  state.tree.scroll_offset = std::max(r.offset, 0.0f);
  state.tree.scroll_viewport = std::max(r.viewport_height, 0.0f);
  return Task::none();
}

Task pane_open_externally(FilesSlice& state, Context& c, Message& m) {
  if (state.pane.external)
    open_on_host(state.tree, c, state.pane.external->path, m.get<kind::TreePreviewOpenExternally>());
  return Task::none();
}

Task preview_open_externally(FilesSlice& state, Context& c, Message& m) {
  if (!state.file_preview) return Task::none();
  if (state.file_preview->is_attachment) {
    state.tree.notice = NoticeText(K::AttachmentsHaveNoFile);
    return Task::none();
  }
  open_on_host(state.tree, c, state.file_preview->path, m.get<kind::FilePreviewOpenExternally>());
  return Task::none();
}

Task preview_open_default(FilesSlice& state, Context& c, Message&) {
  if (state.file_preview) open_on_host(state.tree, c, state.file_preview->path, false);
  return Task::none();
}

// ---- the side files pane ----------------------------------------------------------------------

}  // namespace veknative::app::files_feature
