// File, preview and attachment replies of the Host: restored composer images and the results of
// opening a path on the Host's desktop.
#include <fmt/format.h>

#include "app/composer_actions.hpp"
#include "app/replies.hpp"

namespace veknative::app::replies {

void files_before(App& app, const protocol::HostEvent& event) {
  if (const auto* e = std::get_if<protocol::ev::Error>(&event)) {
    if (e->context == "session/attachment" || e->context == "session/fork") app.pending_attachment_loads.clear();
  } else if (std::holds_alternative<protocol::ev::Disconnected>(event)) {
    app.pending_attachment_loads.clear();
  }
}

bool files_consume(App& app, protocol::HostEvent& event) {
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
    app.session_model.status_line = fmt::format("{} {}", opened->reveal ? "revealed" : "opened", opened->path);
    return true;
  }
  if (const auto* e = std::get_if<protocol::ev::Error>(&event); e && e->context == "session/openWorkspacePath") {
    app.session_model.status_line = fmt::format("{}: {}", e->context, e->message);
    return true;
  }
  return false;
}

std::optional<FileReadError> file_read_error_capture(const protocol::HostEvent&) { return std::nullopt; }
void file_read_error_after(App&, const FileReadError&) {}

}  // namespace veknative::app::replies
