// Scenarios of opening and switching sessions, the new-session form, adding projects, forking
// and the session search, run headless against the fake Host link.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "app/core/apps_page.hpp"
#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/composer/actions.hpp"
#include "app/composer/state.hpp"
#include "app/feature_runners.hpp"
#include "app/sessions/update.hpp"
#include "app/sessions/state.hpp"
#include "app/transcript/state.hpp"
#include "app/composer/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using Names = std::vector<std::string>;
namespace cmd = protocol::cmd;
namespace ev = protocol::ev;

protocol::HostEvent snapshot(std::string id) {
  protocol::SessionSnapshot s;
  s.session_id = std::move(id);
  s.header = nlohmann::json::object();
  s.projections = nlohmann::json::object();
  return ev::Snapshot{std::move(s)};
}

protocol::HostEvent workspace_created(std::string requested, std::string id, std::string path) {
  vek::wire::WorkspaceView w;
  w.workspace_id = std::move(id);
  w.title = w.workspace_id;
  w.path = std::move(path);
  return ev::WorkspaceCreated{std::move(requested), std::move(w)};
}

// A connected window that lists workspaces w1 and w2 (folders /work/w1, /work/w2) and has
// already made its automatic session choice, so the scenarios pick sessions themselves.
struct Connected {
  explicit Connected(bool chinese = false) : h(options(chinese)) {
    testing::connect_chosen(h, {"w1", "w2"});
    h.take_commands();
  }
  static testing::HarnessOptions options(bool chinese) {
    testing::HarnessOptions o;
    o.env = {{"LANG", chinese ? "zh_CN.UTF-8" : "en_US.UTF-8"}};
    return o;
  }
  App& app() { return h.app(); }
  const std::string& status() { return h.app().session_model.status_line; }
  Harness h;
};

using testing::commands_of;

TEST(SessionOpen, FollowsThenOpensOnTheSnapshot) {
  Connected c;
  c.h.dispatch(msg::SessionOpen("3f2a1b7c-aaaa-bbbb"));
  auto sent = c.h.take_commands();
  ASSERT_EQ(sent.size(), 2u);  // the session followed, then its projections asked for
  EXPECT_EQ(std::get<cmd::FollowSession>(sent[0]).session_id, "3f2a1b7c-aaaa-bbbb");
  EXPECT_EQ(std::get<cmd::LoadProjections>(sent[1]).session_id, "3f2a1b7c-aaaa-bbbb");
  EXPECT_EQ(c.status(), "opening Session 3f2a1b7c…");
  EXPECT_EQ(c.app().session_model.selected_session_id, "3f2a1b7c-aaaa-bbbb");
  EXPECT_FALSE(c.app().session_model.open_session);  // nothing is shown before the snapshot
  EXPECT_TRUE(c.app().transcript.transcript_follow);

  c.h.inject(snapshot("3f2a1b7c-aaaa-bbbb"));
  c.h.tick();
  ASSERT_TRUE(c.app().session_model.open_session);
  EXPECT_EQ(c.app().session_model.open_session->session_id, "3f2a1b7c-aaaa-bbbb");

  c.h.dispatch(msg::SessionOpen("plainid"));
  EXPECT_EQ(c.status(), "opening Session plainid…");  // an id without a hyphen is shown whole
}

TEST(SessionOpen, SwitchingDropsOnlyTheOpenSessionAndIgnoresALateSnapshot) {
  Connected c;
  c.h.dispatch(msg::SessionOpen("A"));
  c.h.inject(snapshot("A"));
  c.h.tick();
  ASSERT_TRUE(c.app().session_model.open_session);

  c.h.dispatch(msg::SessionOpen("B"));
  EXPECT_FALSE(c.app().session_model.open_session);
  EXPECT_EQ(c.app().session_model.selected_session_id, "B");  // the selection is kept, not cleared

  c.h.inject(snapshot("A"));  // late answer of the first follow
  c.h.tick();
  EXPECT_FALSE(c.app().session_model.open_session);
  EXPECT_EQ(c.app().session_model.selected_session_id, "B");

  c.h.inject(snapshot("B"));
  c.h.tick();
  ASSERT_TRUE(c.app().session_model.open_session);
  EXPECT_EQ(c.app().session_model.open_session->session_id, "B");
}

