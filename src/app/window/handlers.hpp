// Window, menu bar, links, popovers, readers and the picture viewer (the keys: window/keys.hpp).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

// Links, the session search's window focus, the composer's plus menu and its pickers.
#define VEK_WINDOW_LINK_HANDLERS(X)                     \
  X(HostReconnect, host_reconnect)                      \
  X(HostAddressEdit, host_address_edit)                 \
  X(HostAddressConnect, host_address_connect)           \
  X(LinkOpen, link_open)                                \
  X(LinkCopy, link_copy)                                \
  X(LinkOpenInBrowser, link_open_in_browser)            \
  X(LinkPromptDismiss, link_prompt_dismiss)             \
  X(PlusMenuToggle, plus_menu_toggle)                   \
  X(ModelPickerClose, model_picker_close)               \
  X(ReasoningPickerToggle, reasoning_picker_toggle)     \
  X(ReasoningPickerClose, reasoning_picker_close)       \
  X(ReasoningPick, reasoning_pick)                      \
  X(PlusMenuAttachFile, plus_menu_attach_file)          \
  X(PlusMenuCompact, plus_menu_compact)                 \
  X(PlusMenuModel, plus_menu_model)                     \
  X(PlusMenuExportLog, plus_menu_export_log)            \
  X(PermissionPickerToggle, permission_picker_toggle)   \
  X(PermissionPick, permission_pick)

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

// Readers, the picture viewer and the pointer.
#define VEK_WINDOW_READER_HANDLERS(X)                         \
  X(SidebarHoverSet, sidebar_hover_set)                       \
  X(SidebarPressSet, sidebar_press_set)                       \
  X(TranscriptScrollTo, transcript_scroll_to)                 \
  X(TranscriptContextSet, transcript_context_set)             \
  X(FilePreviewToggle, file_preview_toggle)                   \
  X(MarkdownReaderOpen, markdown_reader_open)                 \
  X(MarkdownReaderClose, markdown_reader_close)               \
  X(CodeCopy, code_copy)                                      \
  X(PointerGrab, pointer_grab)                                \
  X(PointerPressed, pointer_pressed)                          \
  X(CodeReaderOpen, code_reader_open)                         \
  X(CodeReaderClose, code_reader_close)                       \
  X(CodeReaderSourceToggle, code_reader_source_toggle)        \
  X(CodeReaderZoomStep, code_reader_zoom_step)                \
  X(CodeReaderZoomReset, code_reader_zoom_reset)              \
  X(WheelScrolled, wheel_scrolled)                            \
  X(PictureViewerOpen, picture_viewer_open)                   \
  X(PictureViewerHide, picture_viewer_hide)                   \
  X(PictureViewerClose, picture_viewer_close)                 \
  X(PictureCopy, picture_copy)                                \
  X(PictureSave, picture_save)                                \
  X(PictureCopied, picture_copied)                            \
  X(PictureSaved, picture_saved)

#define VEK_WINDOW_HANDLERS(X)    \
  VEK_WINDOW_LINK_HANDLERS(X)     \
  VEK_WINDOW_FRAME_HANDLERS(X)    \
  VEK_WINDOW_POPOVER_HANDLERS(X)  \
  VEK_WINDOW_READER_HANDLERS(X)
