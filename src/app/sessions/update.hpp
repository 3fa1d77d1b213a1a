// Handlers of the sidebar's rows and of the session and workspace menus that need only the
// sessions record: hovers, the archived-sessions flag, the rename text, opening and closing the
// menus, pinning and restoring, the sidebar's search and sort, the workspace's rename text and the
// subagents panel closing. Host commands and the status line go into the sink.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/sessions/state.hpp"

#define VEK_SESSIONS_HANDLERS(X)           \
  X(SessionHover, session_hover)           \
  X(SessionHoverEnd, session_hover_end)    \
  X(RowHoverEnd, row_hover_end)            \
  X(SidebarFlagToggle, sidebar_flag_toggle) \
  X(RenameInput, rename_input)             \
  X(SessionMenuOpen, session_menu_open)    \
  X(SessionMenuClose, session_menu_close)  \
  X(WorkspaceMenuOpen, workspace_menu_open) \
  X(SessionMenuPin, session_menu_pin)      \
  X(ArchiveRestore, archive_restore)      \
  X(WorkspaceMenuClose, workspace_menu_close) \
  X(WorkspaceRenameEdited, workspace_rename_edited) \
  X(SidebarSearchToggle, sidebar_search_toggle) \
  X(SidebarSortToggle, sidebar_sort_toggle) \
  X(SubagentsPanelClose, subagents_panel_close) \
  X(SidebarWorkspaceFoldToggled, sidebar_workspace_fold_toggled)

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

}  // namespace veknative::app::sessions
