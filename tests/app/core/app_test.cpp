#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/fold_follow_ups.hpp"
#include "app/collab/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/settings/messages.hpp"
#include "toolkit/runtime/task_impl.hpp"
#include "app/apps/state.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/messages.hpp"
#include "app/registry/kinds/count.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/guest_room/state.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/state.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/state.hpp"
#include "app/transcript/state.hpp"
#include "app/self_update/state.hpp"
#include "app/window/state.hpp"
#include "app/core/payload_names.hpp"
#include "app/core/messages.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;
using Names = std::vector<std::string>;

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

using testing::Started;

TEST(AppConstruction, FreshAppState) {
  HarnessOptions o;
  o.inputs.window_width = 1000;
  o.preferences.sidebar_width = 500;
  o.preferences.right_panel_width = 250;
  Harness h(o);
  EXPECT_EQ(h.app().session_model.status_line, "连接中…");  // in the window's language
  EXPECT_EQ(h.app().session_model.connection, model::Connection::NotYet);
  EXPECT_FALSE(h.app().session_model.selected_session_id);
  EXPECT_TRUE(h.app().preferences_ready);
  EXPECT_TRUE(is_chinese(h.app().ui_language));  // no locale variable: Chinese
  EXPECT_FLOAT_EQ(h.app().prefs.sidebar_width, 420.0f);
  EXPECT_FLOAT_EQ(h.app().prefs.preview_pane_width, 280.0f);
  EXPECT_FLOAT_EQ(h.app().transcript.transcript_viewport_height, 900.0f - 180.0f);
  EXPECT_EQ(h.app().git.current_branch_text, "");  // until git names the session folder's branch
  EXPECT_EQ(h.app().prefs.default_permission, "workspace-write");
  EXPECT_EQ(h.app().prefs.transcript_item_limit, 200u);
  EXPECT_TRUE(h.take_commands().empty());  // construction sends nothing

  HarnessOptions narrow;
  narrow.inputs.window_width = 700;
  narrow.env = {{"LANG", "en_US.UTF-8"}, {"VEK_NO_GRADIENTS", "false"}};
  Harness n(narrow);
  EXPECT_FLOAT_EQ(n.app().prefs.sidebar_width, 220.0f);
  EXPECT_FALSE(is_chinese(n.app().ui_language));
  EXPECT_TRUE(n.app().prefs.no_gradients);

  HarnessOptions zero;
  zero.env = {{"VEK_NO_GRADIENTS", "0"}};
  EXPECT_FALSE(Harness(zero).app().prefs.no_gradients);
}

TEST(AppConstruction, GuestRoomsFromTheConfigurationRoot) {
  struct Row {
    const char* file;
    std::vector<GuestRoom> rooms;
  };
  GuestRoom one{"https://r", "s", "c", std::nullopt, "read", "viewer", 0};
  GuestRoom full{"https://r2", "s2", "c2", std::string("T"), "write", "editor", 42};
  std::vector<Row> rows = {
      {R"({"roomBase":"https://r","slug":"s","cookie":"c"})", {one}},
      {R"({"rooms":[{"roomBase":"https://r","slug":"s","cookie":"c","lastSeenMs":-5},
                    {"roomBase":"x","slug":"y"},
                    {"roomBase":"https://r2","slug":"s2","cookie":"c2","title":"T","tier":"write","role":"editor","lastSeenMs":42}]})",
       {one, full}},
      {R"({"rooms":[{"roomBase":"https://r","slug":"s","cookie":"c","lastSeenMs":1.5}]})", {one}},
      {"not json", {}},
      {R"({"other":1})", {}},
  };
  for (const auto& row : rows) {
    HarnessOptions o;
    o.prepare_root = [&](const std::filesystem::path& root) { write_file(root / "collab-guest.json", row.file); };
    Harness h(o);
    EXPECT_EQ(h.app().collab_rooms.rooms, row.rooms) << row.file;
  }
  EXPECT_TRUE(Harness().app().collab_rooms.rooms.empty());  // no file
}