TEST(SessionOpen, OpeningClosesTheFormAndResetsTheView) {
  Connected c;
  c.h.dispatch(msg::SessionNew());
  c.app().sessions.pending_project_path = "/somewhere";
  c.app().apps.apps_page = AppsPage::Automation;
  c.app().overlay = overlay::ModelPicker{};
  c.app().transcript.expanded_items = {3, 4};
  c.app().prefs.transcript_item_limit = 600;
  c.app().transcript.transcript_offset = 40.0f;
  const auto generation = c.app().transcript.cache_generation;
  c.h.dispatch(msg::SessionOpen("A"));
  EXPECT_FALSE(c.app().sessions.new_session);
  EXPECT_FALSE(c.app().sessions.pending_project_path);
  EXPECT_EQ(c.app().apps.apps_page, AppsPage::None);
  EXPECT_FALSE(overlay_is<overlay::ModelPicker>(c.app().overlay));
  EXPECT_TRUE(c.app().transcript.expanded_items.empty());
  EXPECT_EQ(c.app().prefs.transcript_item_limit, 200u);
  EXPECT_EQ(c.app().transcript.transcript_offset, 0.0f);
  EXPECT_GT(c.app().transcript.cache_generation, generation);
}

TEST(ComposerDraft, OneDraftPerSessionAndOneForTheForm) {
  Connected c;
  auto& composer = c.app().composer.composer_editor;
  c.h.dispatch(msg::SessionOpen("A"));
  composer.set_text("draft for A");
  c.app().composer.composer_files = {"/tmp/a.txt"};
  c.h.dispatch(msg::SessionOpen("B"));
  EXPECT_EQ(composer.text(), "");
  EXPECT_TRUE(c.app().composer.composer_files.empty());
  composer.set_text("draft for B");

  c.h.dispatch(msg::SessionOpen("A"));
  EXPECT_EQ(composer.text(), "draft for A");
  EXPECT_EQ(c.app().composer.composer_files, (std::vector<ComposerFile>{"/tmp/a.txt"}));

  c.h.dispatch(msg::SessionNew());  // the form has a draft of its own
  EXPECT_EQ(composer.text(), "");
  composer.set_text("first prompt");
  c.h.dispatch(msg::SessionNewCancel());
  EXPECT_EQ(c.status(), "new session cancelled");
  EXPECT_EQ(composer.text(), "draft for A");  // back to the selected session's draft
  c.h.dispatch(msg::SessionNew());
  EXPECT_EQ(composer.text(), "first prompt");

  c.h.dispatch(msg::SessionSearchOpen("B"));  // a found session leaves the form's draft alone
  EXPECT_TRUE(c.app().sessions.new_session);
  EXPECT_EQ(composer.text(), "first prompt");
  c.h.dispatch(msg::SessionOpen("B"));
  EXPECT_EQ(composer.text(), "draft for B");
}

TEST(SessionSearch, QueryRules) {
  Connected c;
  struct Row {
    const char* typed;
    bool sends;
  };
  for (auto row : {Row{"a", false}, Row{"ab", true}, Row{"ab ", false}, Row{" ab", false}, Row{"ab", false},
                   Row{"中", false}, Row{"中文", true}, Row{"abc", true}}) {
    c.h.dispatch(msg::SessionSearchInput(row.typed));
    EXPECT_EQ(c.app().sessions.session_search_text, row.typed);
    auto sent = commands_of<cmd::SearchSessions>(c.h.take_commands());
    EXPECT_EQ(sent.size(), row.sends ? 1u : 0u) << row.typed;
  }
  c.app().session_model.search_results.resize(2);
  const auto revision = c.app().session_model.revision;
  c.h.dispatch(msg::SessionSearchInput("  "));
  EXPECT_TRUE(c.h.take_commands().empty());
  EXPECT_TRUE(c.app().session_model.search_results.empty());
  EXPECT_EQ(c.app().session_model.revision, revision + 1);
  c.h.dispatch(msg::SessionSearchInput("abc"));  // the cleared box forgot the last query
  EXPECT_EQ(commands_of<cmd::SearchSessions>(c.h.take_commands()).size(), 1u);

  c.app().overlay = overlay::Dialog{DialogKind::SessionRename};
  c.h.dispatch(msg::SessionSearchOpen("found-1"));
  EXPECT_EQ(commands_of<cmd::FollowSession>(c.h.take_commands()).size(), 1u);
  EXPECT_EQ(c.status(), "opening Session found…");
  EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::None);
}

