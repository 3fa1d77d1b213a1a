// The terminal feature's handlers on their own: the record after a message and the effects it
// put into the sink, in order.
#include <gtest/gtest.h>

#include "app/core/services.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/update.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

// One handler run on a record of its own.
using Slice = testing::SliceRun<TerminalSlice>;

TEST(TerminalSlice, JobsPanelOpensClosingThePopoversFirstAndClosesUnfollowing) {
  Slice s;
  s.facts.selected_session = "s1";
  s.facts.cursor = {40, 50};
  s.run(terminal::jobs_panel_toggle, msg::JobsPanelToggle());
  ASSERT_TRUE(overlay_is<overlay::JobsPanel>(s.overlay));
  EXPECT_EQ(overlay_anchor(s.overlay)->x, 40.0f);
  ASSERT_EQ(s.effects.effects().size(), 2u);
  EXPECT_TRUE(std::holds_alternative<effect::ClosePopovers>(s.effects.effects()[0]));
  ASSERT_NE(s.command<protocol::cmd::ListJobs>(1), nullptr);
  EXPECT_EQ(s.command<protocol::cmd::ListJobs>(1)->session_id, "s1");

  s.effects.take();
  s.run(terminal::jobs_panel_toggle, msg::JobsPanelToggle());
  EXPECT_FALSE(overlay_is<overlay::JobsPanel>(s.overlay));
  ASSERT_EQ(s.effects.effects().size(), 1u);
  EXPECT_NE(s.command<protocol::cmd::UnfollowJob>(0), nullptr);
}

TEST(TerminalSlice, PaneAsksForATerminalOnlyWhenTheOpenSessionHasNoneOfOurs) {
  struct Row {
    const char* name;
    std::optional<std::string> ours, open;
    bool opens;
  };
  for (const auto& row : {Row{"none yet", std::nullopt, std::nullopt, true},
                          Row{"attached", "t1", "t1", false},
                          Row{"another session's", "t1", "t2", true}}) {
    Slice s;
    s.facts.selected_session = "s1";
    s.facts.open_terminal_id = row.open;
    s.state.terminal_id = row.ours;
    s.run(terminal::pane_toggle, msg::TerminalPaneToggle());
    EXPECT_TRUE(s.state.terminal_pane) << row.name;
    EXPECT_EQ(s.command<protocol::cmd::OpenTerminal>(0) != nullptr, row.opens) << row.name;
  }
  Slice unselected;
  unselected.run(terminal::pane_toggle, msg::TerminalPaneToggle());
  EXPECT_TRUE(unselected.effects.effects().empty());
}

TEST(TerminalSlice, ScheduleDeleteSetsTheStatusBeforeTheCommand) {
  Slice s;
  s.run(terminal::schedule_delete, msg::ScheduleDelete("r1"));
  EXPECT_TRUE(s.effects.effects().empty());  // no session: nothing
  s.facts.selected_session = "s1";
  s.run(terminal::schedule_delete, msg::ScheduleDelete("r1"));
  ASSERT_EQ(s.effects.effects().size(), 2u);
  ASSERT_TRUE(std::holds_alternative<effect::Status>(s.effects.effects()[0]));
  EXPECT_EQ(std::get<effect::Status>(s.effects.effects()[0]).text.render(ui::kEnglish), "deleting schedule…");
  ASSERT_NE(s.command<protocol::cmd::DeleteSchedule>(1), nullptr);
  EXPECT_EQ(s.command<protocol::cmd::DeleteSchedule>(1)->schedule_id, "r1");
}

}  // namespace
}  // namespace veknative::app