TEST(AppConstruction, TranslationCatalogs) {
  TranslationRegistry reg;
  testing::TempRoot root;
  auto i18n = root.path() / "i18n";
  EXPECT_EQ(load_translation_catalogs(reg, i18n).value(), 0u);
  EXPECT_EQ(reg.revision, 0u);
  write_file(i18n / "tools" / "EN.json", R"({"strings":{"a":"A"}})");
  write_file(i18n / "tools" / "x.JSON", R"({"strings":{"a":"skipped"}})");
  write_file(i18n / "tools" / "notes.txt", "skipped");
  write_file(i18n / "tools" / "zh.json", R"({"locale":" zh_Hans ","namespace":"tools","strings":{"a":"甲"}})");
  auto loaded = load_translation_catalogs(reg, i18n);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value(), 2u);
  EXPECT_EQ(reg.revision, 1u);
  EXPECT_EQ(reg.catalogs["tools"]["en"]["a"], "A");
  EXPECT_EQ(reg.catalogs["tools"]["zh_hans"]["a"], "甲");

  struct Bad {
    const char* body;
    const char* expected_tail;
  };
  for (auto bad : {Bad{R"({"locale":"1234","strings":{}})", "1234 is not a BCP 47-style locale tag"},
                   Bad{R"({"namespace":"other","strings":{}})", "namespace other does not match directory ns"},
                   Bad{R"({"strings":{}} trailing)", ""}}) {
    testing::TempRoot r;
    write_file(r.path() / "ns" / "a.json", bad.body);
    TranslationRegistry fresh;
    auto res = load_translation_catalogs(fresh, r.path());
    ASSERT_FALSE(res.ok()) << bad.body;
    EXPECT_NE(res.error().find(std::string(bad.expected_tail)), std::string::npos) << res.error();
    EXPECT_EQ(fresh.revision, 0u);
  }
}

// Scenario rows of the tick and the Host connection.
TEST(AppTick, ConnectedAsksForSessionsAndStartupRequests) {
  Started s;
  EXPECT_TRUE(s.h.take_command_names().empty());  // the first tick ends at the tickets load
  s.h.inject(testing::connected());
  s.h.tick();
  EXPECT_EQ(s.h.take_command_names(),
            (Names{"ListSessions", "LoadModelCatalog", "LoadPermissionCatalog", "InitializeDefaultWorkspace",
                   "LoadDesktopCapabilities"}));
  EXPECT_EQ(s.h.app().session_model.status_line, "connected");  // the Host's news in English, whatever the window's language
  s.h.tick();  // once-requests are not repeated
  EXPECT_TRUE(s.h.take_command_names().empty());
}

// Counts the catalogue requests among the commands sent since the last call.
int catalogue_requests(testing::Harness& h) {
  int n = 0;
  for (const auto& name : h.take_command_names()) n += name == "LoadModelCatalog";
  return n;
}

TEST(AppTick, CatalogueOnFirstConnectedStepThenOnItsTimerEveryFourSeconds) {
  using std::chrono::milliseconds;
  Started s;
  s.h.inject(testing::connected());
  s.h.tick();
  EXPECT_EQ(catalogue_requests(s.h), 1);
  // No tick asks again: the retry is a deadline the window's timer waits for.
  s.h.tick(200);
  EXPECT_EQ(catalogue_requests(s.h), 0);
  ASSERT_EQ(s.h.app().next_wait_deadline(), s.h.clock->now() + milliseconds(4000));
  const auto wait = [&s](milliseconds d) {
    s.h.clock->advance(d);
    s.h.deliver(msg::WaitsDue());
    return catalogue_requests(s.h);
  };
  EXPECT_EQ(wait(milliseconds(3990)), 0) << "a timer come early asks nothing";
  EXPECT_EQ(wait(milliseconds(10)), 1);
  EXPECT_EQ(wait(milliseconds(4000)), 1);

  // Once a catalogue arrives the timer stops.
  s.h.inject(protocol::ev::ModelCatalog{});
  s.h.tick();
  EXPECT_FALSE(s.h.app().next_wait_deadline());
  EXPECT_EQ(wait(milliseconds(8000)), 0);
}

TEST(AppTick, CatalogueWaitsWhileDisconnected) {
  Started s;
  s.h.tick(5);
  EXPECT_TRUE(s.h.take_command_names().empty());
  s.h.inject(protocol::ev::Disconnected{"gone"});
  s.h.tick(3);
  EXPECT_TRUE(s.h.take_command_names().empty());
}

