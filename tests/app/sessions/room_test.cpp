// The sessions' room handlers on a room of standalone records: the record after a message, the
// effects it put into the sink and the App operations it placed among them, in order.
#include <gtest/gtest.h>

#include <vector>

#include "app/sessions/handlers.hpp"
#include "app/sessions/messages.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using sessions::Operation;
using SessionsOp = sessions::PlacedOperation;
using SessionsRoomHandler = toolkit::Task (*)(sessions::SessionsRoom&, sessions::SessionsContext&, Message&);

// A sessions record and a session model of the test's own, run through the handlers as the runner does.
struct SessionsRoomRun {
  SessionsSlice sessions;
  model::SessionModel host;
  toolkit::Point cursor{};
  EffectSink effects;
  OverlaySlot overlay;
  sessions::PlacedOperations operations;
  toolkit::Task run(SessionsRoomHandler handler, Message message) {
    sessions::SessionsRoom room{sessions, host};
    sessions::SessionsContext context{false, cursor, effects, overlay, operations};
    return handler(room, context, message);
  }
  std::vector<SessionsOp> placed() const { return {operations.begin(), operations.end()}; }
  template <class C>
  const C* command(std::size_t index) const {
    return testing::command_at<C>(effects, index);
  }
  std::optional<std::string> status(std::size_t index) const { return testing::status_at(effects, index); }
};

