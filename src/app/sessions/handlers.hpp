// Handlers of the sidebar, the new-session form, projects and the session menus that ask the App's
// session chains for work: opening sessions and the form, the composer's draft following the
// selection, adding projects, forking and renaming. They work on the sessions record and read the
// session model (the listed workspaces and presets); what the chains do they post as messages
// among their Host commands and status texts.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/sessions/state.hpp"

#define VEK_SESSIONS_OPERATION_HANDLERS(X)                       \
  X(SessionOpen, session_open)                                   \
  X(SessionNew, session_new)                                     \
  X(SessionNewInWorkspace, session_new_in_workspace)             \
  X(SessionNewCancel, session_new_cancel)                        \
  X(SessionFormWorkspaceMenuToggle, form_workspace_menu_toggle)  \
  X(SessionFormWorkspacePick, form_workspace_pick)               \
  X(SessionFormFolderPick, form_folder_pick)                     \
  X(SessionFormFolderPicked, form_folder_picked)                 \
  X(SessionFormAgentMenuToggle, form_agent_menu_toggle)          \
  X(SessionFormAgentPick, form_agent_pick)                       \
  X(SessionSearchInput, session_search_input)                    \
  X(SessionSearchOpen, session_search_open)                      \
  X(WorkspaceAddPick, workspace_add_pick)                        \
  X(WorkspaceAddPicked, workspace_add_picked)                    \
  X(WorkspaceRenameStart, workspace_rename_start)                \
  X(RenameStart, rename_start)                                   \
  X(RenameSubmit, rename_submit)                                 \
  X(SessionFork, session_fork)                                   \
  X(ArchiveOpenSession, archive_open_session)                    \
  X(SessionMenuFork, session_menu_fork)                          \
  X(SessionMenuActions, session_menu_actions)                    \
  X(SessionMenuArchive, session_menu_archive)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::sessions {

using toolkit::Task;

// What these handlers work on: the sessions record, and the session model they read.
struct SessionsRoom {
  SessionsSlice& sessions;
  const model::SessionModel& host;
};

#define VEK_DECLARE_SESSIONS_OPERATION_HANDLER(Kind, fn) \
  Task fn(SessionsRoom& room, Context& context, Message& message);
VEK_SESSIONS_OPERATION_HANDLERS(VEK_DECLARE_SESSIONS_OPERATION_HANDLER)
#undef VEK_DECLARE_SESSIONS_OPERATION_HANDLER

}  // namespace veknative::app::sessions
