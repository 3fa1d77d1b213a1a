// The transcript feature's handlers on their own: expandable rows open and close on the record.
#include <gtest/gtest.h>

#include "app/core/message_payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

TEST(TranscriptSlice, AgentsToolStepsAndGroupsExpandAndCollapse) {
  testing::SliceRun<TranscriptSlice> s;
  s.run(transcript::agent_expand_toggle, msg::AgentExpandToggle("a1"));
  s.run(transcript::tool_step_expand_toggle, msg::ToolStepExpandToggle("t1"));
  s.run(transcript::tool_group_expand_set, msg::ToolGroupExpandSet(GroupExpand{3, true}));
  EXPECT_EQ(s.state.expanded_agents, (std::set<std::string>{"a1"}));
  EXPECT_EQ(s.state.expanded_tool_steps, (std::set<std::string>{"t1"}));
  EXPECT_EQ(s.state.tool_group_expanded, (std::map<std::uint64_t, bool>{{3, true}}));

  s.run(transcript::agent_expand_toggle, msg::AgentExpandToggle("a1"));
  s.run(transcript::tool_step_expand_toggle, msg::ToolStepExpandToggle("t1"));
  s.run(transcript::tool_group_expand_set, msg::ToolGroupExpandSet(GroupExpand{3, false}));
  EXPECT_TRUE(s.state.expanded_agents.empty());
  EXPECT_TRUE(s.state.expanded_tool_steps.empty());
  EXPECT_EQ(s.state.tool_group_expanded, (std::map<std::uint64_t, bool>{{3, false}}));
  EXPECT_TRUE(s.effects.effects().empty());
}

}  // namespace
}  // namespace veknative::app
