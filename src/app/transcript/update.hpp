// Handlers of the transcript's expandable rows on the transcript record: agents, tool steps and
// tool groups opened and closed, the todo list, and the item under the pointer.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/transcript/state.hpp"

#define VEK_TRANSCRIPT_HANDLERS(X)                \
  X(AgentExpandToggle, agent_expand_toggle)       \
  X(ToolStepExpandToggle, tool_step_expand_toggle) \
  X(ToolGroupExpandSet, tool_group_expand_set)   \
  X(TranscriptItemHover, transcript_item_hover)   \
  X(TranscriptItemUnhover, transcript_item_unhover) \
  X(TodosToggle, todos_toggle)                    \
  X(ReasoningVisibilityToggled, reasoning_visibility_toggled)

namespace veknative::app::transcript {

using toolkit::Task;

#define VEK_DECLARE_TRANSCRIPT_HANDLER(Kind, fn) Task fn(TranscriptSlice& state, Context& context, Message& message);
VEK_TRANSCRIPT_HANDLERS(VEK_DECLARE_TRANSCRIPT_HANDLER)
#undef VEK_DECLARE_TRANSCRIPT_HANDLER

}  // namespace veknative::app::transcript
