// The transcript's items: paging, approvals and questions, hovering, expanding, copying and
// jumping to the latest.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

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
