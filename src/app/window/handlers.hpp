// Window, menu bar, keyboard and popovers. The links and the readers have their own lists
// (update_links.hpp, update_readers.hpp).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

// Keys, the screenshot chords and the workspace administration of the sidebar.
#define VEK_WINDOW_KEY_HANDLERS(X)                        \
  X(KeyboardEvent, keyboard_event)                        \
  X(ShortcutCaptureStart, shortcut_capture_start)         \
  X(ShortcutCaptureCancel, shortcut_capture_cancel)       \
  X(ShortcutReset, shortcut_reset)                        \
  X(WorkspaceRenameCommit, workspace_rename_commit)       \
  X(WorkspaceDeleteAsk, workspace_delete_ask)             \
  X(WorkspaceClearSessions, workspace_clear_sessions)     \
  X(UngroupedClearSessions, ungrouped_clear_sessions)     \
  X(WorkspaceDeleteConfirm, workspace_delete_confirm)     \
  X(WorkspaceDeleteCancel, workspace_delete_cancel)       \
  X(WorkspaceMoveUp, workspace_move_up)

// The window frame: menus, window operations, views, the transcript's scrolling and the panes.
#define VEK_WINDOW_FRAME_HANDLERS(X)                          \
  X(MenuToggle, menu_toggle)                                  \
  X(MenuAction, menu_action)                                  \
  X(WindowDrag, window_drag)                                  \
  X(WindowResizeDrag, window_resize_drag)                     \
  X(WindowMinimize, window_minimize)                          \
  X(WindowZoom, window_zoom)                                  \
  X(WindowMaximizedReported, window_maximized_reported)       \
  X(WindowClose, window_close)                                \
  X(AppQuit, app_quit)                                        \
  X(DisplayPowerToggle, display_power_toggle)                 \
  X(ChatViewShow, chat_view_show)                             \
  X(TrajectoryViewShow, trajectory_view_show)                 \
  X(TranscriptScrolled, transcript_scrolled)                  \
  X(TranscriptJumpToEnd, transcript_jump_to_end)              \
  X(LanguageToggle, language_toggle)                          \
  X(FileTreeToggle, file_tree_toggle)

// The session header bar's popovers and the appearance.
#define VEK_WINDOW_POPOVER_HANDLERS(X)                        \
  X(SubagentsPanelToggle, subagents_panel_toggle)             \
  X(UsagePopoverToggle, usage_popover_toggle)                 \
  X(UsagePopoverClose, usage_popover_close)                   \
  X(SessionActionsMenuToggle, session_actions_menu_toggle)    \
  X(SessionActionsMenuClose, session_actions_menu_close)      \
  X(ModalFiveOpen, modal_five_open)                           \
  X(AppearanceToggled, appearance_toggled)

#define VEK_WINDOW_HANDLERS(X)    \
  VEK_WINDOW_KEY_HANDLERS(X)      \
  VEK_WINDOW_FRAME_HANDLERS(X)    \
  VEK_WINDOW_POPOVER_HANDLERS(X)