TEST(AppTick, RememberedSessionIsSelectedAndFollowed) {
  struct Row {
    std::optional<std::string> remembered;
    std::vector<std::string> listed;
    std::vector<std::string> archived;
    std::optional<std::string> picked;
  };
  for (const auto& row : {Row{"s2", {"s1", "s2"}, {}, "s2"}, Row{"gone", {"s1", "s2"}, {}, "s1"},
                          Row{std::nullopt, {"s1", "s2"}, {"s1"}, "s2"}, Row{std::nullopt, {}, {}, std::nullopt}}) {
    HarnessOptions o;
    o.inputs.session = row.remembered;
    Started s(o);
    s.h.inject(testing::connected());
    protocol::ev::WorkspaceBaseline b;
    b.baseline.archived_session_ids = row.archived;
    s.h.inject(std::move(b));
    s.h.inject(testing::session_list(row.listed));
    s.h.tick();
    auto cmds = s.h.take_commands();
    EXPECT_EQ(s.h.app().session_model.selected_session_id, row.picked);
    std::optional<std::string> followed;
    int follows = 0;
    for (const auto& c : cmds)
      if (auto* f = std::get_if<protocol::cmd::FollowSession>(&c)) {
        followed = f->session_id;
        ++follows;
      }
    EXPECT_EQ(followed, row.picked);
    EXPECT_EQ(follows, row.picked ? 1 : 0);
    s.h.tick(2);
    for (const auto& c : s.h.take_commands()) EXPECT_FALSE(std::holds_alternative<protocol::cmd::FollowSession>(c));
  }
}

TEST(AppTick, SelectingASessionRequestsProjectionsAndScrollsToTheEnd) {
  Started s;
  s.h.inject(testing::connected());
  s.h.inject(testing::session_list({"s1"}));
  s.h.tick();
  auto names = s.h.take_command_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "LoadProjections"), names.end());
  // The transcript follows the new selection in the same update and scrolls to its end once.
  EXPECT_TRUE(s.h.app().transcript.transcript_follow);
  EXPECT_TRUE(s.h.app().transcript.transcript_jump_pending);
  EXPECT_EQ(s.h.runner.operations, 1);  // the scroll snap of the transcript
  s.h.tick();
  EXPECT_EQ(s.h.runner.operations, 1);
  names = s.h.take_command_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "LoadProjections"), 0);
}

TEST(AppTick, AutoSessionAfterDefaultWorkspace) {
  HarnessOptions o;
  o.env = {{"LANG", "en_US.UTF-8"}};  // the status line below is the English one
  o.inputs.auto_session = true;
  Started s(o);
  s.h.inject(testing::connected());
  s.h.inject(testing::session_list({}));
  s.h.tick();
  for (const auto& n : s.h.take_command_names()) EXPECT_NE(n, "CreateSession");
  s.h.inject(testing::workspace_baseline({"w1"}));
  s.h.tick();
  std::vector<protocol::cmd::CreateSession> creates;
  for (auto& c : s.h.take_commands())
    if (auto* cs = std::get_if<protocol::cmd::CreateSession>(&c)) creates.push_back(*cs);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].workspace_id, std::optional<std::string>("w1"));
  EXPECT_FALSE(creates[0].cwd);
  EXPECT_EQ(s.h.app().session_model.status_line, "creating startup session…");
  s.h.tick(3);
  for (const auto& n : s.h.take_command_names()) EXPECT_NE(n, "CreateSession");

  HarnessOptions with_cwd = o;
  with_cwd.inputs.cwd = "/src/project";
  Started c(with_cwd);
  c.h.inject(testing::connected());
  c.h.inject(testing::workspace_baseline({"w1"}));
  c.h.inject(testing::session_list({}));
  c.h.tick();
  int found = 0;
  for (auto& cmd : c.h.take_commands())
    if (auto* cs = std::get_if<protocol::cmd::CreateSession>(&cmd)) {
      ++found;
      EXPECT_FALSE(cs->workspace_id);
      EXPECT_EQ(cs->cwd, std::optional<std::string>("/src/project"));
    }
  EXPECT_EQ(found, 1);
}

