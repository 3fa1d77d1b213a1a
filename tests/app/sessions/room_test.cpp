// The sessions' room handlers on a room of standalone records: the record after a message and the
// effects it put into the sink (the messages it posts for the App's session chains among them), in
// order.
#include <gtest/gtest.h>

#include <vector>

#include "app/sessions/handlers.hpp"
#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/sessions/messages.hpp"
#include "model/session_model.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace {

using SessionsRoomHandler = toolkit::Task (*)(sessions::SessionsRoom&, Context&, Message&);

// A sessions record and a session model of the test's own, run through the handlers as the runner does.
struct SessionsRoomRun {
  SessionsSlice sessions;
  model::SessionModel host;
  toolkit::Point cursor{};
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  toolkit::Task run(SessionsRoomHandler handler, Message message) {
    sessions::SessionsRoom room{sessions, host};
    CoreFacts facts;
    facts.cursor = cursor;
    Context context{facts, ask, services, effects, overlay};
    return handler(room, context, message);
  }
  // The messages posted, in order.
  std::vector<Message> placed() const { return effects.posted(); }
  const Message* posted(std::size_t index) const { return testing::posted_at(effects, index); }
  template <class C>
  const C* command(std::size_t index) const {
    return testing::command_at<C>(effects, index);
  }
  std::optional<std::string> status(std::size_t index) const { return testing::status_at(effects, index); }
};

