// File, preview and attachment replies of the Host: restored composer images and the results of
// opening a path on the Host's desktop.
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
