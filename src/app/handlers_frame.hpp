// Tick-driven, service and Host-link messages (the frame of the App), and the pictures and files
// pane that the tick's media requests serve.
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
  X(AttachmentPreviewOpen, attachment_preview_open)       \
  X(PictureShowAttachment, picture_show_attachment)       \
  X(PictureShowLinked, picture_show_linked)               \
  X(PictureShow, picture_show)                            \
  X(PictureStep, picture_step)

// Casting that reads several features' records: the service mode with the LAN gateway, the
// viewer's pictures, the picture picker and the previewed file's card (cast_actions.cpp).
#define VEK_CAST_APP_HANDLERS(X)                    \
  X(CastServiceModeSet, cast_service_mode_set)      \
  X(PictureCastCurrent, picture_cast_current)       \
  X(PictureCastAll, picture_cast_all)               \
  X(PicturePickerToggle, picture_picker_toggle)     \
  X(PicturePickerCast, picture_picker_cast)         \
  X(CastPreviewedFile, cast_previewed_file)         \
  X(CastFileCardRead, cast_file_card_read)
