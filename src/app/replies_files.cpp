// File, preview and attachment replies of the Host: restored composer images and the results of
// opening a path on the Host's desktop.
#include <algorithm>

#include <fmt/format.h>

#include "app/composer_actions.hpp"
#include "app/replies.hpp"
#include "ui/texts.hpp"

namespace veknative::app::replies {

void files_before(App& app, const protocol::HostEvent& event) {
  if (const auto* e = std::get_if<protocol::ev::Error>(&event)) {
    if (e->context == "session/attachment" || e->context == "session/fork") app.pending_attachment_loads.clear();
  } else if (std::holds_alternative<protocol::ev::Disconnected>(event)) {
    app.pending_attachment_loads.clear();
  }
}

namespace {

// Folders first, then by name compared in lower case byte by byte (a prefix comes first).
std::vector<model::ExplorerRow> sorted_rows(const std::vector<vek::wire::WorkspaceDirectoryEntry>& entries) {
  auto lower = [](std::string s) {
    for (auto& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::vector<std::pair<std::string, model::ExplorerRow>> keyed;
  for (const auto& e : entries) {
    model::ExplorerRow row;
    row.name = e.name;
    row.is_directory = e.kind == "directory";
    if (e.size && *e.size >= 0) row.size = static_cast<std::uint64_t>(*e.size);
    keyed.emplace_back(lower(e.name), std::move(row));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.is_directory != b.second.is_directory) return a.second.is_directory;
    return a.first < b.first;
  });
  std::vector<model::ExplorerRow> rows;
  for (auto& [key, row] : keyed) rows.push_back(std::move(row));
  return rows;
}

}  // namespace

bool files_consume(App& app, protocol::HostEvent& event) {
  if (auto* listing = std::get_if<protocol::ev::ExplorerDirectoryLoaded>(&event)) {
    const bool awaited = app.explorer_last_request == listing->path;
    if (app.explorer_scope) {
      app.explorer_listings[listing->path] = sorted_rows(listing->entries);
      if (awaited) app.explorer_error.reset();
    }
    if (awaited) app.explorer_last_request.reset();
    return true;
  }
  if (const auto* e = std::get_if<protocol::ev::Error>(&event);
      e && e->context == "workspaceFiles/list" && app.explorer_last_request) {
    app.explorer_last_request.reset();
    if (app.explorer_scope) app.explorer_error = e->message;
    app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
    return true;
  }
  if (auto* loaded = std::get_if<protocol::ev::AttachmentLoaded>(&event)) {
    auto it = app.pending_attachment_loads.find(loaded->attachment_id);
    if (it != app.pending_attachment_loads.end()) {
      PendingAttachmentLoad load = std::move(it->second);
      app.pending_attachment_loads.erase(it);
      if (app.composer_owner == load.session_id)
        attach_restored_image(app, load.attachment.name, loaded->media_type,
                              std::make_shared<const std::string>(std::move(loaded->bytes)));
    }
    return true;
  }
  if (const auto* opened = std::get_if<protocol::ev::PathOpened>(&event)) {
    const auto word = ui::ui_text(app.ui_language, opened->reveal ? ui::UiTextKey::T953 : ui::UiTextKey::T791);
    app.open_path_result = fmt::format("{} {}", word, opened->path);
    app.session_model.status_line = *app.open_path_result;
    return true;
  }
  if (const auto* e = std::get_if<protocol::ev::Error>(&event); e && e->context == "session/openWorkspacePath") {
    app.open_path_result = fmt::format("{}: {}", ui::ui_text(app.ui_language, ui::UiTextKey::T779), e->message);
    app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
    return true;
  }
  if (auto* caps = std::get_if<protocol::ev::DesktopCapabilitiesLoaded>(&event)) {
    app.desktop_capabilities = std::move(*caps);
    return true;
  }
  return false;
}

std::optional<FileReadError> file_read_error_capture(const protocol::HostEvent&) { return std::nullopt; }
void file_read_error_after(App&, const FileReadError&) {}

}  // namespace veknative::app::replies
