// Handlers of the transcript's expandable rows.
#include "app/transcript/update.hpp"

#include "app/core/message_payloads.hpp"

namespace veknative::app::transcript {

namespace {

void toggle(std::set<std::string>& set, const std::string& id) {
  if (!set.erase(id)) set.insert(id);
}

}  // namespace

Task agent_expand_toggle(TranscriptSlice& t, Context&, Message& m) {
  toggle(t.expanded_agents, m.get<MessageKind::AgentExpandToggle>());
  return Task::none();
}

Task tool_step_expand_toggle(TranscriptSlice& t, Context&, Message& m) {
  toggle(t.expanded_tool_steps, m.get<MessageKind::ToolStepExpandToggle>());
  return Task::none();
}

Task tool_group_expand_set(TranscriptSlice& t, Context&, Message& m) {
  const auto& p = m.get<MessageKind::ToolGroupExpandSet>();
  t.tool_group_expanded[p.group_index] = p.expanded;
  return Task::none();
}

Task transcript_item_hover(TranscriptSlice& t, Context&, Message& m) {
  t.hovered_transcript_item = m.get<MessageKind::TranscriptItemHover>();
  return Task::none();
}

Task transcript_item_unhover(TranscriptSlice& t, Context&, Message&) {
  t.hovered_transcript_item.reset();
  return Task::none();
}

Task todos_toggle(TranscriptSlice& t, Context&, Message&) {
  t.todos_expanded = !t.todos_expanded;
  return Task::none();
}

Task reasoning_visibility_toggled(TranscriptSlice& t, Context&, Message&) {
  t.show_reasoning = !t.show_reasoning;
  return Task::none();
}

}  // namespace veknative::app::transcript