// Messages that only ask the App's chains: each posts their messages, in order, before any other
// effect.
TEST(SessionsRoom, MessagesPostTheirRequestsInOrder) {
  struct Case {
    const char* name;
    SessionsRoomHandler handler;
    Message message;
    std::vector<Message> expected;
  };
  const std::vector<Case> cases = {
      {"open", sessions::session_open, msg::SessionOpen("s1"), {msg::SessionShow("s1")}},
      {"new", sessions::session_new, msg::SessionNew(), {msg::NewSessionFormShow(std::nullopt)}},
      {"new in workspace", sessions::session_new_in_workspace, msg::SessionNewInWorkspace("w1"),
       {msg::NewSessionFormShow(std::optional<std::string>("w1"))}},
      {"search result", sessions::session_search_open, msg::SessionSearchOpen("s2"), {msg::FoundSessionShow("s2")}},
      {"menu fork", sessions::session_menu_fork, msg::SessionMenuFork("s3"), {msg::SessionForkRequest("s3")}},
      {"new cancelled", sessions::session_new_cancel, msg::SessionNewCancel(),
       {msg::NewSessionFormClose(), msg::ComposerDraftFollow()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsRoomRun r;
    r.host.selected_session_id = "s9";
    r.run(c.handler, c.message);
    EXPECT_EQ(r.placed(), c.expected);
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NE(r.posted(i), nullptr) << i;
    EXPECT_EQ(r.host.selected_session_id, "s9");  // the handler itself opens nothing
    EXPECT_FALSE(r.sessions.new_session);
  }
  // A cancelled form says so after both messages have been posted.
  SessionsRoomRun r;
  r.run(sessions::session_new_cancel, msg::SessionNewCancel());
  ASSERT_EQ(r.effects.effects().size(), 3u);
  EXPECT_EQ(r.status(2), "new session cancelled");
}

// The rename from a session row's menu closes the menu and opens that session first when it is
// not the selected one; from the header it renames the selected session and leaves the slot alone.
TEST(SessionsRoom, RenameStartClosesTheMenuAndOpensItsSessionFirst) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    OverlaySlot overlay;
    std::vector<Message> expected;
    OverlaySlot overlay_after;
  };
  const std::vector<Case> cases = {
      {"another session's menu", "s1", overlay::SessionMenu{"s2", {4, 5}},
       {msg::SessionOpen("s2"), msg::RenameDialogShow()}, std::nullopt},
      {"the selected session's menu", "s2", overlay::SessionMenu{"s2", {4, 5}}, {msg::RenameDialogShow()},
       std::nullopt},
      {"no menu", "s1", overlay::WorkspaceMenu{"w1", {1, 1}}, {msg::RenameDialogShow()},
       overlay::WorkspaceMenu{"w1", {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsRoomRun r;
    r.host.selected_session_id = c.selected;
    r.overlay = c.overlay;
    r.run(sessions::rename_start, msg::RenameStart());
    EXPECT_EQ(r.placed(), c.expected);
    EXPECT_EQ(r.overlay, c.overlay_after);
    EXPECT_EQ(r.effects.effects().size(), c.expected.size());  // nothing besides the posts
  }
}

// The submitted title is trimmed and sent for the selected session, and the dialog closes; a blank
// title says why and keeps the dialog open; without a selected session nothing happens.
TEST(SessionsRoom, RenameSubmitSendsTheTrimmedTitleAndClosesTheDialog) {
  SessionsRoomRun r;
  r.host.selected_session_id = "s1";
  r.overlay = overlay::Dialog{DialogKind::SessionRename};
  r.sessions.session_rename_text = "   ";
  r.run(sessions::rename_submit, msg::RenameSubmit());
  ASSERT_EQ(r.effects.effects().size(), 1u);
  EXPECT_EQ(r.status(0), "rename needs a non-empty title");
  EXPECT_EQ(r.overlay, Overlay(overlay::Dialog{DialogKind::SessionRename}));

  r.effects.take();
  r.sessions.session_rename_text = "  New title\n";
  r.run(sessions::rename_submit, msg::RenameSubmit());
  ASSERT_EQ(r.effects.effects().size(), 1u);
  const auto* sent = r.command<protocol::cmd::RenameSession>(0);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->session_id, "s1");
  EXPECT_EQ(sent->title, "New title");
  EXPECT_FALSE(overlay_is<overlay::Dialog>(r.overlay));
  EXPECT_TRUE(r.placed().empty());

  SessionsRoomRun none;
  none.overlay = overlay::Dialog{DialogKind::SessionRename};
  none.sessions.session_rename_text = "New title";
  none.run(sessions::rename_submit, msg::RenameSubmit());
  EXPECT_TRUE(none.effects.effects().empty());
  EXPECT_EQ(none.overlay, Overlay(overlay::Dialog{DialogKind::SessionRename}));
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
  ASSERT_EQ(open.effects.effects().size(), 5u);
  ASSERT_NE(open.posted(4), nullptr);  // after the archives and their status lines
  EXPECT_EQ(*open.posted(4), msg::SessionForkRequest("s1"));

  SessionsRoomRun none;
  none.overlay = overlay::SessionMenu{"s2", {}};
  none.run(sessions::archive_open_session, msg::ArchiveOpenSession());
  none.run(sessions::session_fork, msg::SessionFork());
  EXPECT_TRUE(none.effects.effects().empty());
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
  EXPECT_EQ(r.overlay, Overlay(overlay::Dialog{DialogKind::WorkspaceRename}));
  EXPECT_EQ(r.sessions.workspace_rename_target, "w2");
  EXPECT_EQ(r.sessions.workspace_rename_text, "Beta");
  EXPECT_EQ(r.placed(), (std::vector<Message>{msg::AppsPageClose()}));

  SessionsRoomRun a;
  a.cursor = {20, 30};
  a.overlay = overlay::SessionMenu{"s1", {}};
  a.run(sessions::session_menu_actions, msg::SessionMenuActions("s1"));
  EXPECT_EQ(a.overlay, Overlay(overlay::SessionActionsMenu{{20, 30}}));
  EXPECT_EQ(a.placed(), (std::vector<Message>{msg::SessionOpen("s1")}));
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
  EXPECT_EQ(r.placed(), (std::vector<Message>{msg::ProjectAdd("/no/such/folder")}));

  r.effects.take();
  r.run(sessions::form_folder_picked, msg::SessionFormFolderPicked(std::nullopt));
  ASSERT_EQ(r.effects.effects().size(), 1u);
  EXPECT_EQ(r.status(0), "directory selection cancelled");

  SessionsRoomRun closed;
  closed.run(sessions::form_folder_picked, msg::SessionFormFolderPicked(std::optional<std::string>("/x")));
  EXPECT_TRUE(closed.effects.effects().empty());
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

// The chains on a room of standalone records: adding a project creates the session a held first
// prompt waits for, and only then; without a Host the prompt is dropped by the composer's message.
TEST(SessionsChainRoom, AddingAProjectCarriesOnTheSessionBeingCreated) {
  struct Case {
    const char* name;
    bool listed, connected, held;
    const char* status;
    bool creates, drops;
  };
  const std::vector<Case> cases = {
      {"listed, prompt held", true, true, true, "creating session…", true, false},
      {"listed, nothing held", true, true, false, "project selected", false, false},
      {"offline", false, false, true, "connect to the Host before adding a project", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionsSlice sessions;
    model::SessionModel host;
    UiPrefs prefs;
    if (c.listed) {
      host.workspaces.emplace_back();
      host.workspaces.back().workspace_id = "w1";
      host.workspaces.back().path = "/srv/p";
    }
    if (c.connected) host.connection = model::Connection::Connected;
    sessions.new_session.emplace();
    sessions.new_session->creating = true;
    sessions::ChainRoom room{sessions, host, prefs, c.held};
    testing::NoAnswers ask;
    AppServices services;
    EffectSink effects;
    OverlaySlot overlay;
    Context context{CoreFacts{}, ask, services, effects, overlay};
    Message add = msg::ProjectAdd("/srv/p");
    sessions::project_add(room, context, add);
    EXPECT_EQ(testing::command_at<protocol::cmd::CreateSession>(effects, 0) != nullptr, c.creates);
    EXPECT_EQ(effects.posted() == std::vector<Message>{msg::FirstPromptDrop()}, c.drops);
    EXPECT_EQ(sessions.new_session->creating, c.listed);
    EXPECT_EQ(effects.last_status() ? effects.last_status()->render(ui::kEnglish) : "", c.status);
  }
}

// A search result keeps an open form's draft in the composer; otherwise the draft follows it.
TEST(SessionsChainRoom, ASearchResultOpensWithTheDraftOfTheFormOrItsOwn) {
  for (const bool form : {false, true}) {
    SCOPED_TRACE(form);
    SessionsSlice sessions;
    model::SessionModel host;
    UiPrefs prefs;
    if (form) sessions.new_session.emplace();
    sessions::ChainRoom room{sessions, host, prefs, false};
    testing::NoAnswers ask;
    AppServices services;
    EffectSink effects;
    OverlaySlot overlay = overlay::Dialog{DialogKind::Settings};
    Context context{CoreFacts{}, ask, services, effects, overlay};
    Message found = msg::FoundSessionShow("s2");
    sessions::found_session_show(room, context, found);
    EXPECT_EQ(host.selected_session_id, "s2");
    EXPECT_EQ(effects.posted().empty(), form);
    EXPECT_TRUE(sessions.new_session.has_value() == form);
    EXPECT_FALSE(overlay_is<overlay::Dialog>(overlay));
  }
}

}  // namespace
}  // namespace veknative::app