TEST(NewSessionForm, OpensWithAWorkspaceAndAsksForWhatIsMissing) {
  Connected c;
  c.app().sessions.hovered_workspace = "w2";
  c.app().prefs.composer_reasoning = "high";
  c.h.dispatch(msg::SessionNewInWorkspace("nope"));
  ASSERT_TRUE(c.app().sessions.new_session);
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w2");  // unknown id: the hovered workspace
  EXPECT_EQ(c.app().sessions.new_session->staged_reasoning, "high");
  EXPECT_TRUE(c.app().sessions.new_session->staged_reasoning_set);
  EXPECT_EQ(c.h.take_command_names(), (Names{"LoadModelCatalog", "LoadPermissionCatalog", "LoadAgentPresets"}));
  EXPECT_EQ(c.status(), "new session");

  c.h.dispatch(msg::SessionNewInWorkspace("w1"));
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w1");
  c.h.dispatch(msg::SessionFormWorkspacePick("w2"));
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w2");
  c.h.dispatch(msg::SessionFormWorkspacePick("unknown"));
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w2");

  c.h.dispatch(msg::SessionFormWorkspaceMenuToggle());
  EXPECT_TRUE(overlay_is<overlay::FormWorkspaceMenu>(c.app().overlay));
  c.h.dispatch(msg::SessionFormAgentMenuToggle());  // one drop-down at a time
  EXPECT_TRUE(overlay_is<overlay::FormAgentMenu>(c.app().overlay));
  EXPECT_FALSE(overlay_is<overlay::FormWorkspaceMenu>(c.app().overlay));
}

TEST(NewSessionForm, TheTickKeepsTheDraftValidAndFinishesAPendingNewSession) {
  Connected c;
  c.h.dispatch(msg::SessionNewInWorkspace("w2"));
  c.h.inject(ev::WorkspaceRemoved{"w2"});
  c.h.tick();
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w1");  // a removed workspace is replaced
  c.app().sessions.new_session->pending_path = "/srv/p";
  c.app().sessions.new_session->workspace.reset();
  c.h.tick();
  EXPECT_FALSE(c.app().sessions.new_session->workspace);  // a pending folder is left alone
  c.h.take_commands();

  Harness bare(Connected::options(false));
  bare.tick();
  bare.app().sessions.auto_selected = true;
  bare.inject(testing::connected());
  bare.tick();
  testing::carried(bare, [&](EffectSink& e) { testing::create_session_in(bare.app(), std::nullopt, e); });
  EXPECT_EQ(bare.app().session_model.status_line, "preparing workspace…");
  bare.take_commands();
  bare.tick();  // nothing listed yet: the request waits
  EXPECT_TRUE(commands_of<cmd::CreateSession>(bare.take_commands()).empty());
  bare.inject(testing::workspace_baseline({"w7"}));
  bare.tick();
  auto created = commands_of<cmd::CreateSession>(bare.take_commands());
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].workspace_id, "w7");
  EXPECT_FALSE(bare.app().sessions.pending_new_session);
}

TEST(AddProject, AFirstPromptFromAFormWithAFolderRegistersTheFolderAndWaits) {
  Connected c;
  c.h.dispatch(msg::SessionNew());
  c.app().sessions.new_session->pending_path = "/srv/first";
  c.h.take_commands();
  c.app().composer.composer_editor.set_text("hello");
  c.h.deliver(msg::ComposerSend());
  const auto sent = c.h.take_commands();
  const auto added = commands_of<cmd::CreateWorkspace>(sent);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].path, "/srv/first");
  EXPECT_TRUE(commands_of<cmd::CreateSession>(sent).empty()) << "the session waits for the folder";
  EXPECT_TRUE(c.app().sessions.new_session->creating);
  EXPECT_EQ(c.app().sessions.pending_project_path, "/srv/first");
  ASSERT_TRUE(c.app().composer.pending_first_prompt);
  EXPECT_EQ(c.app().composer.pending_first_prompt->text, "hello");
}

