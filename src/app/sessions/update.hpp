// Handlers of the sidebar's rows and of the session and workspace menus that need only the
// sessions record: hovers, the archived-sessions flag, the rename text, opening and closing the
// menus, pinning and restoring, the sidebar's search and sort, the workspace's rename text and the
// subagents panel closing. Host commands and the status line go into the sink.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "ui/language.hpp"

#define VEK_SESSIONS_HANDLERS(X) \
  X(SessionHover, session_hover) \
  X(SessionHoverEnd, session_hover_end) \
  X(RowHoverEnd, row_hover_end) \
  X(SidebarFlagToggle, sidebar_flag_toggle) \
  X(RenameInput, rename_input) \
  X(SessionMenuOpen, session_menu_open) \
  X(SessionMenuClose, session_menu_close) \
  X(WorkspaceMenuOpen, workspace_menu_open) \
  X(SessionMenuPin, session_menu_pin) \
  X(ArchiveRestore, archive_restore) \
  X(WorkspaceMenuClose, workspace_menu_close) \
  X(WorkspaceRenameEdited, workspace_rename_edited) \
  X(SidebarSearchToggle, sidebar_search_toggle) \
  X(SidebarSortToggle, sidebar_sort_toggle) \
  X(SubagentsPanelClose, subagents_panel_close) \
  X(SidebarWorkspaceFoldToggled, sidebar_workspace_fold_toggled) \
  X(SessionFormModelStage, form_model_stage) \
  X(SessionFormReasoningPreset, form_reasoning_preset) \
  X(SidebarHoverSet, sidebar_hover_set) \
  X(SessionFormReasoningStage, form_reasoning_stage) \
  X(SessionFormPermissionSet, form_permission_set) \
  X(ProjectionsForget, projections_forget) \
  X(ProjectionsRequest, projections_request) \
  X(SessionFormCreating, form_creating) \
  X(WorkspaceRenameForget, workspace_rename_forget) \
  X(SidebarScrolled, sidebar_scrolled)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::sessions {

using toolkit::Task;

#define VEK_DECLARE_SESSIONS_HANDLER(Kind, fn) Task fn(SessionsSlice& state, Context& context, Message& message);
VEK_SESSIONS_HANDLERS(VEK_DECLARE_SESSIONS_HANDLER)
#undef VEK_DECLARE_SESSIONS_HANDLER

// The folder that folder-bound features work in: the selected session's, else the folder or
// workspace of the open new-session form.
std::optional<std::string> working_folder(const SessionsSlice& sessions, const model::SessionModel& m);

// ---- the new-session form, projects and the search (actions.cpp) ----
// The id of the listed workspace whose folder is `folder` (trailing separators and the folder's
// canonical form are taken into account), or none.
std::optional<std::string> find_workspace_for_path(const model::SessionModel& m, std::string_view folder);
// The workspace a new session goes into: the selected session's, else the hovered one, else the
// first listed.
std::optional<std::string> workspace_for_new_session(const SessionsSlice& sessions, const model::SessionModel& m);
// Keeps an open form's workspace and agent preset among those listed.
void sync_new_session_draft(SessionsSlice& sessions, const model::SessionModel& m);
// A fresh form: in `workspace_id` when it is listed, with the default preset and the composer's
// reasoning staged.
NewSessionForm new_session_form(const SessionsSlice& sessions, const model::SessionModel& m,
                                const std::optional<std::string>& workspace_id,
                                const std::optional<std::string>& composer_reasoning);
// Creates a session in the workspace, or the default workspace first when none is given.
void create_session_in(SessionsSlice& sessions, const model::SessionModel& m, ui::UiLanguage language,
                       std::optional<std::string> workspace_id, EffectSink& effects);
// The sidebar's search text: an empty one clears the results; two characters or more are searched
// once each.
void search_sessions(SessionsSlice& sessions, const std::string& text, EffectSink& effects);
// "opening {title}…" while a session loads (a session without a title of its own by its id); the
// fold's "session opened" for one the model opened at once from what it kept of it.
NoticeText opening_status(const model::SessionModel& m, std::string_view session_id);

}  // namespace veknative::app::sessions
