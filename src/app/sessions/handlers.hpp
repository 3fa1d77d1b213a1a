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
#include "app/core/ui_prefs.hpp"
#include "app/sessions/state.hpp"

#define VEK_SESSIONS_OPERATION_HANDLERS(X) \
  X(SessionOpen, session_open) \
  X(SessionNew, session_new) \
  X(SessionNewInWorkspace, session_new_in_workspace) \
  X(SessionNewCancel, session_new_cancel) \
  X(SessionFormWorkspaceMenuToggle, form_workspace_menu_toggle) \
  X(SessionFormWorkspacePick, form_workspace_pick) \
  X(SessionFormFolderPick, form_folder_pick) \
  X(SessionFormFolderPicked, form_folder_picked) \
  X(SessionFormAgentMenuToggle, form_agent_menu_toggle) \
  X(SessionFormAgentPick, form_agent_pick) \
  X(SessionSearchInput, session_search_input) \
  X(SessionSearchOpen, session_search_open) \
  X(WorkspaceAddPick, workspace_add_pick) \
  X(WorkspaceAddPicked, workspace_add_picked) \
  X(WorkspaceRenameStart, workspace_rename_start) \
  X(RenameStart, rename_start) \
  X(RenameSubmit, rename_submit) \
  X(SessionFork, session_fork) \
  X(ArchiveOpenSession, archive_open_session) \
  X(SessionMenuFork, session_menu_fork) \
  X(SessionMenuActions, session_menu_actions) \
  X(SessionMenuArchive, session_menu_archive) \
  X(RenameDialogShow, rename_dialog_show)

// The session chains that other features and the handlers above ask for by message: opening a
// session or a search result, opening and closing the new-session form, adding a project and
// clearing the search results. They select sessions in the session model and change its search
// results; what other features change on the way they post as those features' messages.
#define VEK_SESSIONS_CHAIN_HANDLERS(X) \
  X(SessionShow, session_show) \
  X(NewSessionFormShow, new_session_form_show) \
  X(FoundSessionShow, found_session_show) \
  X(NewSessionFormClose, new_session_form_close) \
  X(ProjectAdd, project_add) \
  X(SessionSearchResultsClear, session_search_results_clear) \
  X(SessionsModelFollow, sessions_model_follow)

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

// What the chains work on: the sessions record, the session model they write, the interface
// preferences (the composer's reasoning a new form stages), and whether the composer holds the
// first prompt of a session being created.
struct ChainRoom {
  SessionsSlice& sessions;
  model::SessionModel& host;
  const UiPrefs& prefs;
  bool first_prompt_held = false;
};

// The form closes with its pending first prompt (the composer's, dropped by its message) and
// project folder.
void close_new_session_form(SessionsSlice& sessions, OverlaySlot& overlay, EffectSink& effects);
// The folder becomes a project of the open form (its workspace when one is listed for it, else a
// new workspace the Host is asked for), or a workspace; a session waiting for it is created.
void add_project(ChainRoom& room, const std::string& folder, EffectSink& effects);

#define VEK_DECLARE_SESSIONS_CHAIN_HANDLER(Kind, fn) Task fn(ChainRoom& room, Context& context, Message& message);
VEK_SESSIONS_CHAIN_HANDLERS(VEK_DECLARE_SESSIONS_CHAIN_HANDLER)
#undef VEK_DECLARE_SESSIONS_CHAIN_HANDLER

#define VEK_DECLARE_SESSIONS_OPERATION_HANDLER(Kind, fn) \
  Task fn(SessionsRoom& room, Context& context, Message& message);
VEK_SESSIONS_OPERATION_HANDLERS(VEK_DECLARE_SESSIONS_OPERATION_HANDLER)
#undef VEK_DECLARE_SESSIONS_OPERATION_HANDLER

}  // namespace veknative::app::sessions
