// File, preview and attachment replies of the Host: attachments and pictures for the viewer,
// pages of the previewed file, explorer listings, the Host's desktop and the
// results of opening a path on it; a failed read answered from this computer's disk, and files
// that have no text to show.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"
#include "app/files/replies.hpp"
#include "ui/label_join.hpp"

#include "app/core/image_types.hpp"
#include "app/derived_content.hpp"
#include "app/files/state.hpp"
#include "app/kit/input.hpp"
#include "model/session_model.hpp"
#include "base/lowercase.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/shared.hpp"
#include "vek/wire/projection.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace {

namespace fs = std::filesystem;
using replies::FilesReplies;

constexpr std::uint64_t kLocalPreviewLimit = 16u * 1024u * 1024u;  // bytes; exactly this much is read
constexpr std::size_t kLocalPreviewLines = 400;
constexpr std::size_t kBinaryProbe = 8192;  // a zero byte among these makes a file binary

std::string without_trailing_separators(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

// The working folder of the selected session, when it is known.
std::optional<std::string> selected_session_folder(const model::SessionModel& m) {
  if (!m.selected_session_id) return std::nullopt;
  if (m.open_session && m.open_session->session_id == *m.selected_session_id && m.open_session->cwd)
    return m.open_session->cwd;
  for (const auto& s : m.sessions)
    if (s.session_id == *m.selected_session_id && s.cwd) return s.cwd;
  return std::nullopt;
}

// Where a path the Host names is found on this disk: the first existing candidate of the path
// itself (absolute) or the current directory joined with it (relative), and for an absolute path
// inside the session's folder also the current directory joined with its part below that folder.
std::optional<fs::path> local_candidate(const model::SessionModel& m, const std::string& path) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec) return std::nullopt;
  const fs::path named(path);
  std::vector<fs::path> candidates;
  if (named.is_absolute()) {
    candidates.push_back(named);
    if (auto folder = selected_session_folder(m); folder && !folder->empty()) {
      const fs::path below = named.lexically_normal().lexically_relative(
          fs::path(without_trailing_separators(*folder)).lexically_normal());
      if (!below.empty() && *below.begin() != ".." && below != ".") candidates.push_back(here / below);
    }
  } else {
    candidates.push_back(here / named);
  }
  for (const auto& c : candidates) {
    if (fs::exists(c, ec)) return c;
  }
  return std::nullopt;
}

// The whole file when it is at most `limit` bytes, else none.
std::optional<std::string> read_at_most(const fs::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) return std::nullopt;  // it grew since its size was read
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The size the listing cache records for a file: outer none when no listing names the file.
std::optional<std::optional<std::uint64_t>> listed_file_size(const FilesSlice& files, const std::string& path) {
  auto find = [&](const std::string& folder,
                  const std::vector<model::ExplorerRow>& rows) -> std::optional<std::optional<std::uint64_t>> {
    const std::string base = without_trailing_separators(folder);
    for (const auto& row : rows) {
      if (row.is_directory) continue;
      const std::string joined = base.empty() ? row.name : base == "/" ? "/" + row.name : base + "/" + row.name;
      if (joined == path) return row.size;
    }
    return std::nullopt;
  };
  for (const auto& [folder, listing] : files.tree.listings)
    if (auto size = find(folder, listing.entries)) return size;
  const auto& pane = files.pane.listing;
  if (pane.directory_path)
    if (auto size = find(*pane.directory_path, pane.entries)) return size;
  return std::nullopt;
}

// What was read from this disk goes the way of the Host's reply of the same kind (no other reply
// family looks at these).
void read_from_disk(replies::FilesReplies& room, protocol::ev::FileBytesLoaded bytes) {
  replies::files_before(room, bytes);
  replies::files_consume(room, bytes);
}
void read_from_disk(replies::FilesReplies& room, protocol::ev::WorkspaceFileLoaded file) {
  replies::files_consume(room, file);
}