TEST(AddProject, FolderFromTheFormIsRegisteredThenTheSessionIsCreated) {
  Connected c;
  c.h.dispatch(msg::SessionNew());
  c.h.take_commands();
  c.h.runner.dialog_answer = {"/srv/new-project"};
  c.h.deliver(msg::SessionFormFolderPick());
  EXPECT_EQ(c.h.runner.dialogs, 1);
  EXPECT_EQ(c.h.runner.dialog_titles, std::vector<std::string>{"Choose a project directory"});
  auto sent = commands_of<cmd::CreateWorkspace>(c.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/srv/new-project");
  EXPECT_EQ(c.app().sessions.pending_project_path, "/srv/new-project");
  EXPECT_EQ(c.app().sessions.new_session->pending_path, "/srv/new-project");
  EXPECT_EQ(c.status(), "adding project /srv/new-project to workspaces…");

  // A second pick while the folder is being registered opens no dialog.
  c.h.deliver(msg::SessionFormFolderPick());
  EXPECT_EQ(c.h.runner.dialogs, 1);
  EXPECT_EQ(c.status(), "adding project to workspaces…");

  // The first prompt is sent while the folder is still being registered.
  c.app().sessions.new_session->creating = true;
  c.app().composer.pending_first_prompt = HeldPrompt{"hello", {}};
  c.h.inject(workspace_created("/srv/new-project", "w9", "/srv/new-project"));
  c.h.tick();
  auto create = commands_of<cmd::CreateSession>(c.h.take_commands());
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].workspace_id, "w9");
  EXPECT_FALSE(c.app().sessions.pending_project_path);
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w9");
  EXPECT_EQ(c.status(), "creating session…");

  c.h.inject(ev::SessionCreated{"s9"});
  c.h.tick();
  auto after = c.h.take_commands();
  EXPECT_TRUE(commands_of<cmd::FollowSession>(after).empty());  // the Host client follows what it created
  auto prompts = commands_of<cmd::SendPrompt>(after);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].session_id, "s9");
  EXPECT_EQ(prompts[0].text, "hello");
  EXPECT_FALSE(c.app().sessions.new_session);
  EXPECT_EQ(c.app().session_model.selected_session_id, "s9");
}

