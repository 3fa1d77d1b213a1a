// The sessions feature's handlers on their own: the record after a message and the effects it put
// into the sink, in order.
#include <gtest/gtest.h>

#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "app/sessions/payloads.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using SessionsRun = testing::SliceRun<SessionsSlice>;

TEST(SessionsSlice, AMenuOpensAloneAtThePointerClosingTheOtherPopovers) {
  SessionsRun s;
  s.facts.cursor = {12, 34};
  s.overlay = overlay::WorkspaceMenu{"w1", {1, 1}};
  s.run(sessions::session_menu_open, msg::SessionMenuOpen("s1"));
  EXPECT_FALSE(overlay_is<overlay::WorkspaceMenu>(s.overlay));
  EXPECT_EQ(s.overlay, Overlay(overlay::SessionMenu{"s1", {12, 34}}));
  ASSERT_EQ(s.effects.effects().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<effect::ClosePopovers>(s.effects.effects()[0]));

  s.effects.take();
  s.run(sessions::workspace_menu_open, msg::WorkspaceMenuOpen("w2"));
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(s.overlay));
  EXPECT_EQ(s.overlay, Overlay(overlay::WorkspaceMenu{"w2", {12, 34}}));
  ASSERT_EQ(s.effects.effects().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<effect::ClosePopovers>(s.effects.effects()[0]));

  s.run(sessions::session_menu_close, msg::SessionMenuClose());
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(s.overlay));
  EXPECT_TRUE(overlay_is<overlay::WorkspaceMenu>(s.overlay));
}

TEST(SessionsSlice, PinAndRestoreSendTheirCommandsInOrder) {
  SessionsRun s;
  s.overlay = overlay::SessionMenu{"s1", {}};
  s.run(sessions::session_menu_pin, msg::SessionMenuPin(SessionPin{"s1", true}));
  s.run(sessions::session_menu_pin, msg::SessionMenuPin(SessionPin{"s2", false}));
  s.run(sessions::archive_restore, msg::ArchiveRestore("s3"));
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(s.overlay));
  ASSERT_EQ(s.effects.effects().size(), 4u);
  ASSERT_NE(s.command<protocol::cmd::PinSession>(0), nullptr);
  EXPECT_EQ(s.command<protocol::cmd::PinSession>(0)->session_id, "s1");
  ASSERT_NE(s.command<protocol::cmd::UnpinSession>(1), nullptr);
  EXPECT_EQ(s.command<protocol::cmd::UnpinSession>(1)->session_id, "s2");
  ASSERT_NE(s.command<protocol::cmd::UnarchiveSession>(2), nullptr);
  EXPECT_EQ(s.command<protocol::cmd::UnarchiveSession>(2)->session_id, "s3");
  EXPECT_EQ(s.status(3), "restoring session…");
}

// A hover that ends for a row that is no longer the hovered one leaves the hover alone.
TEST(SessionsSlice, HoverEndsOnlyForTheHoveredRow) {
  SessionsRun s;
  s.run(sessions::session_hover, msg::SessionHover(std::optional<std::string>("s1")));
  s.state.hovered_workspace = "w1";
  s.run(sessions::session_hover_end, msg::SessionHoverEnd("s2"));
  s.run(sessions::row_hover_end, msg::RowHoverEnd("w2"));
  EXPECT_EQ(s.state.hovered_session, "s1");
  EXPECT_EQ(s.state.hovered_workspace, "w1");
  s.run(sessions::session_hover_end, msg::SessionHoverEnd("s1"));
  s.run(sessions::row_hover_end, msg::RowHoverEnd("w1"));
  EXPECT_FALSE(s.state.hovered_session);
  EXPECT_FALSE(s.state.hovered_workspace);

  s.run(sessions::sidebar_flag_toggle, msg::SidebarFlagToggle());
  s.run(sessions::rename_input, msg::RenameInput("new title"));
  EXPECT_TRUE(s.state.sidebar_flag);
  EXPECT_EQ(s.state.session_rename_text, "new title");
  EXPECT_TRUE(s.effects.effects().empty());
}

TEST(SessionsSlice, SortToggleSaysTheOrderOnTheStatusLine) {
  SessionsRun s;
  s.run(sessions::sidebar_sort_toggle, msg::SidebarSortToggle());
  s.run(sessions::sidebar_sort_toggle, msg::SidebarSortToggle());
  EXPECT_FALSE(s.state.sidebar_sort_by_title);
  EXPECT_EQ(s.status(0), "sidebar sort: title");
  EXPECT_EQ(s.status(1), "sidebar sort: updated");

  s.overlay = overlay::WorkspaceMenu{"w1", {}};
  s.run(sessions::workspace_menu_close, msg::WorkspaceMenuClose());
  EXPECT_FALSE(overlay_is<overlay::WorkspaceMenu>(s.overlay));
  s.overlay = overlay::SubagentsPanel{};
  s.run(sessions::subagents_panel_close, msg::SubagentsPanelClose());
  s.run(sessions::sidebar_search_toggle, msg::SidebarSearchToggle());
  s.run(sessions::workspace_rename_edited, msg::WorkspaceRenameEdited("gone"));  // no rename open: dropped
  EXPECT_EQ(s.state.workspace_rename_text, "");
  s.state.workspace_rename_target = "w1";
  s.run(sessions::workspace_rename_edited, msg::WorkspaceRenameEdited("proj"));
  EXPECT_FALSE(overlay_is<overlay::SubagentsPanel>(s.overlay));
  EXPECT_TRUE(s.state.sidebar_search_open);
  EXPECT_EQ(s.state.workspace_rename_text, "proj");
  EXPECT_EQ(s.effects.effects().size(), 2u);
}

}  // namespace
}  // namespace veknative::app
