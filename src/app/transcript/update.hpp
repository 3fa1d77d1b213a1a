// Handlers of the transcript's expandable rows on the transcript record: agents, tool steps and
// tool groups opened and closed, the todo list, and the item under the pointer.
#pragma once

#include <string_view>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/transcript/messages.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/transcript/state.hpp"

#define VEK_TRANSCRIPT_HANDLERS(X) \
  X(AgentExpandToggle, agent_expand_toggle) \
  X(ToolStepExpandToggle, tool_step_expand_toggle) \
  X(ToolGroupExpandSet, tool_group_expand_set) \
  X(TranscriptItemHover, transcript_item_hover) \
  X(TranscriptItemUnhover, transcript_item_unhover) \
  X(TodosToggle, todos_toggle) \
  X(ReasoningVisibilityToggled, reasoning_visibility_toggled) \
  X(ReasoningShownSet, reasoning_shown_set) \
  X(TranscriptScrollTo, transcript_scroll_to) \
  X(TranscriptContextSet, transcript_context_set) \
  X(TranscriptFollowStore, follow_store) \
  X(TranscriptEndShow, end_show) \
  X(ItemNoticeShow, item_notice_show) \
  X(TranscriptFormCover, form_cover)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::transcript {

using toolkit::Task;

#define VEK_DECLARE_TRANSCRIPT_HANDLER(Kind, fn) Task fn(TranscriptSlice& state, Context& context, Message& message);
VEK_TRANSCRIPT_HANDLERS(VEK_DECLARE_TRANSCRIPT_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_HANDLER

// Brings the parsed markdown of the open session's replies up to date: new and changed replies
// are parsed, replies that are gone dropped; everything goes when no session is open.
void refresh_markdown(TranscriptSlice& transcript, const model::SessionModel& session_model);

// The open session's view starts afresh: its replies parsed (those of a session open already, or
// kept from an earlier visit, stay parsed), the first page of items shown and its end followed.
void show_session_afresh(TranscriptSlice& transcript, const model::SessionModel& session_model, UiPrefs& prefs);

// Whether the live reply shows its reasoning while its toggle is not pressed: when replies show
// theirs, or unless tool steps never collapse.
bool live_reasoning_by_default(const TranscriptSlice& transcript, std::string_view tool_step_collapse);

// Follows the live reply of the open session for its reasoning toggle: held by the attempt while
// it streams; when the attempt ends and its finished reply stands in its place, that reply keeps
// what the live one showed (the toggle's choice, else the reasoning shown as the live reply shows
// it while its turn is open).
void follow_live_reasoning(TranscriptSlice& transcript, const model::SessionModel& session_model,
                           std::string_view tool_step_collapse);

}  // namespace veknative::app::transcript