TEST(AppTick, PickImageAtStartOpensTheImageDialogOnce) {
  HarnessOptions o;
  o.inputs.pick_image = true;
  testing::Harness h(o);
  // The start's batch posts the dialog's message; its task is the image dialog.
  h.runner.dialog_answer = {"/tmp/a.png"};
  std::vector<Message> out;
  for (auto& m : h.runner.run(h.start_task))
    if (m.kind() == kind::AttachImagePick) out = h.runner.run(h.dispatch(std::move(m)));
  EXPECT_EQ(h.runner.dialogs, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], msg::AttachPicked(Path("/tmp/a.png")));
  // The connected requests go as the Host connects, and no dialog opens again.
  h.inject(testing::connected());
  h.tick(3);
  EXPECT_EQ(h.take_command_names(), (Names{"ListSessions", "LoadModelCatalog", "LoadPermissionCatalog",
                                          "InitializeDefaultWorkspace", "LoadDesktopCapabilities"}));
  EXPECT_EQ(h.runner.dialogs, 1);
}

// Every road that opens a file dialog: when none can come up (its program missing), the status
// line says why, in the window's language, and nothing looks picked.
TEST(AppTick, AFileDialogThatCannotComeUpSaysWhyOnTheStatusLine) {
  const std::pair<const char*, std::string> languages[] = {
      {"en_US.UTF-8", "The file dialog could not be opened: cannot start it: No such file or directory"},
      {"zh_CN.UTF-8", "无法打开文件对话框：cannot start it: No such file or directory"},
  };
  const Message openers[] = {msg::AttachImagePick(), msg::AttachFilePick(), msg::AttachFilesPick()};
  for (const auto& [lang, expected] : languages) {
    HarnessOptions o;
    o.env = {{"LANG", lang}};
    testing::Harness h(o);
    h.runner.dialog_failure = "cannot start it: No such file or directory";
    for (const auto& opener : openers) {
      SCOPED_TRACE(std::string(lang) + " " + std::string(opener.name()));
      h.app().session_model.status_line.clear();
      const int before = h.runner.dialogs;
      for (auto& answer : h.runner.run(h.dispatch(Message(opener)))) {
        EXPECT_EQ(answer.kind(), kind::FileDialogFailed);
        h.runner.run(h.dispatch(std::move(answer)));
      }
      EXPECT_EQ(h.runner.dialogs, before + 1);
      EXPECT_EQ(h.app().session_model.status_line, expected);
      EXPECT_TRUE(h.app().composer.composer_files.empty());
    }
  }
}

// The features follow the session model's changes in the update that made them (a session picked
// at start brings its projections in the same update); a message that changes nothing of the model
// posts no follow, and a follow that finds nothing new asks for nothing again.
TEST(ModelFollows, AChangeIsFollowedInItsOwnUpdateAndAStillMessageFollowsNothing) {
  Started s;
  s.h.inject(testing::connected());
  s.h.inject(testing::workspace_baseline({"w1"}));
  s.h.inject(testing::session_list({"s1", "s2"}));
  s.h.tick();
  auto names = s.h.take_command_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "FollowSession"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "LoadProjections"), 1);
  const auto settled = s.h.app().followed_marks;
  EXPECT_EQ(settled.revision, s.h.app().session_model.revision);
  EXPECT_EQ(settled.selected, std::optional<std::string>("s1"));

  s.h.deliver(msg::TasksMenuToggle());
  s.h.deliver(msg::TasksMenuClose());
  EXPECT_TRUE(s.h.app().followed_marks == settled);
  EXPECT_TRUE(s.h.take_command_names().empty());

  ++s.h.app().session_model.revision;
  s.h.deliver(msg::TasksMenuToggle());
  EXPECT_EQ(s.h.app().followed_marks.revision, s.h.app().session_model.revision);
  EXPECT_TRUE(s.h.take_command_names().empty()) << "nothing new to ask for";

  s.h.deliver(msg::SessionOpen("s2"));
  EXPECT_EQ(s.h.take_command_names(), (Names{"FollowSession", "LoadProjections"}));
  EXPECT_EQ(s.h.app().followed_marks.selected, std::optional<std::string>("s2"));
}

// A connected window showing "s1" with the Host's catalogue, a preset held for the Host's word.
void hold_preset(Started& s) {
  s.h.inject(testing::connected());
  s.h.inject(testing::session_list({"s1"}));
  s.h.inject(protocol::ev::ModelCatalog{});
  s.h.tick();
  s.h.deliver(msg::PermissionPresetHold("read-only"));
}

