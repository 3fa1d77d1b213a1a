// The App's own chains that features ask for by message: each works on the records of several
// features or on the session model, whose one writer is the App. A feature posts the message
// (effect::Post) and the App handles it after the poster, in order.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_REQUEST_HANDLERS(X)                          \
  X(AppsPageCover, apps_page_cover)                      \
  X(AppsPageLoad, apps_page_load)                        \
  X(DefaultPermissionSave, default_permission_save)      \
  X(PreferencesSave, preferences_save)                   \
  X(KeepAwakeApply, keep_awake_apply)                    \
  X(GradientsApply, gradients_apply)                     \
  X(PluginErrorsClear, plugin_errors_clear)              \
  X(PluginBundleErrorClear, plugin_bundle_error_clear)   \
  X(PluginBundleShow, plugin_bundle_show)                \
  X(TrajectoryViewLeave, trajectory_view_leave)          \
  X(CodeReaderOpen, code_reader_open)                    \
  X(PictureViewerOpen, picture_viewer_open)              \
  X(PictureViewerHide, picture_viewer_hide)              \
  X(PictureViewerClose, picture_viewer_close)            \
  X(PictureCopy, picture_copy)                           \
  X(PictureSave, picture_save)                           \
  X(PictureCopied, picture_copied)                       \
  X(PictureSaved, picture_saved)                         \
  X(FilesPaneHide, files_pane_hide)                      \
  X(FileTreeOpen, file_tree_open)                        \
  X(TerminalSizeSync, terminal_size_sync)                \
  X(DisplayPowerSwitch, display_power_switch)            \
  X(KeepAwakeRelease, keep_awake_release)                \
  X(PreviewTick, preview_tick)                           \
  X(PreviewAutoConfigResult, preview_autoconfig_result)  \
  X(HostSwitch, host_switch)                             \
  X(TopmostOverlayClose, topmost_overlay_close)         \
  X(WindowNoticeClear, window_notice_clear)              \
  X(WindowHandleRequest, window_handle_request)          \
  X(WindowHandleKeep, window_handle_keep)                \
  X(ReaderDocumentWait, reader_document_wait)            \
  X(PreviewedFileReadingKeep, previewed_file_reading_keep) \
  X(ComposerPictureShow, composer_picture_show)          \
  X(ComposerPictureClose, composer_picture_close)