TEST(AddProject, KnownFolderDialogCancelAndDroppedPicks) {
  Connected c;
  c.h.dispatch(msg::SessionNew());
  c.h.take_commands();
  c.h.dispatch(msg::SessionFormFolderPicked(std::string("/work/w2/")));
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w2");
  EXPECT_EQ(c.status(), "project: w2");
  EXPECT_TRUE(c.h.take_commands().empty());

  c.h.dispatch(msg::SessionFormFolderPicked(std::nullopt));
  EXPECT_EQ(c.status(), "directory selection cancelled");

  c.app().sessions.new_session->creating = true;  // picks while the first prompt is being created are dropped
  c.h.dispatch(msg::SessionFormFolderPicked(std::string("/srv/other")));
  EXPECT_EQ(c.app().sessions.new_session->workspace, "w2");
  c.h.dispatch(msg::SessionFormFolderPick());
  EXPECT_EQ(c.status(), "the session is being created; try again in a moment");
  c.h.dispatch(msg::SessionNewCancel());
  c.h.dispatch(msg::SessionFormFolderPicked(std::string("/srv/other")));  // the form is closed
  EXPECT_TRUE(c.h.take_commands().empty());

  // The sidebar's add project registers the folder straight away.
  c.h.runner.dialog_answer = {"/srv/side"};
  c.h.deliver(msg::WorkspaceAddPick());
  EXPECT_EQ(c.h.runner.dialog_titles, std::vector<std::string>{"Choose a project directory"})
      << "adding a project titles its picker as the form does";
  auto sent = commands_of<cmd::CreateWorkspace>(c.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/srv/side");
  EXPECT_EQ(c.status(), "registering workspace /srv/side…");
}

TEST(AddProject, WithoutTheHostTheHeldPromptIsDropped) {
  Harness h;
  h.tick();
  h.dispatch(msg::SessionNew());
  h.take_commands();
  h.app().sessions.new_session->creating = true;
  h.app().composer.pending_first_prompt = HeldPrompt{"hello", {}};
  h.dispatch(msg::ProjectAdd("/srv/p"));
  // An App with no LANG speaks Chinese, and so does its status line.
  EXPECT_EQ(h.app().session_model.status_line, "添加项目前请先连接 Host");
  EXPECT_FALSE(h.app().composer.pending_first_prompt);
  EXPECT_FALSE(h.app().sessions.new_session->creating);
  EXPECT_FALSE(h.app().sessions.pending_project_path);
  EXPECT_TRUE(h.take_commands().empty());
}

TEST(AddProject, FindsTheWorkspaceOfAFolder) {
  Connected c;
  testing::TempRoot dir;
  auto real = std::filesystem::canonical(dir.path());
  std::filesystem::create_directory(real / "proj");
  std::filesystem::create_directory_symlink(real / "proj", real / "link");
  c.h.inject(workspace_created("x", "w3", (real / "proj").string()));
  c.h.inject(workspace_created("x", "root", "/"));
  c.h.tick();
  struct Row {
    std::string folder;
    std::optional<std::string> id;
  };
  for (const auto& row : std::vector<Row>{{"/work/w1", "w1"},
                                          {" /work/w1/ ", "w1"},
                                          {"/work/w1\\", "w1"},
                                          {"/work/w1//\\", "w1"},
                                          {(real / "link").string(), "w3"},  // by its canonical form
                                          {"///", "root"},  // only separators: kept as typed; its canonical form is "/"
                                          {"/work/w1x", std::nullopt},
                                          {"", std::nullopt}}) {
    EXPECT_EQ(sessions::find_workspace_for_path(c.app().session_model, row.folder), row.id) << row.folder;
  }
}

TEST(Fork, OneForkAtATime) {
  Connected c;
  c.h.dispatch(msg::SessionOpen("A"));
  c.h.take_commands();
  c.h.dispatch(msg::SessionFork());
  EXPECT_EQ(commands_of<cmd::ForkSession>(c.h.take_commands()).size(), 1u);
  EXPECT_EQ(c.status(), "forking session…");
  c.h.dispatch(msg::SessionMenuFork("B"));
  EXPECT_TRUE(c.h.take_commands().empty());
  EXPECT_EQ(c.status(), "a branch is already opening");

  c.h.inject(ev::SessionForked{"F"});
  c.h.tick();
  EXPECT_FALSE(c.app().composer.pending_fork);
  EXPECT_EQ(c.app().session_model.selected_session_id, "F");
  c.h.take_commands();
  c.h.dispatch(msg::SessionMenuFork("B"));
  EXPECT_EQ(commands_of<cmd::ForkSession>(c.h.take_commands()).size(), 1u);

  // A refused fork frees the slot as well.
  c.h.inject(ev::Error{"session/fork", "x", "refused"});
  c.h.tick();
  EXPECT_FALSE(c.app().composer.pending_fork);

  c.app().session_model.selected_session_id.reset();
  c.h.dispatch(msg::SessionFork());  // nothing selected
  EXPECT_TRUE(c.h.take_commands().empty());

  Connected chinese(true);
  chinese.app().composer.pending_fork = PendingFork{};
  chinese.h.dispatch(msg::SessionMenuFork("B"));
  EXPECT_EQ(chinese.status(), "已有分支正在创建");
  chinese.h.dispatch(msg::WorkspaceAddPicked(std::nullopt));
  EXPECT_EQ(chinese.status(), "已取消选择目录");
}

TEST(Fork, ARewoundMessageToEditWaitsInTheNewBranchComposer) {
  Connected c;
  c.h.dispatch(msg::SessionOpen("A"));
  c.app().composer.composer_editor.set_text("unsent for A");
  ASSERT_TRUE(with_composer(c.app(), [&](ComposerRoom& room) { return request_fork(room, "A", 4, ComposerDraft{"edit me", {}}); }));
  c.h.inject(ev::SessionForked{"F"});
  c.h.tick();
  EXPECT_EQ(c.app().composer.composer_editor.text(), "edit me");
  EXPECT_EQ(c.status(), "rewound — edit the message and send it to the new branch");
  c.h.dispatch(msg::SessionOpen("A"));
  EXPECT_EQ(c.app().composer.composer_editor.text(), "unsent for A");
}

TEST(SessionMenus, RenameArchivePinAndMenus) {
  Connected c;
  c.h.dispatch(msg::SessionOpen("A"));
  c.h.take_commands();
  c.h.dispatch(msg::RenameStart());
  EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::SessionRename);
  c.h.dispatch(msg::RenameInput("   "));
  c.h.dispatch(msg::RenameSubmit());
  EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::SessionRename);
  EXPECT_EQ(c.status(), "rename needs a non-empty title");
  EXPECT_TRUE(c.h.take_commands().empty());
  c.h.dispatch(msg::RenameInput("  New title "));
  c.h.dispatch(msg::RenameSubmit());
  auto renames = commands_of<cmd::RenameSession>(c.h.take_commands());
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].title, "New title");
  EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::None);

  c.app().cursor_position = {10, 20};
  c.h.dispatch(msg::WorkspaceMenuOpen("w1"));
  c.h.dispatch(msg::SessionMenuOpen("A"));  // one of the two menus at a time
  EXPECT_FALSE(overlay_is<overlay::WorkspaceMenu>(c.app().overlay));
  ASSERT_TRUE(overlay_is<overlay::SessionMenu>(c.app().overlay));
  EXPECT_EQ(overlay_as<overlay::SessionMenu>(c.app().overlay)->anchor.x, 10.0f);
  c.h.dispatch(msg::SessionMenuPin(SessionPin{"A", true}));
  EXPECT_FALSE(overlay_is<overlay::SessionMenu>(c.app().overlay));
  EXPECT_EQ(c.h.take_command_names(), (Names{"PinSession"}));
  c.h.dispatch(msg::SessionMenuArchive("A"));
  auto archived = commands_of<cmd::ArchiveSession>(c.h.take_commands());
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_FALSE(archived[0].stop_activity);
  EXPECT_EQ(c.status(), "archiving session…");

  c.h.dispatch(msg::SessionMenuActions("B"));  // opens B with the actions menu
  EXPECT_TRUE(overlay_is<overlay::SessionActionsMenu>(c.app().overlay));
  EXPECT_EQ(c.app().session_model.selected_session_id, "B");
  c.h.dispatch(msg::ArchiveRestore("A"));  // an entry of the actions menu closes it
  EXPECT_FALSE(overlay_is<overlay::SessionActionsMenu>(c.app().overlay));

  c.h.dispatch(msg::SessionHover(std::string("A")));
  c.h.dispatch(msg::SessionHoverEnd("B"));
  EXPECT_EQ(c.app().sessions.hovered_session, "A");
  c.h.dispatch(msg::SessionHoverEnd("A"));
  EXPECT_FALSE(c.app().sessions.hovered_session);

  c.h.dispatch(msg::WorkspaceRenameStart("w2"));
  EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::WorkspaceRename);
  EXPECT_EQ(c.app().sessions.workspace_rename_text, "w2");
  c.h.dispatch(msg::AgentExpandToggle("ag"));
  c.h.dispatch(msg::AgentExpandToggle("ag"));
  EXPECT_TRUE(c.app().transcript.expanded_agents.empty());
}