// A control projection leaves the model's revision (and what is cached by it) alone, but what
// reads the projections follows it: the preset the Host confirms there stops waiting at once.
TEST(ModelFollows, APresetConfirmedByAControlProjectionStopsWaitingAtOnce) {
  Started s;
  hold_preset(s);
  ASSERT_TRUE(s.h.app().pickers.pending_permission_preset);
  const auto revision = s.h.app().session_model.revision;
  s.h.inject(protocol::ev::ControlProjection{"s1", "permissions", {{"currentValue", "read-only"}}, 1});
  s.h.tick();
  EXPECT_EQ(s.h.app().session_model.revision, revision);
  EXPECT_FALSE(s.h.app().pickers.pending_permission_preset);
  EXPECT_FALSE(s.h.app().next_wait_deadline());
}

TEST(AppTick, APresetTheHostDoesNotConfirmIsLetGoAfterTwoSecondsOnItsTimer) {
  using std::chrono::milliseconds;
  Started s;
  hold_preset(s);
  ASSERT_EQ(s.h.app().next_wait_deadline(), s.h.clock->now() + milliseconds(2000));
  s.h.tick(100);  // ticks count nothing
  s.h.clock->advance(milliseconds(1990));
  s.h.deliver(msg::WaitsDue());
  EXPECT_TRUE(s.h.app().pickers.pending_permission_preset);
  s.h.clock->advance(milliseconds(10));
  s.h.deliver(msg::WaitsDue());
  EXPECT_FALSE(s.h.app().pickers.pending_permission_preset);
  EXPECT_FALSE(s.h.app().next_wait_deadline()) << "no timer is left running";
}

TEST(AppTick, BranchOfTheSessionFolderAskedOncePerFolder) {
  Started s;
  s.h.git->branches["/p"] = "feature";
  s.h.app().session_model.selected_session_id = "s1";
  model::SessionTranscript t;
  t.session_id = "s1";
  t.cwd = "/p";
  s.h.app().session_model.open_session = t;
  s.h.tick(3);
  EXPECT_EQ(s.h.app().git.current_branch_text, "feature");
  EXPECT_EQ(s.h.git->asked.size(), 1u);
  s.h.app().session_model.open_session->cwd = "/q";  // git knows no branch there: no repository
  ++s.h.app().session_model.revision;
  s.h.tick();
  EXPECT_EQ(s.h.app().git.current_branch_text, "");
}

TEST(AppDispatch, MenuPrologueClosesForExactlyItsKinds) {
  const std::set<std::size_t> closing = {74, 96, 183, 186, 187, 257, 318, 321, 327, 387, 390, 403, 404};
  // Kinds whose own handler closes the menu: its toggle and close, and the menus, pickers and
  // dialogs that take its place in the overlay slot.
  const std::set<std::size_t> own_close = {16,  106, 107, 140, 166, 172, 177, 188, 243, 245, 250, 252,
                                           273, 306, 338, 351, 352, 354, 356, 357, 358, 363, 479, 481,
                                           kind_number(kind::RenameDialogShow), kind_number(kind::ModelFormShow),
                                           kind_number(kind::TopmostOverlayClose) /* Escape's close of the topmost overlay */,
                                           kind_number(kind::FileTreeToggle) /* the header's files button, by the rail's toggle it posts */};
  Started s(HarnessOptions{.host_link = false});
  for (std::size_t n = 0; n < kMessageKindCount; ++n) {
    s.h.app().overlay = overlay::SessionActionsMenu{};
    (void)s.h.app().update(default_message(static_cast<MessageKind>(n)));
    EXPECT_EQ(overlay_is<overlay::SessionActionsMenu>(s.h.app().overlay), closing.count(n) == 0 && own_close.count(n) == 0) << n;
  }
  // With the menu closed nothing opens it.
  s.h.app().overlay.reset();
  (void)s.h.app().update(msg::ArchiveOpenSession());
  EXPECT_FALSE(overlay_is<overlay::SessionActionsMenu>(s.h.app().overlay));
}

TEST(AppDispatch, UnbuiltKindsChangeNothingAndReturnNoWork) {
  Started s;
  for (auto n : {114, 361, 406, 438}) {
    auto task = s.h.app().update(default_message(static_cast<MessageKind>(n)));
    EXPECT_TRUE(task.empty()) << n;
  }
  EXPECT_TRUE(s.h.take_commands().empty());
}

