// What the Escape key closes: the first open overlay of a fixed priority list, topmost first. The
// overlay slot's kinds keep their places in the list: the slot holds one of them at most.
#include "app/window/escape_order.hpp"

#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/models/state.hpp"
#include "app/pictures/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/files/messages.hpp"
#include "app/git/update.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/relay/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/terminal/messages.hpp"
#include "app/update/messages.hpp"
#include "app/window/messages.hpp"

namespace veknative::app::window {

namespace {

// Closes through the overlay's own close message; while that message has no handler yet, the
// overlay is closed here directly so that Escape never leaves it standing.
template <class Fallback>
std::optional<Message> close_with(Message message, Fallback fallback) {
  if (is_unbuilt_kind(message.kind())) {
    fallback();
    return std::nullopt;
  }
  return message;
}

}  // namespace

std::optional<Message> close_topmost_overlay(EscapeRecords records) {
  using namespace overlay;
  // Plain references rather than a structured binding: the closing lambdas capture them, which
  // clang 14 refuses for bindings.
  OverlaySlot& overlay = records.overlay;
  AppsSlice& apps = records.apps;
  ComposerSlice& composer = records.composer;
  FilesSlice& files = records.files;
  GitSlice& git = records.git;
  ModelsSlice& models = records.models;
  PicturesSlice& pictures = records.pictures;
  SessionsSlice& sessions = records.sessions;
  SettingsSlice& settings = records.settings;
  if (overlay_is<UpdateDialog>(overlay)) return close_with(msg::UpdateOverlayClose(), [&] { overlay.reset(); });
  if (overlay_is<WorkspaceDeleteConfirm>(overlay)) return msg::WorkspaceDeleteCancel();
  if (composer.queue_editor) return close_with(msg::QueueEditClose(), [&] { composer.queue_editor.reset(); });
  if (files.code_view) return close_with(msg::ReaderClose(), [&] { files.code_view.reset(); });
  if (files.code_reader) return msg::CodeReaderClose();
  if (pictures.picture_viewer_open) {
    // A previewed file only hides; a picture of the composer or of a message is closed.
    if (!pictures.viewer_composer_image && !pictures.viewer_linked) return msg::PictureViewerHide();
    return msg::PictureViewerClose();
  }
  if (overlay_is<FileMenu>(overlay)) return close_with(msg::FileMenuClose(), [&] { overlay.reset(); });
  if (close_overlay<LinkPrompt>(overlay)) return std::nullopt;
  if (overlay_is<RelayPanel>(overlay)) return close_with(msg::RelayPanelClose(), [&] { overlay.reset(); });
  if (close_overlay<AppsLauncher>(overlay)) return std::nullopt;
  if (overlay_is<TitleMenu>(overlay)) return msg::MenuClose();
  if (git.git_failure_dialog) {
    git.git_failure_dialog.reset();
    return std::nullopt;
  }
  if (overlay_is<BranchPanel>(overlay)) {
    git::close_branch_panel(git, overlay);
    return std::nullopt;
  }
  if (settings.settings_dropdown) {
    settings.settings_dropdown.reset();
    return std::nullopt;
  }
  if (close_overlay<PlusMenu, PermissionPicker>(overlay)) return std::nullopt;
  if (close_overlay<ModelPicker>(overlay)) return std::nullopt;
  if (overlay_is<ReasoningPicker>(overlay)) return msg::ReasoningPickerClose();
  if (overlay_is<TasksMenu>(overlay)) return msg::TasksMenuClose();
  if (overlay_is<JobsPanel>(overlay)) return msg::JobsPanelClose();
  if (overlay_is<SubagentsPanel>(overlay)) return msg::SubagentsPanelClose();
  if (overlay_is<UsagePopover>(overlay)) return msg::UsagePopoverClose();
  if (overlay_is<SessionMenu>(overlay)) return msg::SessionMenuClose();
  if (overlay_is<WorkspaceMenu>(overlay)) return msg::WorkspaceMenuClose();
  if (overlay_is<SessionActionsMenu>(overlay)) return msg::SessionActionsMenuClose();
  if (sessions.sidebar_search_open) return msg::SidebarSearchToggle();
  if (sessions.new_session && close_overlay<FormWorkspaceMenu, FormAgentMenu>(overlay)) return std::nullopt;
  // The explorer's pending records: the name prompt, then the trash confirmation.
  if (files.tree.scope && files.tree.name_prompt) {
    files.tree.name_prompt.reset();
    return std::nullopt;
  }
  if (files.tree.scope && files.tree.pending_trash) {
    files.tree.pending_trash.reset();
    return std::nullopt;
  }
  if (files.file_preview) return close_with(msg::FilePreviewClose(), [&] { files.file_preview.reset(); });
  if (files.tree.open) return msg::FilesPaneClose();
  // The models page's wizard closes before the settings it stands in (a change on its way keeps it).
  if (open_dialog(overlay) == DialogKind::Settings && settings.settings_section == 3 && models.model_form)
    return models.model_form->busy ? std::nullopt : std::optional<Message>(msg::ModelFormClose());
  if (overlay_is<Dialog>(overlay)) return close_with(msg::SettingsClose(), [&] { overlay.reset(); });
  if (apps.apps_page != AppsPage::None) return close_with(msg::AppsClose(), [&] { apps.apps_page = AppsPage::None; });
  // A locked new-session form stays.
  if (sessions.new_session && !sessions.new_session->locked) return msg::SessionNewCancel();
  return std::nullopt;
}

toolkit::Task topmost_overlay_close(EscapeRecords& records, Context& context, Message&) {
  auto message = close_topmost_overlay(records);
  if (!message) return toolkit::Task::none();
  context.effects.post(std::move(*message));  // its feature closes it once this message is done
  return toolkit::Task::unchanged();
}

}  // namespace veknative::app::window
