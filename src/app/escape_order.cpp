// What the Escape key closes: the first open overlay of a fixed priority list, topmost first. The
// overlay slot's kinds keep their places in the list: the slot holds one of them at most.
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/core/message_payloads.hpp"

namespace veknative::app {

namespace {

// Closes through the overlay's own close message; while that message has no handler yet, the
// overlay is closed here directly so that Escape never leaves it standing.
template <class Fallback>
Task close_with(App& app, Message message, Fallback fallback) {
  if (is_unbuilt_kind(message.kind())) {
    fallback();
    return Task::none();
  }
  return app.update(std::move(message));
}

}  // namespace

Task App::close_topmost_overlay() {
  using namespace overlay;
  if (overlay_is<UpdateDialog>(overlay)) return close_with(*this, msg::UpdateOverlayClose(), [&] { overlay.reset(); });
  if (overlay_is<WorkspaceDeleteConfirm>(overlay)) return update(msg::WorkspaceDeleteCancel());
  if (composer.queue_editor) return close_with(*this, msg::QueueEditClose(), [&] { composer.queue_editor.reset(); });
  if (files.code_view) return close_with(*this, msg::ReaderClose(), [&] { files.code_view.reset(); });
  if (files.code_reader) return update(msg::CodeReaderClose());
  if (pictures.picture_viewer_open) {
    // A previewed file only hides; a picture of the composer or of a message is closed.
    if (!pictures.viewer_composer_image && !pictures.viewer_linked) return update(msg::PictureViewerHide());
    return update(msg::PictureViewerClose());
  }
  if (overlay_is<FileMenu>(overlay)) return close_with(*this, msg::FileMenuClose(), [&] { overlay.reset(); });
  if (close_overlay<LinkPrompt>(overlay)) return Task::none();
  if (overlay_is<RelayPanel>(overlay)) return close_with(*this, msg::RelayPanelClose(), [&] { overlay.reset(); });
  if (close_overlay<AppsLauncher>(overlay)) return Task::none();
  if (overlay_is<TitleMenu>(overlay)) return update(msg::MenuClose());
  if (git.git_failure_dialog) {
    git.git_failure_dialog.reset();
    return Task::none();
  }
  if (overlay_is<BranchPanel>(overlay)) {
    close_branch_panel();
    return Task::none();
  }
  if (settings.settings_dropdown != 255) {
    settings.settings_dropdown = 255;
    return Task::none();
  }
  if (close_overlay<PlusMenu, PermissionPicker>(overlay)) return Task::none();
  if (close_overlay<ModelPicker>(overlay)) return Task::none();
  if (overlay_is<ReasoningPicker>(overlay)) return update(msg::ReasoningPickerClose());
  if (overlay_is<TasksMenu>(overlay)) return update(msg::TasksMenuClose());
  if (overlay_is<JobsPanel>(overlay)) return update(msg::JobsPanelClose());
  if (overlay_is<SubagentsPanel>(overlay)) return update(msg::SubagentsPanelClose());
  if (overlay_is<UsagePopover>(overlay)) return update(msg::UsagePopoverClose());
  if (overlay_is<SessionMenu>(overlay)) return update(msg::SessionMenuClose());
  if (overlay_is<WorkspaceMenu>(overlay)) return update(msg::WorkspaceMenuClose());
  if (overlay_is<SessionActionsMenu>(overlay)) return update(msg::SessionActionsMenuClose());
  if (sessions.sidebar_search_open) return update(msg::SidebarSearchToggle());
  if (sessions.new_session && close_overlay<FormWorkspaceMenu, FormAgentMenu>(overlay)) return Task::none();
  // The explorer's pending records: the name prompt, then the trash confirmation.
  if (files.tree.scope && files.tree.name_prompt) {
    files.tree.name_prompt.reset();
    return Task::none();
  }
  if (files.tree.scope && files.tree.pending_trash) {
    files.tree.pending_trash.reset();
    return Task::none();
  }
  if (files.file_preview) return close_with(*this, msg::FilePreviewClose(), [&] { files.file_preview.reset(); });
  if (files.tree.open) return update(msg::FilesPaneClose());
  if (overlay_is<Dialog>(overlay)) return close_with(*this, msg::SettingsClose(), [&] { overlay.reset(); });
  if (apps.apps_page != 255) return close_with(*this, msg::AppsClose(), [&] { apps.apps_page = 255; });
  // A locked new-session form stays.
  if (sessions.new_session && !sessions.new_session->locked) return update(msg::SessionNewCancel());
  return Task::none();
}

}  // namespace veknative::app
