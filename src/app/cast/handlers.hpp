// Casting from the window: the conversation cast, the display choice, the pending cast offer, the
// cast remote and the cast centre page's controls.
// The handlers work on the feature's record, the window's notice line (why nothing was cast) and
// the session model (the conversation is read); the cast service is the context's.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cast/state.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/cast/messages.hpp"

#define VEK_CAST_HANDLERS(X) \
  X(ConversationCast, conversation_cast) \
  X(CastPicturesOffer, cast_pictures_offer) \
  X(CastChoicePickDisplay, cast_choice_pick_display) \
  X(CastChoiceStart, cast_choice_start) \
  X(CastChoiceCancel, cast_choice_cancel) \
  X(CastPendingConfirm, cast_pending_confirm) \
  X(CastPendingDismiss, cast_pending_dismiss) \
  X(CastSecondScreenToggle, cast_second_screen_toggle) \
  X(CastRemoteAnnotate, cast_remote_annotate) \
  X(CastRemoteZoom, cast_remote_zoom) \
  X(CastRemotePan, cast_remote_pan) \
  X(CastRemoteZoomReset, cast_remote_zoom_reset) \
  X(CastRemoteInk, cast_remote_ink) \
  X(CastRemotePageStep, cast_remote_page_step) \
  X(CastRemotePage, cast_remote_page) \
  X(CastRemoteCurtain, cast_remote_curtain) \
  X(CastRemoteEnd, cast_remote_end) \
  X(CastRemoteStroke, cast_remote_stroke) \
  X(CastRemoteUndo, cast_remote_undo) \
  X(CastRemoteClear, cast_remote_clear) \
  X(CastCentreRefresh, cast_centre_refresh) \
  X(CastCentreDue, cast_centre_due) \
  X(CastSessionEnd, cast_session_end) \
  X(CastGrantRevoke, cast_grant_revoke) \
  X(CastGrantOpen, cast_grant_open) \
  X(CastAllowWhileLocked, cast_allow_while_locked) \
  X(CastSignInApprove, cast_sign_in_approve) \
  X(CastSignInRefuse, cast_sign_in_refuse) \
  X(CastStoresChanged, cast_stores_changed) \
  X(CastStoreWritten, cast_store_written) \
  X(CastStrokeWritten, cast_stroke_written) \
  X(CastGrantOpened, cast_grant_opened) \
  X(CastFilesStored, cast_files_stored) \
  X(CastSignInApproved, cast_sign_in_approved) \
  X(PicturePickerSelect, picture_picker_select) \
  X(CastPreviewedFile, cast_previewed_file) \
  X(CastFileCardRead, cast_file_card_read)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::cast_feature {

using toolkit::Task;

// What the cast handlers work on.
struct CastRoom {
  CastSlice& cast;
  std::optional<NoticeText>& notice_line;  // the window's notice
  const model::SessionModel& sessions;     // the open session's conversation
  bool centre_page_open = false;           // the apps surface shows the cast centre page
  // The file of this computer the files pane names but cannot show, which casts as a card; the
  // card is drawn in the window's appearance (1 light) and text size, and its link follows the
  // cast settings under the configuration root.
  std::optional<std::string> previewed_file{};
  std::uint8_t appearance = 0;
  std::uint16_t font_size = 14;
  std::filesystem::path config_root{};
};

#define VEK_DECLARE_CAST_HANDLER(Kind, fn) Task fn(CastRoom& room, Context& context, Message& message);
VEK_CAST_HANDLERS(VEK_DECLARE_CAST_HANDLER)
#undef VEK_DECLARE_CAST_HANDLER

}  // namespace veknative::app::cast_feature