// Messages that only ask for operations: each places them, in order, before any effect.
TEST(SessionsRoom, MessagesPlaceTheirOperationsInOrder) {
  struct Case {
    const char* name;
    SessionsRoomHandler handler;
    Message message;
    std::vector<SessionsOp> expected;
  };
  const std::vector<Case> cases = {
      {"open", sessions::session_open, msg::SessionOpen("s1"), {{0, Operation::OpenSession, "s1", false}}},
      {"new", sessions::session_new, msg::SessionNew(), {{0, Operation::OpenNewSessionForm, "", false}}},
      {"new in workspace", sessions::session_new_in_workspace, msg::SessionNewInWorkspace("w1"),
       {{0, Operation::OpenNewSessionForm, "w1", true}}},
      {"search result", sessions::session_search_open, msg::SessionSearchOpen("s2"),
       {{0, Operation::OpenFoundSession, "s2", false}}},
      {"menu fork", sessions::session_menu_fork, msg::SessionMenuFork("s3"), {{0, Operation::Fork, "s3", false}}},
      {"new cancelled", sessions::session_new_cancel, msg::SessionNewCancel(),
       {{0, Operation::CloseNewSessionForm, "", false}, {0, Operation::FollowSelectedDraft, "", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsRoomRun r;
    r.host.selected_session_id = "s9";
    r.run(c.handler, c.message);
    EXPECT_EQ(r.placed(), c.expected);
    EXPECT_EQ(r.host.selected_session_id, "s9");  // the handler itself opens nothing
    EXPECT_FALSE(r.sessions.new_session);
  }
  // A cancelled form says so after both operations have been placed.
  SessionsRoomRun r;
  r.run(sessions::session_new_cancel, msg::SessionNewCancel());
  ASSERT_EQ(r.effects.effects().size(), 1u);
  EXPECT_EQ(r.status(0), "new session cancelled");
}

// The rename from a session row's menu closes the menu and opens that session first when it is
// not the selected one; from the header it renames the selected session and leaves the slot alone.
TEST(SessionsRoom, RenameStartClosesTheMenuAndOpensItsSessionFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    OverlaySlot overlay;
    SessionsOp expected;
    OverlaySlot overlay_after;
  };
  const std::vector<Case> cases = {
      {"another session's menu", "s1", overlay::SessionMenu{"s2", {4, 5}}, {0, Operation::StartRename, "s2", true},
       std::nullopt},
      {"the selected session's menu", "s2", overlay::SessionMenu{"s2", {4, 5}},
       {0, Operation::StartRename, "s2", false}, std::nullopt},
      {"no menu", "s1", overlay::WorkspaceMenu{"w1", {1, 1}}, {0, Operation::StartRename, "", false},
       overlay::WorkspaceMenu{"w1", {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsRoomRun r;
    r.host.selected_session_id = c.selected;
    r.overlay = c.overlay;
    r.run(sessions::rename_start, msg::RenameStart());
    EXPECT_EQ(r.placed(), std::vector<SessionsOp>{c.expected});
    EXPECT_EQ(r.overlay, c.overlay_after);
    EXPECT_TRUE(r.effects.effects().empty());
  }
}

// The submitted title is trimmed and sent for the selected session, and the dialog closes; a blank
// title says why and keeps the dialog open; without a selected session nothing happens.
TEST(SessionsRoom, RenameSubmitSendsTheTrimmedTitleAndClosesTheDialog) {
  SessionsRoomRun r;
  r.host.selected_session_id = "s1";
  r.overlay = overlay::Dialog{3};
  r.sessions.session_rename_text = "   ";
  r.run(sessions::rename_submit, msg::RenameSubmit());
  ASSERT_EQ(r.effects.effects().size(), 1u);
  EXPECT_EQ(r.status(0), "rename needs a non-empty title");
  EXPECT_EQ(r.overlay, Overlay(overlay::Dialog{3}));

  r.effects.take();
  r.sessions.session_rename_text = "  New title\n";
  r.run(sessions::rename_submit, msg::RenameSubmit());
  ASSERT_EQ(r.effects.effects().size(), 1u);
  const auto* sent = r.command<protocol::cmd::RenameSession>(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->session_id, "s1");
  EXPECT_EQ(sent->title, "New title");
  EXPECT_FALSE(overlay_is<overlay::Dialog>(r.overlay));
  EXPECT_TRUE(r.operations.empty());

  SessionsRoomRun none;
  none.overlay = overlay::Dialog{3};
  none.sessions.session_rename_text = "New title";
  none.run(sessions::rename_submit, msg::RenameSubmit());
  EXPECT_TRUE(none.effects.effects().empty());
  EXPECT_EQ(none.overlay, Overlay(overlay::Dialog{3}));
}

// Archiving the open session or a row's session sends the command before saying so; the row's menu
// closes. Archiving or forking the open session when none is selected does nothing.
TEST(SessionsRoom, ArchiveSendsTheCommandThenTheStatusAndForkNeedsASelection) {
  SessionsRoomRun open;
  open.host.selected_session_id = "s1";
  open.run(sessions::archive_open_session, msg::ArchiveOpenSession());
  open.overlay = overlay::SessionMenu{"s2", {}};
  open.run(sessions::session_menu_archive, msg::SessionMenuArchive("s2"));
  ASSERT_EQ(open.effects.effects().size(), 4u);
  ASSERT_NE(open.command<protocol::cmd::ArchiveSession>(0), nullptr);
  EXPECT_EQ(open.command<protocol::cmd::ArchiveSession>(0)->session_id, "s1");
  EXPECT_FALSE(open.command<protocol::cmd::ArchiveSession>(0)->stop_activity);
  EXPECT_EQ(open.status(1), "archiving session…");
  ASSERT_NE(open.command<protocol::cmd::ArchiveSession>(2), nullptr);
  EXPECT_EQ(open.command<protocol::cmd::ArchiveSession>(2)->session_id, "s2");
  EXPECT_EQ(open.status(3), "archiving session…");
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(open.overlay));

  open.run(sessions::session_fork, msg::SessionFork());
  EXPECT_EQ(open.placed(), (std::vector<SessionsOp>{{4, Operation::Fork, "s1", false}}));

  SessionsRoomRun none;
  none.overlay = overlay::SessionMenu{"s2", {}};
  none.run(sessions::archive_open_session, msg::ArchiveOpenSession());
  none.run(sessions::session_fork, msg::SessionFork());
  EXPECT_TRUE(none.effects.effects().empty());
  EXPECT_TRUE(none.operations.empty());
  EXPECT_EQ(none.overlay, Overlay(overlay::SessionMenu{"s2", {}}));
}

// The workspace rename closes the apps page first, opens the one dialog in place of the menu with the
// workspace's title, and focuses the field; the actions menu opens at the pointer before its session.
TEST(SessionsRoom, WorkspaceRenameAndActionsMenuTakeTheOneOverlay) {
  SessionsRoomRun r;
  r.host.workspaces = {{"w1", "/tmp/a", "Alpha", {}}, {"w2", "/tmp/b", "Beta", {}}};
  r.overlay = overlay::WorkspaceMenu{"w2", {1, 1}};
  auto task = r.run(sessions::workspace_rename_start, msg::WorkspaceRenameStart("w2"));
  EXPECT_FALSE(task.empty());
  EXPECT_EQ(r.overlay, Overlay(overlay::Dialog{6}));
  EXPECT_EQ(r.sessions.workspace_rename_target, "w2");
  EXPECT_EQ(r.sessions.workspace_rename_text, "Beta");
  EXPECT_EQ(r.placed(), (std::vector<SessionsOp>{{0, Operation::CloseAppsPage, "", false}}));

  SessionsRoomRun a;
  a.cursor = {20, 30};
  a.overlay = overlay::SessionMenu{"s1", {}};
  a.run(sessions::session_menu_actions, msg::SessionMenuActions("s1"));
  EXPECT_EQ(a.overlay, Overlay(overlay::SessionActionsMenu{{20, 30}}));
  EXPECT_EQ(a.placed(), (std::vector<SessionsOp>{{0, Operation::OpenThroughUpdate, "s1", false}}));
}

// A picked folder that is no workspace yet becomes the form's pending project; a cancelled pick says
// so; a pick for a form that is closed does nothing. For the sidebar the status comes before the
// Host command that registers the folder.
TEST(SessionsRoom, PickedFoldersGoToTheFormOrToTheHost) {
  SessionsRoomRun r;
  r.sessions.new_session = NewSessionForm{};
  r.sessions.new_session->workspace = "w1";
  r.overlay = overlay::FormWorkspaceMenu{{1, 1}};
  r.run(sessions::form_folder_picked, msg::SessionFormFolderPicked(std::optional<std::string>("/no/such/folder")));
  EXPECT_EQ(r.sessions.new_session->pending_path, "/no/such/folder");
  EXPECT_FALSE(r.sessions.new_session->workspace);
  EXPECT_FALSE(overlay_is<overlay::FormWorkspaceMenu>(r.overlay));
  EXPECT_EQ(r.placed(), (std::vector<SessionsOp>{{0, Operation::AddProject, "/no/such/folder", false}}));

  r.run(sessions::form_folder_picked, msg::SessionFormFolderPicked(std::nullopt));
  ASSERT_EQ(r.effects.effects().size(), 1u);
  EXPECT_EQ(r.status(0), "directory selection cancelled");

  SessionsRoomRun closed;
  closed.run(sessions::form_folder_picked, msg::SessionFormFolderPicked(std::optional<std::string>("/x")));
  EXPECT_TRUE(closed.effects.effects().empty());
  EXPECT_TRUE(closed.operations.empty());
  EXPECT_FALSE(closed.sessions.new_session);

  SessionsRoomRun side;
  side.run(sessions::workspace_add_picked, msg::WorkspaceAddPicked(std::optional<std::string>("/srv/p")));
  ASSERT_EQ(side.effects.effects().size(), 2u);
  EXPECT_TRUE(side.status(0));
  ASSERT_NE(side.command<protocol::cmd::CreateWorkspace>(1), nullptr);
  EXPECT_EQ(side.command<protocol::cmd::CreateWorkspace>(1)->path, "/srv/p");
  side.sessions.pending_project_path = "/srv/q";
  side.effects.take();
  side.run(sessions::workspace_add_picked, msg::WorkspaceAddPicked(std::optional<std::string>("/srv/r")));
  ASSERT_EQ(side.effects.effects().size(), 1u);
  EXPECT_EQ(side.command<protocol::cmd::CreateWorkspace>(0), nullptr);
}

}  // namespace
}  // namespace veknative::app