// A file the Host could not give: read from this computer's disk when the Host shares its file
// system (true when the preview was filled in).
bool preview_from_local_disk(FilesReplies& room, const std::string& path) {
  if (!room.local_disk) return false;
  const auto found = local_candidate(room.model, path);
  if (!found) return false;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(*found, ec);
  if (ec || size > kLocalPreviewLimit) return false;
  auto bytes = read_at_most(*found, kLocalPreviewLimit);
  if (!bytes) return false;

  if (auto mime = image_mime_for_path(*found)) {
    read_from_disk(room, protocol::ev::FileBytesLoaded{path, std::move(*mime), std::move(*bytes)});
  } else {
    if (bytes->find('\0') < kBinaryProbe) return false;
    const double read = static_cast<double>(bytes->size());
    std::string text = base::utf8_valid(*bytes) ? std::move(*bytes) : base::utf8_lossy(*bytes);
    // A line feed ends a line; the text after the last one, when there is any, is a line too.
    std::size_t lines = 0, kept_end = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t feed = text.find('\n', at);
      const std::size_t end = feed == std::string::npos ? text.size() : feed;
      if (++lines <= kLocalPreviewLines) kept_end = end;
      if (feed == std::string::npos) break;
      at = feed + 1;
    }
    text.resize(kept_end);
    vek::wire::WorkspaceFileText file;
    file.absolute_path = path;
    file.text = std::move(text);
    file.lines = static_cast<double>(std::min(lines, kLocalPreviewLines));
    file.eof = lines <= kLocalPreviewLines;
    file.bytes = read;
    read_from_disk(room, protocol::ev::WorkspaceFileLoaded{std::move(file)});
  }
  fs::path shown = *found;
  shown.make_preferred();
  room.status = NoticeText(ui::text_key::PreviewedFromLocalDisk).then(" " + shown.string());
  return true;
}

// The file asked for has no text to show: its preview becomes a document card (true when one was
// marked).
bool mark_no_text_preview(FilesReplies& room) {
  std::string path;
  if (room.files.file_preview && room.files.file_preview->loading && !room.files.file_preview->is_attachment) {
    path = room.files.file_preview->path;
  } else if (room.files.pane.requested) {
    path = *room.files.pane.requested;
  }
  if (path.empty()) return false;

  std::optional<std::uint64_t> size;
  if (auto listed = listed_file_size(room.files, path)) {
    size = *listed;
  } else if (room.local_disk) {
    std::error_code ec;
    if (auto found = local_candidate(room.model, path)) {
      const std::uint64_t n = fs::file_size(*found, ec);
      if (!ec) size = n;
    }
  }

  bool marked = false;
  if (room.files.file_preview && room.files.file_preview->path == path) {
    auto& p = *room.files.file_preview;
    p.loading = false;
    p.error.reset();
    p.is_document = true;
    p.kind = 5;
    p.size = size;
    p.text.clear();
    p.text.shrink_to_fit();
    p.image.reset();
    p.picture.reset();
    p.drawing.reset();
    p.content.reset();
    p.content_key.reset();
    p.markdown.reset();
    p.markdown_key.reset();
    marked = true;
  }
  if (room.files.pane.requested == path) {
    room.files.pane.loading = false;
    room.files.pane.shown.reset();
    room.files.pane.text.clear();
    room.files.pane.error.reset();
    room.files.pane.external = TreePreviewExternal{size.has_value(), size.value_or(0), path};
    marked = true;
  }
  if (!marked) return false;
  room.status = label_value(ui::text_key::NoTextPreview, path);
  return true;
}

}  // namespace

}  // namespace veknative::app

