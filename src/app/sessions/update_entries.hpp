// What the window takes of the sidebar and the new-session form (core/entries.hpp): the answers to Escape, each
// with the layer it closes: (stack, layer, depth inside it, record member, function), asked
// topmost first as the window stacks those layers (core/entries.hpp).
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "ui/text_keys/window.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/views.hpp"

#define VEK_SESSIONS_ESCAPES(X) \
  X(Popover, view_delete_workspace_popover, 0, sessions, escape_workspace_delete) \
  X(Popover, view_agent_team_popover, 0, sessions, escape_tasks_menu) \
  X(Popover, view_subagents_popover, 0, sessions, escape_subagents_panel) \
  X(Popover, view_usage_popover, 0, sessions, escape_usage_popover) \
  X(Popover, view_session_menu_popover, 0, sessions, escape_session_menu) \
  X(Popover, view_workspace_menu_popover, 0, sessions, escape_workspace_menu) \
  X(Popover, view_session_actions_popover, 0, sessions, escape_session_actions_menu) \
  X(Base, session_list, 0, sessions, escape_sidebar_search) \
  X(Popover, view_projects_popover, 0, sessions, escape_form_menus) \
  X(Base, session_area, 0, sessions, escape_new_session)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_SESSIONS_MENU(X) \
  X(1, 10, 0, ui::text_key::NewSessionSessions, msg::SessionNew()) \
  X(1, 11, 1, ui::text_key::NewWorkspace, msg::WorkspaceAddPick())

// Its views in their places: (place, rank, record member, the view, its height), qualified from
// veknative::app; the popover slot's members by their numbers in the slot.
#define VEK_SESSIONS_VIEWS(X) \
  X(ViewPlace::Popover, 5, sessions, view_subagents_popover, no_height) \
  X(ViewPlace::Popover, 6, sessions, view_usage_popover, usage_popover_height) \
  X(ViewPlace::Popover, 7, sessions, view_session_menu_popover, no_height) \
  X(ViewPlace::Popover, 8, sessions, view_session_actions_popover, no_height) \
  X(ViewPlace::Popover, 9, sessions, view_delete_workspace_popover, no_height) \
  X(ViewPlace::Popover, 12, sessions, view_workspace_menu_popover, no_height)

namespace veknative::app::sessions {

inline EscapeAnswer escape_workspace_delete(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::WorkspaceDeleteConfirm>(slot, msg::WorkspaceDeleteCancel());
}
inline EscapeAnswer escape_tasks_menu(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::TasksMenu>(slot, msg::TasksMenuClose());
}
inline EscapeAnswer escape_subagents_panel(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::SubagentsPanel>(slot, msg::SubagentsPanelClose());
}
inline EscapeAnswer escape_usage_popover(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::UsagePopover>(slot, msg::UsagePopoverClose());
}
inline EscapeAnswer escape_session_menu(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::SessionMenu>(slot, msg::SessionMenuClose());
}
inline EscapeAnswer escape_workspace_menu(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::WorkspaceMenu>(slot, msg::WorkspaceMenuClose());
}
inline EscapeAnswer escape_session_actions_menu(SessionsSlice&, OverlaySlot& slot, const EscapeFacts&) {
  return overlay_answer<overlay::SessionActionsMenu>(slot, msg::SessionActionsMenuClose());
}
inline EscapeAnswer escape_sidebar_search(SessionsSlice& s, OverlaySlot&, const EscapeFacts&) {
  return s.sidebar_search_open ? EscapeAnswer::by(msg::SidebarSearchToggle()) : EscapeAnswer::not_open();
}
inline EscapeAnswer escape_form_menus(SessionsSlice& s, OverlaySlot& slot, const EscapeFacts&) {
  return EscapeAnswer::closed_if(s.new_session &&
                                 close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(slot));
}
inline EscapeAnswer escape_new_session(SessionsSlice& s, OverlaySlot&, const EscapeFacts&) {
  // A locked new-session form stays.
  if (!s.new_session || s.new_session->locked) return EscapeAnswer::not_open();
  return EscapeAnswer::by(msg::SessionNewCancel());
}

}  // namespace veknative::app::sessions

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_SESSIONS_KEYS(X) X(75, sessions, workspace_removal_enter)

namespace veknative::app::sessions {

// Enter removes the workspace its confirmation asks about.
KeyAnswer workspace_removal_enter(const SessionsSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::sessions
