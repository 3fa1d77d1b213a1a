// Tick-driven, service and Host-link messages (the frame of the App), and the pictures and files
// pane that the tick's media requests serve.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_FRAME_HANDLERS(X)                             \
  X(AttachmentPreviewOpen, attachment_preview_open)       \
  X(PictureShowAttachment, picture_show_attachment)       \
  X(PictureShowLinked, picture_show_linked)               \
  X(PictureShow, picture_show)                            \
  X(PictureStep, picture_step)

// Casting that reads several features' records: the viewer's pictures and the picture picker
// (cast_actions.cpp).
#define VEK_CAST_APP_HANDLERS(X)                    \
  X(PictureCastCurrent, picture_cast_current)       \
  X(PictureCastAll, picture_cast_all)               \
  X(PicturePickerToggle, picture_picker_toggle)     \
  X(PicturePickerCast, picture_picker_cast)