namespace veknative::app::replies {

namespace {

std::uint64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? n : n + 1;
}

// The preview's derived content is rebuilt from its new text.
void preview_text_changed(FilesReplies& room) {
  auto& p = *room.files.file_preview;
  p.markdown_key.reset();
  p.content_key.reset();
  refresh_file_preview(room.files, room.appearance, room.derived_builds);
}

void attachment_loaded(FilesReplies& room, const protocol::ev::AttachmentLoaded& loaded) {
  Picture picture = picture_from_bytes(loaded.attachment_id, loaded.bytes);
  // The file tree preview (and the viewer, when it waits for it) shows this attachment now.
  const bool pane_shows = room.files.pane.image_key == loaded.attachment_id;
  if (pane_shows) room.files.pane.image = Picture{room.files.pane.shown.value_or(loaded.attachment_id), picture.bytes};
  room.arrived.push_back(ArrivedPicture{true, loaded.attachment_id, std::move(picture), pane_shows});
}

void file_bytes_loaded(FilesReplies& room, const protocol::ev::FileBytesLoaded& loaded) {
  if (model::is_image_path(loaded.path))
    room.arrived.push_back(ArrivedPicture{false, loaded.path, picture_from_bytes(loaded.path, loaded.bytes), false});
  if (room.files.file_preview && room.files.file_preview->loading && room.files.file_preview->path == loaded.path) {
    auto& p = *room.files.file_preview;
    p.loading = false;
    p.error.reset();
    p.eof = true;
    p.size = loaded.bytes.size();
    p.media_type = loaded.media_type;
    if (p.kind == 3) {
      p.image = std::make_shared<const std::vector<std::uint8_t>>(loaded.bytes.begin(), loaded.bytes.end());
      p.picture = toolkit::ImageHandle::from_bytes(*p.image);
    } else {
      p.text = base::utf8_lossy(loaded.bytes);
      p.lines_loaded = count_lines(p.text);
      if (p.kind == 2)
        p.drawing = toolkit::SvgHandle::from_bytes(std::vector<std::uint8_t>(loaded.bytes.begin(), loaded.bytes.end()));
    }
    preview_text_changed(room);
  }
}

void file_page_loaded(FilesReplies& room, const protocol::ev::FilePageLoaded& page) {
  if (!room.files.file_preview || !room.files.file_preview->loading) return;
  auto& p = *room.files.file_preview;
  if (p.scope != page.session_id || (p.path != page.path && p.path != page.absolute_path)) return;
  // A program or an archive without a telling name has no text to show.
  if (page.offset <= 1 && model::looks_binary(page.text) && mark_no_text_preview(room)) return;
  const std::uint64_t lines = vek::wire::saturating_u64(page.lines);
  if (page.offset <= 1) {
    p.text = page.text;
    p.lines_loaded = lines;
  } else {
    if (!p.text.empty() && !page.text.empty()) p.text += '\n';
    p.text += page.text;
    p.lines_loaded = lines > std::numeric_limits<std::uint64_t>::max() - p.lines_loaded
                         ? std::numeric_limits<std::uint64_t>::max()
                         : p.lines_loaded + lines;
  }
  p.eof = page.eof;
  if (page.bytes) p.size = vek::wire::saturating_u64(*page.bytes);
  p.error.reset();
  p.loading = false;
  if (page.offset <= 1) return preview_text_changed(room);
  // A further page: the text view adds it at its end.
  p.markdown_key.reset();
  refresh_file_preview(room.files, room.appearance, room.derived_builds);
}

// The Host's entries as rows: folders first, then by the names' lowercase forms compared byte by
// byte, names that differ only in case in the order the Host sent them.
std::vector<model::ExplorerRow> sorted_rows(const std::vector<vek::wire::WorkspaceDirectoryEntry>& entries) {
  std::vector<std::pair<std::string, model::ExplorerRow>> keyed;
  keyed.reserve(entries.size());
  for (const auto& entry : entries) {
    model::ExplorerRow row{entry.name, std::nullopt, entry.kind == "directory", entry.kind == "other"};
    if (entry.size && *entry.size >= 0) row.size = vek::wire::saturating_u64(*entry.size);
    keyed.emplace_back(base::unicode_lower(entry.name), std::move(row));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_directory != b.second.is_directory) return a.second.is_directory;
    return a.first < b.first;
  });
  std::vector<model::ExplorerRow> rows;
  rows.reserve(keyed.size());
  for (auto& [key, row] : keyed) rows.push_back(std::move(row));
  return rows;
}

