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

#define VEK_TRANSCRIPT_ITEM_HANDLERS(X) \
  X(TranscriptLoadOlder, transcript_load_older) \
  X(TranscriptShowMore, transcript_show_more) \
  X(TranscriptLimitReset, transcript_limit_reset) \
  X(ApprovalDecide, approval_decide) \
  X(QuestionOptionToggle, question_option_toggle) \
  X(QuestionCustomText, question_custom_text) \
  X(QuestionGoTo, question_go_to) \
  X(QuestionSubmit, question_submit) \
  X(TranscriptJumpToLatest, transcript_jump_to_latest) \
  X(MessageCopy, message_copy) \
  X(TranscriptItemHovered, transcript_item_hovered) \
  X(TranscriptItemExpandToggled, transcript_item_expand_toggled) \
  X(TranscriptItemUnhovered, transcript_item_unhovered)

// The interaction cards' answers, which the session model keeps while the Host has not answered.
#define VEK_TRANSCRIPT_CARD_HANDLERS(X) X(CardAnswerBegin, card_answer_begin)

// A session opened from the sidebar: the transcript starts afresh on it.
#define VEK_TRANSCRIPT_SHOW_HANDLERS(X) X(TranscriptSessionShow, session_show)
// The transcript follows the session model: the room below.
#define VEK_TRANSCRIPT_FOLLOW_HANDLERS(X) X(TranscriptModelFollow, model_follow)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
// The other features' records a session's show frees or refreshes (their folders' state.hpp).
struct ComposerSlice;
struct FilesSlice;
struct PicturesSlice;
}  // namespace veknative::app

namespace veknative::app::transcript {

using toolkit::Task;

// What the item handlers work on.
struct ItemsRoom {
  TranscriptSlice& transcript;
  const model::SessionModel& host;  // its writer is the App: the status goes among the effects
  UiPrefs& prefs;
  bool host_open = false;  // the Host client's command queue is there and open
};

// What the card handlers work on: the session model, whose answers begun they change.
struct CardsRoom {
  model::SessionModel& host;
};

#define VEK_DECLARE_TRANSCRIPT_CARD_HANDLER(Kind, fn) Task fn(CardsRoom& room, Context& context, Message& message);
VEK_TRANSCRIPT_CARD_HANDLERS(VEK_DECLARE_TRANSCRIPT_CARD_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_CARD_HANDLER

// What the opening of a session works on: the transcript, the caches of the session left that
// the pictures and the files pane keep (reset with the transcript's, as the step resets them), the
// number of items shown, and the revision of the session model whose replies are parsed.
struct ShowRoom {
  TranscriptSlice& transcript;
  const model::SessionModel& host;
  UiPrefs& prefs;
  PicturesSlice& pictures;
  FilesSlice& files;
};

// What the transcript keeps in step with the session model works on: the transcript, the model
// (whose let-go records it frees), the caches of the session left that the pictures, the files
// pane and the composer keep, and whether the transcript is what the window shows (no trajectory
// view, apps page or terminal pane over it).
struct FollowRoom {
  TranscriptSlice& transcript;
  model::SessionModel& host;
  UiPrefs& prefs;
  PicturesSlice& pictures;
  FilesSlice& files;
  ComposerSlice& composer;
  bool shown = false;
};

#define VEK_DECLARE_TRANSCRIPT_SHOW_HANDLER(Kind, fn) Task fn(ShowRoom& room, Context& context, Message& message);
#define VEK_DECLARE_TRANSCRIPT_FOLLOW_HANDLER(Kind, fn) Task fn(FollowRoom& room, Context& context, Message& message);
VEK_TRANSCRIPT_FOLLOW_HANDLERS(VEK_DECLARE_TRANSCRIPT_FOLLOW_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_FOLLOW_HANDLER
VEK_TRANSCRIPT_SHOW_HANDLERS(VEK_DECLARE_TRANSCRIPT_SHOW_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_SHOW_HANDLER

#define VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER(Kind, fn) Task fn(ItemsRoom& room, Context& context, Message& message);
VEK_TRANSCRIPT_ITEM_HANDLERS(VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_ITEM_HANDLER

}  // namespace veknative::app::transcript
