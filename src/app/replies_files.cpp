// File, preview and attachment replies of the Host: attachments and pictures for the viewer and
// the composer, pages of the previewed file, explorer listings, the Host's desktop and the
// results of opening a path on it.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/composer_actions.hpp"
#include "app/pictures.hpp"
#include "app/replies.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "vek/wire/projection.hpp"
#include "ui/texts.hpp"

namespace veknative::app::replies {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::uint64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  std::uint64_t n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? n : n + 1;
}

std::string utf8_lossy(std::string_view bytes) {
  if (base::utf8_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) base::utf8_append(out, base::utf8_next(bytes, i));
  return out;
}

// The preview's derived content is rebuilt from its new text.
void preview_text_changed(App& app) {
  auto& p = *app.file_preview;
  p.markdown_key.reset();
  p.content_key.reset();
  app.refresh_file_preview();
}

void attachment_loaded(App& app, protocol::ev::AttachmentLoaded& loaded) {
  auto it = app.pending_attachment_loads.find(loaded.attachment_id);
  if (it != app.pending_attachment_loads.end()) {
    PendingAttachmentLoad load = std::move(it->second);
    app.pending_attachment_loads.erase(it);
    if (app.composer_owner == load.session_id)
      attach_restored_image(app, load.attachment.name, loaded.media_type,
                            std::make_shared<const std::string>(loaded.bytes));
  }
  Picture picture = picture_from_bytes(loaded.attachment_id, loaded.bytes);
  app.loaded_attachments[loaded.attachment_id] = picture;
  // The file tree preview (and the viewer, when it waits for it) shows this attachment now.
  if (app.preview_image_key == loaded.attachment_id) {
    app.preview_image = Picture{app.tree_preview_path.value_or(loaded.attachment_id), picture.bytes};
    if (!app.viewer_linked) app.viewer_loading = false;
  }
}

void file_bytes_loaded(App& app, const protocol::ev::FileBytesLoaded& loaded) {
  if (model::is_image_path(loaded.path)) {
    app.loaded_images[loaded.path] = picture_from_bytes(loaded.path, loaded.bytes);
    if (app.viewer_linked && app.viewer_linked->first == loaded.path) app.viewer_loading = false;
  }
  if (app.file_preview && app.file_preview->loading && app.file_preview->path == loaded.path) {
    auto& p = *app.file_preview;
    p.loading = false;
    p.error.reset();
    p.eof = true;
    p.size = loaded.bytes.size();
    p.media_type = loaded.media_type;
    if (p.kind == 3) {
      p.image = std::make_shared<const std::vector<std::uint8_t>>(loaded.bytes.begin(), loaded.bytes.end());
    } else {
      p.text = utf8_lossy(loaded.bytes);
      p.lines_loaded = count_lines(p.text);
    }
    preview_text_changed(app);
  }
}

void file_page_loaded(App& app, const protocol::ev::FilePageLoaded& page) {
  if (!app.file_preview || !app.file_preview->loading) return;
  auto& p = *app.file_preview;
  if (p.scope != page.session_id || (p.path != page.path && p.path != page.absolute_path)) return;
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
  preview_text_changed(app);
}

void explorer_listing_loaded(App& app, const protocol::ev::ExplorerDirectoryLoaded& listing) {
  // The explorer is loading the path it awaits.
  const bool awaited = app.explorer_last_request == listing.path;
  if (awaited) app.explorer_last_request.reset();
  if (!app.explorer_scope) return;
  std::vector<model::ExplorerRow> rows;
  rows.reserve(listing.entries.size());
  for (const auto& entry : listing.entries) {
    model::ExplorerRow row{entry.name, std::nullopt, entry.kind == "directory"};
    if (entry.size && *entry.size >= 0) row.size = vek::wire::saturating_u64(*entry.size);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const model::ExplorerRow& a, const model::ExplorerRow& b) {
    if (a.is_directory != b.is_directory) return a.is_directory;
    return lower(a.name) < lower(b.name);
  });
  app.explorer_listings[listing.path] = std::move(rows);
  if (awaited) app.explorer_error.reset();
}

}  // namespace