void explorer_listing_loaded(FilesReplies& room, const protocol::ev::ExplorerDirectoryLoaded& listing) {
  // The explorer is loading the path it awaits.
  const bool awaited = room.files.tree.last_request == listing.path;
  if (awaited) room.files.tree.last_request.reset();
  if (!room.files.tree.scope) return;
  room.files.tree.listings[listing.path] = DirListing{sorted_rows(listing.entries), listing.truncated, std::nullopt};
  if (awaited) room.files.tree.error.reset();
}

// The files pane's folder as the Host listed it.
void pane_listing_loaded(FilesReplies& room, protocol::ev::WorkspaceDirectoryLoaded& loaded) {
  auto& pane = room.files.pane;
  auto& listing = pane.listing;
  listing.entries = sorted_rows(loaded.entries);
  listing.directory_path = loaded.path;
  listing.truncated = loaded.truncated;
  listing.busy = false;
  listing.error.reset();
  listing.open_file.reset();
  listing.pending_path.reset();
  listing.preview_open = false;
  pane.folder = std::move(loaded.path);
  pane.loading = false;
  pane.error.reset();
}

// The file the files pane asked for: its text is shown, and kept with the listing.
void pane_file_loaded(FilesReplies& room, protocol::ev::WorkspaceFileLoaded& loaded) {
  auto& pane = room.files.pane;
  if (pane.requested && model::looks_binary(loaded.file.text) && mark_no_text_preview(room)) {
    pane.listing.busy = false;
    return;
  }
  pane.loading = false;
  pane.listing.busy = false;
  pane.listing.error.reset();
  pane.listing.preview_open = false;
  if (pane.requested) {
    pane.shown = *pane.requested;
    pane.text = loaded.file.text;
    pane.external.reset();
    pane.error.reset();
    pane.markdown_key.reset();
  }
  pane.listing.open_file = std::move(loaded.file);
}

}  // namespace

NoticeText preview_error_text(const std::string& error, const std::string& path) {
  std::optional<ui::UiTextKey> reason;
  if (error.find("404") != std::string::npos || error.find("NOT_FOUND") != std::string::npos ||
      base::ascii_lower(error).find("no entry") != std::string::npos) {
    reason = ui::text_key::PreviewFileNotFound;
  } else if (error.find("403") != std::string::npos) {
    reason = ui::text_key::NoPermissionRead;
  }
  if (!reason) return NoticeText(path + ": " + error);
  return NoticeText(ui::text_key::CannotPreview).then(": ").then(*reason).then(" — " + path);
}

void files_before(FilesReplies& room, const protocol::ev::Error& error) {
  if (error.context.find("workspaceFiles") != std::string::npos) {
    room.files.pane.listing.busy = false;
    room.files.pane.listing.error = error.message;
  }
}
// The folder of a snapshot of the session selected (or of the first one, none being selected).
std::optional<SessionFolder> session_folder_capture(const model::SessionModel& model,
                                                    const protocol::ev::Snapshot& snapshot) {
  const auto& selected = model.selected_session_id;
  if (selected && *selected != snapshot.snapshot.session_id) return std::nullopt;
  SessionFolder folder;
  const auto& header = snapshot.snapshot.header;
  if (header.is_object())
    if (auto it = header.find("cwd"); it != header.end() && it->is_string()) folder.cwd = it->get<std::string>();
  return folder;
}
// The files pane follows the session that opens: its listing starts again at the session's folder.
bool listing_follows_session(FilesReplies& room, const SessionFolder& folder) {
  auto& listing = room.files.pane.listing;
  if (listing.root_path == folder.cwd && listing.directory_path == folder.cwd && listing.entries.empty() &&
      !listing.open_file && !listing.pending_path && !listing.error)
    return false;
  listing.root_path = folder.cwd;
  listing.directory_path = folder.cwd;
  listing.entries.clear();
  listing.open_file.reset();
  listing.pending_path.reset();
  listing.error.reset();
  return true;
}
void files_before(FilesReplies& room, const protocol::ev::FileBytesLoaded& bytes) {
  if (room.files.pane.requested == bytes.path) room.files.pane.loading = false;
}

