// The composer, attachments, the prompt queue, approvals, questions, transcript item actions and
// the composer's model picker.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_COMPOSER_HANDLERS(X)                              \
  X(ComposerEdit, composer_edit)                              \
  X(ComposerSend, composer_send)                              \
  X(ComposerSendAlternate, composer_send_alternate)           \
  X(LinkErrorDismiss, link_error_dismiss)                     \
  X(TurnStop, turn_stop)                                      \
  X(QueuePanelExpandToggle, queue_panel_expand_toggle)        \
  X(QueueEditOpen, queue_edit_open)                           \
  X(QueueEditorEdit, queue_editor_edit)                       \
  X(QueueEditSave, queue_edit_save)                           \
  X(QueueEditClose, queue_edit_close)                         \
  X(QueueItemRemove, queue_item_remove)                       \
  X(QueueItemSteer, queue_item_steer)                         \
  X(QueueDragStart, queue_drag_start)                         \
  X(QueueDragOver, queue_drag_over)                           \
  X(QueueDragDrop, queue_drag_drop)                           \
  X(QueueDragCancel, queue_drag_cancel)                       \
  X(QueueRestoreAccept, queue_restore_accept)                 \
  X(QueueRestoreDecline, queue_restore_decline)               \
  X(TranscriptLoadOlder, transcript_load_older)               \
  X(TranscriptShowMore, transcript_show_more)                 \
  X(TranscriptLimitReset, transcript_limit_reset)             \
  X(ApprovalDecide, approval_decide)                          \
  X(QuestionOptionToggle, question_option_toggle)             \
  X(QuestionCustomText, question_custom_text)                 \
  X(QuestionGoTo, question_go_to)                             \
  X(QuestionSubmit, question_submit)                          \
  X(ScreenshotArea, screenshot_area)                          \
  X(ScreenshotStart, screenshot_start)                        \
  X(ScreenshotResult, screenshot_result)                      \
  X(ClipboardImagePaste, clipboard_image_paste)               \
  X(ClipboardImageRead, clipboard_image_read)                 \
  X(FileDropped, file_dropped)                                \
  X(FileHovered, file_hovered)                                \
  X(FileHoverLeft, file_hover_left)                           \
  X(WindowOpened, window_opened)                              \
  X(WindowRescaled, window_rescaled)                          \
  X(AttachFilePick, attach_file_pick)                         \
  X(AttachFilesPick, attach_files_pick)                       \
  X(AttachPicked, attach_picked)                              \
  X(AttachPickedMany, attach_picked_many)                     \
  X(AttachPreviewedFile, attach_previewed_file)               \
  X(ComposerFileView, composer_file_view)                     \
  X(ComposerFileRemove, composer_file_remove)                 \
  X(ComposerImageRemove, composer_image_remove)               \
  X(TranscriptJumpToLatest, transcript_jump_to_latest)        \
  X(MessageCopy, message_copy)                                \
  X(TranscriptItemHovered, transcript_item_hovered)           \
  X(TranscriptItemExpandToggled, transcript_item_expand_toggled) \
  X(TranscriptItemUnhovered, transcript_item_unhovered)     \
  X(ModelPickerOpen, model_picker_open)                       \
  X(ModelFormOpen, model_form_open)                           \
  X(ModelSelect, model_select)
