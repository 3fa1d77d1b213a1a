// The App's own chains that features ask for by message: each works on the records of several
// features or on the session model, whose one writer is the App. A feature posts the message
// (effect::Post) and the App handles it after the poster, in order.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_REQUEST_HANDLERS(X)                          \
  X(SessionShow, session_show)                           \
  X(FoundSessionShow, found_session_show)                \
  X(NewSessionFormShow, new_session_form_show)           \
  X(NewSessionFormClose, new_session_form_close)         \
  X(ProjectAdd, project_add)                             \
  X(RenameDialogShow, rename_dialog_show)                \
  X(SessionForkRequest, session_fork_request)            \
  X(SessionSearchResultsClear, session_search_results_clear) \
  X(ComposerDraftFollow, composer_draft_follow)          \
  X(AppsPageCover, apps_page_cover)                      \
  X(AppsPageLoad, apps_page_load)                        \
  X(ModelFormShow, model_form_show)                      \
  X(DefaultPermissionSave, default_permission_save)      \
  X(PreferencesSave, preferences_save)                   \
  X(KeepAwakeApply, keep_awake_apply)                    \
  X(GradientsApply, gradients_apply)                     \
  X(PluginErrorsClear, plugin_errors_clear)              \
  X(PluginBundleErrorClear, plugin_bundle_error_clear)   \
  X(PluginBundleShow, plugin_bundle_show)                \
  X(TrajectoryViewLeave, trajectory_view_leave)          \
  X(DisplayPowerSwitch, display_power_switch)            \
  X(KeepAwakeRelease, keep_awake_release)                \
  X(PreviewTick, preview_tick)                           \
  X(PreviewAutoConfigResult, preview_autoconfig_result)  \
  X(HostSwitch, host_switch)                             \
  X(ModelSelectionHold, model_selection_hold)            \
  X(ModelSelectionRelease, model_selection_release)      \
  X(CardAnswerBegin, card_answer_begin)                  \
  X(TranscriptSelectionCopy, transcript_selection_copy)  \
  X(TopmostOverlayClose, topmost_overlay_close)         \
  X(WindowNoticeClear, window_notice_clear)              \
  X(WindowHandleRequest, window_handle_request)          \
  X(WindowHandleKeep, window_handle_keep)