// The sidebar's group fold and the replies' reasoning switch flip back on a second press; a
// backdrop press changes nothing at all.
TEST(AppDispatch, FoldReasoningAndBackdropPresses) {
  Started s;
  auto& a = s.h.app();
  a.sessions.collapsed_sidebar_groups = {"w2"};
  s.h.deliver(msg::SidebarWorkspaceFoldToggled("w1"));
  s.h.deliver(msg::SidebarWorkspaceFoldToggled("other"));
  EXPECT_EQ(a.sessions.collapsed_sidebar_groups, (std::set<std::string>{"other", "w1", "w2"}));
  s.h.deliver(msg::SidebarWorkspaceFoldToggled("w2"));
  s.h.deliver(msg::SidebarWorkspaceFoldToggled("other"));
  EXPECT_EQ(a.sessions.collapsed_sidebar_groups, (std::set<std::string>{"w1"}));

  EXPECT_FALSE(a.transcript.show_reasoning);
  s.h.deliver(msg::ReasoningVisibilityToggled({7, false, {}, true}));
  EXPECT_EQ(a.transcript.reasoning_open, (std::map<std::uint64_t, bool>{{7, true}}));
  s.h.deliver(msg::ReasoningVisibilityToggled({7, false, {}, false}));
  EXPECT_EQ(a.transcript.reasoning_open, (std::map<std::uint64_t, bool>{{7, false}}));
  EXPECT_FALSE(a.transcript.show_reasoning) << "a reply's toggle is its own";

  EXPECT_TRUE(a.update(msg::BackdropPressed()).empty());
  EXPECT_EQ(a.sessions.collapsed_sidebar_groups, (std::set<std::string>{"w1"}));
  EXPECT_FALSE(a.transcript.show_reasoning);
  EXPECT_TRUE(s.h.take_commands().empty());
}

TEST(AppHostLink, CommandsWithoutAClientAreDropped) {
  const auto list_sessions = [](App& app) {
    std::vector<Effect> effects{protocol::HostCommand(protocol::cmd::ListSessions{})};
    EXPECT_TRUE(app.carry_out(std::move(effects), Task::none()).empty());
  };
  Started none(HarnessOptions{.host_link = false});
  list_sessions(none.h.app());
  EXPECT_EQ(none.h.app().session_model.status_line, "连接中…");

  Started stopped;
  stopped.h.stop_host_client();
  list_sessions(stopped.h.app());  // neither blocks nor fails
  EXPECT_TRUE(stopped.h.take_commands().empty());
}

// The tick's steps, a handler's and a Host reply's chain send only through the carrying out of
// effects, which counts every command it puts on the channel.
TEST(AppHostLink, EveryCommandSentIsCounted) {
  Harness h;
  testing::connect_with_sessions(h, {"s1", "s2"});
  h.deliver(msg::SessionShow("s2"));
  h.deliver(msg::NewSessionFormShow(std::nullopt));
  h.inject(protocol::ev::SessionCreated{"s3"});
  h.tick(2);
  const auto sent = h.take_commands();
  EXPECT_GE(sent.size(), 6u);
  EXPECT_EQ(h.app().commands_sent, sent.size());
}

TEST(AppHostEvents, RoomRequestsAreAnsweredForTheRoom) {
  Started s;
  s.h.collab->rooms = {{"room-session", false}, {"taking-room", true}};
  auto request = [](std::string agent, std::string event, std::string id) {
    protocol::ev::Waterfall w;
    w.event = std::move(event);
    w.event_id = std::move(id);
    w.agent_id = std::move(agent);
    w.client_id = "c1";
    w.request = nlohmann::json::object();
    return protocol::HostEvent(std::move(w));
  };
  s.h.inject(request("room-session", "approval/request", "e1"));
  s.h.inject(request("taking-room", "user-questions/request", "e2"));
  s.h.inject(request("room-session", "user-questions/request", "e3"));
  s.h.inject(request("desk", "approval/request", "e4"));
  s.h.tick();
  auto cmds = s.h.take_commands();
  ASSERT_EQ(cmds.size(), 1u);
  const auto& answer = std::get<protocol::cmd::AnswerEvent>(cmds[0]);
  EXPECT_EQ(answer.client_id, "c1");
  EXPECT_EQ(answer.event_id, "e1");
  EXPECT_EQ(answer.outcome.dump(), R"({"kind":"result","value":"rejected"})");
  EXPECT_EQ(s.h.collab->audits, (std::vector<std::pair<std::string, std::string>>{{"room-session", "approval_auto_denied"}}));
  EXPECT_EQ(s.h.collab->forwarded, (std::vector<std::string>{"e2"}));
  // Only the room's declined question and the desk's approval reach the session model.
  ASSERT_EQ(s.h.app().session_model.approvals.size(), 1u);
  EXPECT_EQ(s.h.app().session_model.approvals[0].event_id, "e4");
}

