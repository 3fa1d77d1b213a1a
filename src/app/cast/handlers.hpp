// Casting from the window: the conversation cast, the display choice and the pending cast offer.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_CAST_HANDLERS(X)                           \
  X(ConversationCast, conversation_cast)               \
  X(CastChoicePickDisplay, cast_choice_pick_display)   \
  X(CastChoiceStart, cast_choice_start)                \
  X(CastChoiceCancel, cast_choice_cancel)              \
  X(CastPendingConfirm, cast_pending_confirm)          \
  X(CastPendingDismiss, cast_pending_dismiss)          \
  X(CastSecondScreenToggle, cast_second_screen_toggle)
