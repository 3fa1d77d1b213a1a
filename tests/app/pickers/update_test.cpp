// The pickers feature's handlers on their own: the tasks menu on its record and the effects.
#include <gtest/gtest.h>

#include "app/pickers/update.hpp"
#include "app/sessions/messages.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

// Opening closes the other popovers (one effect) and anchors at the pointer; closing does not.
TEST(PickersSlice, TasksMenuOpensAloneAtThePointer) {
  testing::SliceRun<PickersSlice> s;
  s.facts.cursor = {7, 8};
  s.run(pickers::tasks_menu_toggle, msg::TasksMenuToggle());
  EXPECT_TRUE(overlay_is<overlay::TasksMenu>(s.overlay));
  EXPECT_EQ(overlay_anchor(s.overlay)->x, 7.0f);
  EXPECT_EQ(overlay_anchor(s.overlay)->y, 8.0f);
  ASSERT_EQ(s.effects.effects().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<effect::ClosePopovers>(s.effects.effects()[0]));

  s.effects.take();
  s.run(pickers::tasks_menu_toggle, msg::TasksMenuToggle());
  EXPECT_FALSE(overlay_is<overlay::TasksMenu>(s.overlay));
  EXPECT_TRUE(s.effects.effects().empty());
  s.overlay = overlay::TasksMenu{};
  s.run(pickers::tasks_menu_close, msg::TasksMenuClose());
  EXPECT_FALSE(overlay_is<overlay::TasksMenu>(s.overlay));
  EXPECT_TRUE(s.effects.effects().empty());
}

}  // namespace
}  // namespace veknative::app