TEST(AppHostEvents, EventsApplyInArrivalOrderOnTheNextTick) {
  Started s;
  s.h.inject(testing::session_list({"a"}));
  s.h.inject(testing::session_list({"b", "c"}));
  EXPECT_TRUE(s.h.app().session_model.sessions.empty());  // nothing before the tick
  s.h.tick();
  ASSERT_EQ(s.h.app().session_model.sessions.size(), 2u);
  EXPECT_EQ(s.h.app().session_model.sessions[0].session_id, "b");
}

// The Host client's wake: every waiting event is a message of its own, in arrival order, each
// handed to `update` by itself (no update takes in the events of another), then the step after
// them, which sees what they did (the session listed by the last event is chosen and followed).
TEST(AppHostEvents, AWakeHandsEachEventToUpdateAsItsOwnMessageThenTheStep) {
  Started s;
  s.h.take_commands();
  s.h.inject(testing::connected());
  s.h.inject(testing::workspace_baseline({"veknative"}));
  s.h.inject(testing::session_list({"a"}));
  // The wake of any other service takes no Host event in.
  (void)s.h.app().update(msg::ServicesReported());
  EXPECT_TRUE(s.h.app().session_model.sessions.empty());

  auto messages = s.h.app().take_host_events();
  std::vector<MessageKind> kinds;
  for (const auto& m : messages) kinds.push_back(m.kind());
  EXPECT_EQ(kinds, (std::vector<MessageKind>{kind::HostEventArrived, kind::HostEventArrived, kind::HostEventArrived,
                                             kind::ReportsStep}));
  (void)s.h.app().update(messages[0]);
  (void)s.h.app().update(messages[1]);
  EXPECT_TRUE(s.h.app().session_model.sessions.empty()) << "one event an update";
  (void)s.h.app().update(messages[2]);
  ASSERT_EQ(s.h.app().session_model.sessions.size(), 1u);
  (void)s.h.app().update(messages[3]);
  EXPECT_EQ(s.h.app().session_model.selected_session_id, std::optional<std::string>("a"));
  auto follows = testing::commands_of<protocol::cmd::FollowSession>(s.h.take_commands());
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(follows[0].session_id, "a");
  // Nothing waiting: no message at all.
  EXPECT_TRUE(s.h.app().take_host_events().empty());
}

// The follow-ups after the fold run phase by phase, within a phase in the order the features
// registered them (their folders' order, the core's last).
TEST(AppHostEvents, FollowUpsAfterTheFoldRunByPhaseThenInRegistrationOrder) {
  const auto registered = fold_follow_ups_registered();
  const auto run = fold_follow_ups_in_run_order();
  ASSERT_EQ(run.size(), registered.size());
  for (const FoldPhase phase : {FoldPhase::Waits, FoldPhase::Follows, FoldPhase::Chains}) {
    std::vector<std::string_view> in_registration, in_run;
    for (const auto& f : registered)
      if (f.phase == phase) in_registration.push_back(f.follow);
    for (const auto& f : run)
      if (f.phase == phase) in_run.push_back(f.follow);
    EXPECT_EQ(in_run, in_registration) << static_cast<int>(phase);
  }
  for (std::size_t i = 1; i < run.size(); ++i) EXPECT_LE(run[i - 1].phase, run[i].phase) << run[i].follow;
}

TEST(AppHostEvents, EventsFinishedBeforeTheModelLeaveItUnchanged) {
  Started s;
  const auto before = s.h.app().session_model.revision;
  s.h.inject(protocol::ev::Completion{"text"});
  s.h.inject(protocol::ev::Error{"pluginManager/list", "E", "nope"});
  s.h.inject(protocol::ev::PathOpened{"/x", true});
  s.h.tick();
  EXPECT_EQ(s.h.app().session_model.revision, before);
  EXPECT_EQ(s.h.app().settings.completion_result, (CompletionResult{"text", false}));
}

