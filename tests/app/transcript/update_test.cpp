// The transcript feature's handlers on their own: expandable rows open and close on the record.
#include <gtest/gtest.h>

#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "app/transcript/payloads.hpp"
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

// The composer's send or attachment brings the transcript to its end: a send follows the end from
// then on; the transcript stays put while something covers it, no session is shown, or it does not
// follow its end.
TEST(TranscriptSlice, TheEndShowsAfterASendOrAnAttachmentOnlyWhenFollowedAndUncovered) {
  struct Case {
    const char* name;
    bool following, session, from_now_on, covered;
    bool follows_after, jumps;
  };
  const Case cases[] = {
      {"attachment while following", true, true, false, false, true, true},
      {"attachment while scrolled up", false, true, false, false, false, false},
      {"send while scrolled up", false, true, true, false, true, true},
      {"send under the picture viewer", false, true, true, true, true, false},
      {"attachment under a reader", true, true, false, true, true, false},
      {"no session shown", true, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SliceRun<TranscriptSlice> s;
    s.state.transcript_follow = c.following;
    s.state.transcript_offset = 120.0f;
    s.state.view_scroll_hint = 3;
    s.state.scroll_pending = true;
    if (c.session) s.facts.selected_session = "s1";
    Context context{s.facts, s.ask, s.services, s.effects, s.overlay};
    Message m = msg::TranscriptEndShow(TranscriptEnd{c.from_now_on, c.covered});
    const toolkit::Task task = transcript::end_show(s.state, context, m);
    EXPECT_EQ(s.state.transcript_follow, c.follows_after);
    EXPECT_EQ(s.state.transcript_jump_pending, c.jumps);
    EXPECT_EQ(!task.empty(), c.jumps);  // the snap of the transcript's scroller to its end
    EXPECT_EQ(s.state.transcript_offset, c.jumps ? 0.0f : 120.0f);
    EXPECT_EQ(s.state.scroll_pending, !c.jumps);
    EXPECT_TRUE(s.effects.effects().empty());
  }
}

}  // namespace
}  // namespace veknative::app
