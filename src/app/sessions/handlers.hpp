// Handlers of the sidebar, the new-session form, projects and the session menus that also ask for
// App operations: opening sessions and the form, the composer's draft following the selection,
// adding projects, forking and renaming. They work on the sessions record and the session model
// (the listed workspaces and presets, the search and the status line); the operations they ask
// for are placed among the core's effects and carried out in that order once they return.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/placed_operations.hpp"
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

// What these handlers work on.
struct SessionsRoom {
  SessionsSlice& sessions;
  model::SessionModel& host;
};

// The App operations of the sessions feature; `text` is the session, workspace or folder.
enum class Operation : std::uint8_t {
  OpenSession,         // the sidebar's open of session `text`, with the view resets
  OpenFoundSession,    // a search result `text` opens; the new-session form stays
  OpenNewSessionForm,  // a fresh new-session form, in workspace `text` when `flag`
  CloseNewSessionForm,  // the new-session form closes with its pending first prompt and project
  FollowSelectedDraft,  // the composer's draft becomes the selected session's
  AddProject,           // folder `text` becomes a project of the open form, or a workspace
  CloseAppsPage,        // the apps surface's page closes
  StartRename,          // the rename dialog opens on the selected session, once `text` is opened when `flag`
  Fork,                 // session `text` is forked, unless a fork is opening or the Host is not linked
  OpenThroughUpdate,    // session `text` opens as the sidebar's open message would open it
};
using PlacedOperation = PlacedOp<Operation>;
// A handler asks for one or two operations: they are kept without a heap block.
using PlacedOperations = boost::container::small_vector<PlacedOperation, 2>;

// What the sessions' handlers are given besides their room: the two facts of the core they read,
// the sink of their Host commands and status texts, the window's overlay slot and the App
// operations they ask for, placed among the effects.
struct SessionsContext {
  bool zh = false;          // the interface speaks Chinese
  toolkit::Point cursor;    // the pointer's last position, where a menu opens
  EffectSink& effects;
  OverlaySlot& overlay;
  PlacedOperations& operations;  // the App operations, placed among the effects
  void operation(Operation o, std::string text = {}, bool flag = false) {
    operations.push_back({effects.effects().size(), o, std::move(text), flag});
  }
};

#define VEK_DECLARE_SESSIONS_OPERATION_HANDLER(Kind, fn) \
  Task fn(SessionsRoom& room, SessionsContext& context, Message& message);
VEK_SESSIONS_OPERATION_HANDLERS(VEK_DECLARE_SESSIONS_OPERATION_HANDLER)
#undef VEK_DECLARE_SESSIONS_OPERATION_HANDLER

}  // namespace veknative::app::sessions