TEST(AppResets, SessionSwitchResetsViewAndQuestionState) {
  Started s;
  auto& app = s.h.app();
  app.session_model.selected_session_id = "A";
  app.transcript.item_notice = ItemNotice{"copied", std::nullopt, "k", 3};
  testing::reset_session_view(app);
  EXPECT_TRUE(app.transcript.transcript_follow);
  EXPECT_FALSE(app.transcript.item_notice);
  app.session_model.selected_session_id.reset();
  testing::reset_session_view(app);
  EXPECT_FALSE(app.transcript.transcript_follow);

  app.transcript.item_notice = ItemNotice{"copied", std::nullopt, "k", 3};
  testing::tick_notice(app);
  testing::tick_notice(app);
  EXPECT_TRUE(app.transcript.item_notice);
  testing::tick_notice(app);
  EXPECT_FALSE(app.transcript.item_notice);

  model::PendingQuestion q;
  q.event_id = "q1";
  q.questions.resize(3);
  app.session_model.questions = {q};
  app.transcript.question_answers["old"] = {};
  app.transcript.question_index["old"] = 2;
  testing::prune_question_state(app);
  EXPECT_EQ(app.transcript.question_answers.size(), 1u);
  EXPECT_EQ(app.transcript.question_answers["q1"].size(), 3u);
  EXPECT_EQ(app.transcript.question_index["q1"], 0u);

  app.git.branch_list = {"main"};
  testing::close_branch_panel(app);
  testing::close_branch_panel(app);
  EXPECT_TRUE(app.git.branch_list.empty());
}

TEST(AppFrameLog, ReportsEveryTwoSecondsWhenSwitchedOn) {
  for (auto [value, on] : std::vector<std::pair<const char*, bool>>{
           {" OFF ", false}, {"False", false}, {"0", false}, {"", false}, {"1", true}, {"yes", true}, {"on", true}}) {
    EXPECT_EQ(frame_log_wanted(std::string_view(value)), on) << value;
  }
  EXPECT_FALSE(frame_log_wanted(std::nullopt));

  HarnessOptions o;
  o.env = {{"VEKNATIVE_FRAME_LOG", "1"}};
  Started s(o);
  ASSERT_TRUE(s.h.app().window.view_flags.frame_stats);
  s.h.clock->advance(std::chrono::milliseconds(1900));
  s.h.tick();
  EXPECT_TRUE(s.h.frame_sink->lines.empty());
  s.h.clock->advance(std::chrono::milliseconds(100));
  s.h.tick();
  ASSERT_EQ(s.h.frame_sink->lines.size(), 1u);
  EXPECT_EQ(s.h.frame_sink->lines[0], "frame-log: 0.0 fps · view avg 0.0 ms · worst 0.0 ms · pump avg 0.0 ms over 0 events");
  EXPECT_EQ(s.h.app().window.view_flags.frame_stats->frames, 0u);

  Started off;
  EXPECT_FALSE(off.h.app().window.view_flags.frame_stats);
}

TEST(AppFrameLog, ViewFiguresComeFromTheToolkitsTimingOfEachWindow) {
  using std::chrono::milliseconds;
  HarnessOptions o;
  o.env = {{"VEKNATIVE_FRAME_LOG", "1"}};
  Started s(o);
  App& app = s.h.app();
  // The runtime built the setup screen before it showed the App: those builds are not the window's.
  toolkit::ViewTimes times;
  times.add(milliseconds(40));
  times.add(milliseconds(30));
  app.attach_view_times(&times);
  ASSERT_EQ(app.view_times(), &times);
  times.add(milliseconds(5));
  times.add(milliseconds(3));
  times.add(milliseconds(4));
  (void)app.view();  // the App's own view counts nothing: the runtime times it
  s.h.clock->advance(milliseconds(2000));
  s.h.tick();
  ASSERT_EQ(s.h.frame_sink->lines.size(), 1u);
  EXPECT_EQ(s.h.frame_sink->lines[0], "frame-log: 1.5 fps · view avg 4.0 ms · worst 5.0 ms · pump avg 0.0 ms over 0 events");

  // The next window counts only the builds after the report, its worst among them alone.
  times.add(milliseconds(1));
  s.h.clock->advance(milliseconds(2000));
  s.h.tick();
  ASSERT_EQ(s.h.frame_sink->lines.size(), 2u);
  EXPECT_EQ(s.h.frame_sink->lines[1], "frame-log: 0.5 fps · view avg 1.0 ms · worst 1.0 ms · pump avg 0.0 ms over 0 events");
  app.attach_view_times(nullptr);
}

}  // namespace
}  // namespace veknative::app