std::string preview_error_text(bool zh, const std::string& error, const std::string& path) {
  const char* reason = nullptr;
  if (error.find("404") != std::string::npos || error.find("NOT_FOUND") != std::string::npos ||
      lower(error).find("no entry") != std::string::npos) {
    reason = zh ? "文件不存在" : "file not found";
  } else if (error.find("403") != std::string::npos) {
    reason = zh ? "没有读取权限" : "no permission to read it";
  }
  if (!reason) return fmt::format("{}: {}", path, error);
  return fmt::format("{}: {} — {}", zh ? "无法预览" : "cannot preview", reason, path);
}

void files_before(App& app, const protocol::HostEvent& event) {
  if (const auto* e = std::get_if<protocol::ev::Error>(&event)) {
    if (e->context == "session/attachment" || e->context == "session/fork") app.pending_attachment_loads.clear();
  } else if (std::holds_alternative<protocol::ev::Disconnected>(event)) {
    app.pending_attachment_loads.clear();
  } else if (const auto* opened = std::get_if<protocol::ev::TerminalOpened>(&event)) {
    // The terminal's size follows the window from the next tick on.
    app.terminal_id = opened->id;
    app.terminal_size_sent = false;
  } else if (std::holds_alternative<protocol::ev::TerminalClosed>(event)) {
    app.terminal_id.reset();
    app.terminal_size_sent = false;
  }
}

bool files_consume(App& app, protocol::HostEvent& event) {
  if (auto* loaded = std::get_if<protocol::ev::AttachmentLoaded>(&event)) {
    attachment_loaded(app, *loaded);
    return true;
  }
  if (const auto* bytes = std::get_if<protocol::ev::FileBytesLoaded>(&event)) {
    file_bytes_loaded(app, *bytes);
    return true;
  }
  if (const auto* page = std::get_if<protocol::ev::FilePageLoaded>(&event)) {
    file_page_loaded(app, *page);
    return true;
  }
  if (const auto* listing = std::get_if<protocol::ev::ExplorerDirectoryLoaded>(&event)) {
    explorer_listing_loaded(app, *listing);
    return true;
  }
  if (const auto* caps = std::get_if<protocol::ev::DesktopCapabilitiesLoaded>(&event)) {
    app.desktop_capabilities = *caps;
    app.local_files = caps->is_local ? 1 : 2;
    return true;
  }
  if (const auto* opened = std::get_if<protocol::ev::PathOpened>(&event)) {
    const auto word = ui::ui_text(app.ui_language, opened->reveal ? ui::UiTextKey::T953 : ui::UiTextKey::T791);
    app.open_path_result = fmt::format("{} {}", word, opened->path);
    app.session_model.status_line = *app.open_path_result;
    return true;
  }
  const auto* e = std::get_if<protocol::ev::Error>(&event);
  if (!e) return false;
  if (e->context == "session/openWorkspacePath") {
    app.open_path_result = fmt::format("{}: {}", ui::ui_text(app.ui_language, ui::UiTextKey::T779), e->message);
    app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
    return true;
  }
  if (e->context == "workspaceFiles/list" && app.explorer_last_request) {
    // The awaited listing failed: the explorer shows why.
    const std::string path = std::move(*app.explorer_last_request);
    app.explorer_last_request.reset();
    if (app.explorer_scope) {
      app.explorer_listings.erase(path);
      app.explorer_error = e->message;  // the awaited path is the one the explorer was loading
    }
    app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
    return true;
  }
  if ((e->context == "GET /api/file" || e->context == "workspaceFiles/read") && app.file_preview &&
      app.file_preview->loading && (app.file_preview->kind == 3 || app.file_preview->kind == 4 ||
                                    app.file_preview->kind == 0 || app.file_preview->kind == 1)) {
    auto& p = *app.file_preview;
    const std::string text = preview_error_text(app.ui_language, e->message, p.path);
    p.loading = false;
    p.error = text;
    app.session_model.status_line = text;
    return true;
  }
  return false;
}

std::optional<FileReadError> file_read_error_capture(const protocol::HostEvent&) { return std::nullopt; }
void file_read_error_after(App&, const FileReadError&) {}

}  // namespace veknative::app::replies
