// Handlers of the picture viewer and the session's pictures. Those of the viewer's own state take
// the feature's record; those that open or cast one of the session's pictures take the pictures
// room: the record with the picture picker's ticks it sets and the facts of other features it
// reads. What the files pane and casting must do goes out as their messages.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/pictures.hpp"
#include "app/pictures/state.hpp"

#define VEK_PICTURES_HANDLERS(X) \
  X(PictureViewerHide, picture_viewer_hide) \
  X(PictureViewerClose, picture_viewer_close) \
  X(PictureCopied, picture_copied) \
  X(PictureSaved, picture_saved) \
  X(PictureSaveChosen, picture_save_chosen) \
  X(ComposerPictureShow, composer_picture_show) \
  X(ComposerPictureClose, composer_picture_close)

#define VEK_PICTURES_ROOM_HANDLERS(X) \
  X(PictureViewerOpen, picture_viewer_open) \
  X(PictureCopy, picture_copy) \
  X(PictureSave, picture_save) \
  X(PictureShowAttachment, picture_show_attachment) \
  X(PictureShowLinked, picture_show_linked) \
  X(PictureShow, picture_show) \
  X(PictureStep, picture_step) \
  X(AttachmentPreviewOpen, attachment_preview_open) \
  X(PictureCastCurrent, picture_cast_current) \
  X(PictureCastAll, picture_cast_all) \
  X(PicturePickerToggle, picture_picker_toggle) \
  X(PicturePickerCast, picture_picker_cast)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::pictures_feature {

using toolkit::Task;

// What the handlers that open or cast the session's pictures work on.
struct PicturesRoom {
  PicturesSlice& pictures;
  std::optional<std::vector<bool>>& picker;  // casting's picture picker: one tick per picture
  const model::SessionModel& sessions;       // the open session's items
  const ParsedReplies& replies;              // its parsed replies, whose links are pictures too
  const std::optional<Picture>& pane_image;  // what the files pane shows
  const std::optional<std::string>& pane_image_key;
  std::shared_ptr<const std::string> staged;  // the composer's picture the viewer shows, if any
};

#define VEK_DECLARE_PICTURES_HANDLER(Kind, fn) Task fn(PicturesSlice& pictures, Context& context, Message& message);
VEK_PICTURES_HANDLERS(VEK_DECLARE_PICTURES_HANDLER)
#undef VEK_DECLARE_PICTURES_HANDLER

#define VEK_DECLARE_PICTURES_ROOM_HANDLER(Kind, fn) Task fn(PicturesRoom& room, Context& context, Message& message);
VEK_PICTURES_ROOM_HANDLERS(VEK_DECLARE_PICTURES_ROOM_HANDLER)
#undef VEK_DECLARE_PICTURES_ROOM_HANDLER

}  // namespace veknative::app::pictures_feature
