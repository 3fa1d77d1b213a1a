// The window's links and readers and the picture viewer (the keys: window/keys.hpp; the frame,
// the layout and the header popovers: window/frame_update.hpp).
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
  VEK_WINDOW_READER_HANDLERS(X)
