// The composer's handlers: the editor and the send, the prompt queue, attachments, drops, the
// clipboard paste, screenshots, the draft that follows the selection, forks and rewinds. Each entry X(Kind, function)
// registers `composer::function` as the handler of `kind::Kind`; it is given the composer's room (room.hpp), which the
// App fills and whose effects it carries out (feature_runners.cpp).
#pragma once

#include "app/core/message.hpp"
#include "app/composer/messages.hpp"
#include "toolkit/runtime/task.hpp"

#define VEK_COMPOSER_HANDLERS(X) \
  X(ComposerEdit, composer_edit) \
  X(ComposerSend, composer_send) \
  X(ComposerSendAlternate, composer_send_alternate) \
  X(PromptEncoded, prompt_encoded) \
  X(LinkErrorDismiss, link_error_dismiss) \
  X(TurnStop, turn_stop) \
  X(QueuePanelExpandToggle, queue_panel_expand_toggle) \
  X(QueueEditOpen, queue_edit_open) \
  X(QueueEditorEdit, queue_editor_edit) \
  X(QueueEditSave, queue_edit_save) \
  X(QueueEditClose, queue_edit_close) \
  X(QueueItemRemove, queue_item_remove) \
  X(QueueItemSteer, queue_item_steer) \
  X(QueueDragStart, queue_drag_start) \
  X(QueueDragOver, queue_drag_over) \
  X(QueueDragDrop, queue_drag_drop) \
  X(QueueDragCancel, queue_drag_cancel) \
  X(QueueRestoreAccept, queue_restore_accept) \
  X(QueueRestoreDecline, queue_restore_decline) \
  X(QueueRestoreLater, queue_restore_later) \
  X(QueueRestoreTake, queue_restore_take) \
  X(PromptQueueWritten, prompt_queue_written) \
  X(ScreenshotArea, screenshot_area) \
  X(ScreenshotStart, screenshot_start) \
  X(ScreenshotResult, screenshot_result) \
  X(ClipboardImagePaste, clipboard_image_paste) \
  X(ClipboardImageRead, clipboard_image_read) \
  X(FileDropped, file_dropped) \
  X(FileHovered, file_hovered) \
  X(FileHoverLeft, file_hover_left) \
  X(WindowOpened, window_opened) \
  X(WindowRescaled, window_rescaled) \
  X(AttachFilePick, attach_file_pick) \
  X(AttachFilesPick, attach_files_pick) \
  X(AttachPicked, attach_picked) \
  X(AttachPickedMany, attach_picked_many) \
  X(AttachPreviewedFile, attach_previewed_file) \
  X(ComposerFileView, composer_file_view) \
  X(ComposerFileRemove, composer_file_remove) \
  X(ComposerImageRemove, composer_image_remove) \
  X(ComposerDraftFollow, composer_draft_follow) \
  X(ComposerModelFollow, composer_model_follow) \
  X(SessionForkRequest, session_fork_request) \
  X(RewindBeforeMessage, rewind_before_message) \
  X(RewindAndEditMessage, rewind_and_edit_message) \
  X(FirstPromptDrop, first_prompt_drop) \
  X(ComposerFormDraft, composer_form_draft) \
  X(QuestionsNoLongerOpen, questions_no_longer_open)

namespace veknative::app {
struct ComposerRoom;
}

namespace veknative::app::composer {

#define VEK_DECLARE_COMPOSER_HANDLER(Kind, fn) toolkit::Task fn(ComposerRoom& room, Message& message);
VEK_COMPOSER_HANDLERS(VEK_DECLARE_COMPOSER_HANDLER)
#undef VEK_DECLARE_COMPOSER_HANDLER

}  // namespace veknative::app::composer