FilesOutcome files_consume(FilesReplies& room, protocol::ev::AttachmentLoaded& loaded) {
  attachment_loaded(room, loaded);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileBytesLoaded& bytes) {
  file_bytes_loaded(room, bytes);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FilePageLoaded& page) {
  file_page_loaded(room, page);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::ExplorerDirectoryLoaded& listing) {
  explorer_listing_loaded(room, listing);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::WorkspaceDirectoryLoaded& listing) {
  pane_listing_loaded(room, listing);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::WorkspaceFileLoaded& file) {
  pane_file_loaded(room, file);
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileWatchReady&) {
  room.files.pane.listing.watch_ready = true;
  return {};  // the fold reports it in the status line
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::FileWatchChanged&) {
  room.files.pane.listing.watch_changed = true;
  room.files.files_changed = true;
  return {true};
}
FilesOutcome files_consume(FilesReplies&, protocol::ev::DesktopCapabilitiesLoaded& caps) { return {true, caps}; }
FilesOutcome files_consume(FilesReplies& room, protocol::ev::PathOpened& opened) {
  const NoticeText result =
      NoticeText(opened.reveal ? ui::text_key::Revealed : ui::text_key::Opened).then(" " + opened.path);
  // The tree's foot said the path was on its way: it says how it went.
  if (room.files.tree.scope) room.files.tree.notice = result;
  room.status = result;
  return {true};
}
FilesOutcome files_consume(FilesReplies& room, protocol::ev::Error& error) {
  const auto* e = &error;
  if (e->context == "session/openWorkspacePath") {
    if (room.files.tree.scope) room.files.tree.notice = label_detail(ui::text_key::OpenFailed, e->message);
    room.status = protocol::ev::error_line(*e);
    return {true};
  }
  if (e->context == "workspaceFiles/list" && room.files.tree.last_request) {
    // The awaited listing failed: the explorer shows why.
    const std::string path = std::move(*room.files.tree.last_request);
    room.files.tree.last_request.reset();
    if (room.files.tree.scope) {
      room.files.tree.listings[path] = DirListing{{}, false, e->message};  // drawn in place of its rows
      room.files.tree.error = e->message;  // the awaited path is the one the explorer was loading
    }
    room.status = protocol::ev::error_line(*e);
    return {true};
  }
  const bool bytes_failed = e->context == "GET /api/file";
  const bool read_failed = e->context == "workspaceFiles/read";
  if (!bytes_failed && !read_failed) return {};
  // A file the Host refuses as not being text is shown as a document card.
  if (model::is_not_text_error(e->code, e->message) && mark_no_text_preview(room)) return {true};
  const bool preview_waits = room.files.file_preview && room.files.file_preview->loading;
  const bool tree_waits = room.files.pane.loading && room.files.pane.requested && !room.files.pane.requested->empty();
  if (bytes_failed) {
    // The bytes of the previewed file, else of the file tree's file, may be on this disk.
    const std::string path = preview_waits ? room.files.file_preview->path
                             : tree_waits  ? *room.files.pane.requested
                                           : "";
    if (!path.empty() && preview_from_local_disk(room, path)) return {true};
    const NoticeText text = preview_error_text(e->message, path);
    const auto kind = preview_waits ? room.files.file_preview->kind : 255;
    if (preview_waits && (kind == 0 || kind == 1 || kind == 3 || kind == 4)) {
      room.files.file_preview->loading = false;
      room.files.file_preview->error = text;
    } else if (tree_waits) {
      room.files.pane.loading = false;
      room.files.pane.error = text;
    } else {
      return {};
    }
    room.status = text;
    return {true};
  }
  // The file tree's read answered from this disk; else a preview that waits shows why.
  if (tree_waits) {
    const std::string requested = *room.files.pane.requested;
    if (preview_from_local_disk(room, requested)) return {true};
  }
  if (preview_waits) {
    auto& p = *room.files.file_preview;
    const NoticeText text = preview_error_text(e->message, p.path);
    p.loading = false;
    p.error = text;
    room.status = text;
    return {true};
  }
  return {};
}

}  // namespace veknative::app::replies
