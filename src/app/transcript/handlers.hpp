// The transcript's items: paging, approvals and questions, hovering, expanding, copying and
// jumping to the latest. The handlers work on the transcript's record, the session model (the
// pending requests, the answers begun and the status line) and the interface preferences (the
// number of items shown); the runner tells them whether the Host can take commands.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/transcript/state.hpp"

#define VEK_TRANSCRIPT_ITEM_HANDLERS(X)                          \
  X(TranscriptLoadOlder, transcript_load_older)                  \
  X(TranscriptShowMore, transcript_show_more)                    \
  X(TranscriptLimitReset, transcript_limit_reset)                \
  X(ApprovalDecide, approval_decide)                             \
  X(QuestionOptionToggle, question_option_toggle)                \
  X(QuestionCustomText, question_custom_text)                    \
  X(QuestionGoTo, question_go_to)                                \
  X(QuestionSubmit, question_submit)                             \
  X(TranscriptJumpToLatest, transcript_jump_to_latest)           \
  X(MessageCopy, message_copy)                                   \
  X(TranscriptItemHovered, transcript_item_hovered)              \
  X(TranscriptItemExpandToggled, transcript_item_expand_toggled) \
  X(TranscriptItemUnhovered, transcript_item_unhovered)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::transcript {

using toolkit::Task;

// What the item handlers work on.
struct ItemsRoom {
  TranscriptSlice& transcript;
  const model::SessionModel& host;  // its writer is the App: the status goes among the effects
  UiPrefs& prefs;
  bool host_open = false;  // the Host client's command queue is there and open
};

#define VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER(Kind, fn) Task fn(ItemsRoom& room, Context& context, Message& message);
VEK_TRANSCRIPT_ITEM_HANDLERS(VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER

}  // namespace veknative::app::transcript
