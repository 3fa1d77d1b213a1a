// Tick-driven, service and Host-link messages (the frame of the App), and the files pane and reply
// exports that the tick's media requests serve.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_FRAME_HANDLERS(X)                             \
  X(FilesPaneOpen, files_pane_open)                       \
  X(FilesPaneClose, files_pane_close)                     \
  X(FilesPaneToggle, files_pane_toggle)                   \
  X(FilePreviewOpenLink, pane_open_link_frame)            \
  X(TreePreviewClose, pane_close_frame)                   \
  X(FilePreviewOpen, file_preview_open)                   \
  X(ReaderOpen, reader_open)                              \
  X(DesktopCapabilitiesLoaded, desktop_capabilities_loaded) \
  X(PluginSettingsOpen, plugin_settings_open)             \
  X(RewindBeforeMessage, rewind_before_message)           \
  X(RewindAndEditMessage, rewind_and_edit_message)        \
  X(ReplyExportMarkdown, reply_export_markdown)           \
  X(ReplyExportPng, reply_export_png)                     \
  X(ReplyExportHtml, reply_export_html)                   \
  X(ReplyExportTargetChosen, reply_export_target_chosen)  \
  X(ExportedFileReveal, exported_file_reveal)

// Casting that reads several features' records: the service mode with the LAN gateway and the
// previewed file's card (cast_actions.cpp).
#define VEK_CAST_APP_HANDLERS(X)                    \
  X(CastServiceModeSet, cast_service_mode_set)      \
  X(CastPreviewedFile, cast_previewed_file)         \
  X(CastFileCardRead, cast_file_card_read)