// Rename from another session's row menu: that session opens first, and the dialog edits its
// title, not the one of the session that was open when the menu was used.
TEST(SessionMenus, RenameFromAnotherRowOpensThatSessionFirst) {
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "zh" : "en");
    Connected c(chinese);
    c.h.dispatch(msg::SessionOpen("aaaa-1"));
    c.h.take_commands();
    c.h.dispatch(msg::SessionMenuOpen("bbbb-2"));
    c.h.dispatch(msg::RenameStart());
    EXPECT_EQ(c.app().session_model.selected_session_id, "bbbb-2");
    auto follows = commands_of<cmd::FollowSession>(c.h.take_commands());
    ASSERT_EQ(follows.size(), 1u);
    EXPECT_EQ(follows[0].session_id, "bbbb-2");
    EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::SessionRename);
    EXPECT_EQ(c.app().sessions.session_rename_text, chinese ? "会话 bbbb" : "Session bbbb");

    // The menu of the open session itself opens nothing again.
    c.h.dispatch(msg::SessionMenuOpen("bbbb-2"));
    c.h.dispatch(msg::RenameStart());
    EXPECT_TRUE(c.h.take_commands().empty());
    EXPECT_EQ(open_dialog(c.app().overlay), DialogKind::SessionRename);
  }
}

}  // namespace
}  // namespace veknative::app
