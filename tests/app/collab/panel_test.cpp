// The owner's collaboration handlers on a record of their own, against a collaboration port that
// plays the service: the panel's state, the window's notice line and the effects after each
// message, the background jobs run and their answers handed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/collab/handlers.hpp"
#include "app/collab/parts.hpp"
#include "app/core/services.hpp"
#include "app/file_writes.hpp"
#include "app/guest_room/messages.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/window.hpp"
#include "slice_run.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::app {
namespace {

using Kind = CollabPanelMsg::Kind;

// The service as the panel reaches it: a room per workspace that the test sets, and every call
// written down in order.
class ScriptedRooms : public CollabRooms {
 public:
  std::map<std::string, CollabRoomInfo> rooms;
  CollabSettingsInfo config;
  std::vector<std::string> calls;
  std::vector<CollabSettingChange> changes;
  std::optional<std::string> remote;  // the relay's join base
  std::optional<CollabError> fail;    // the next blocking operation's error
  bool throws = false;                // the next merge throws
  std::size_t replayed = 0;
  std::vector<std::tuple<std::string, std::string, nlohmann::json>> replies;
  std::vector<std::pair<std::string, CollabError>> start_failures;
  std::optional<std::string> unsaved;  // why the next drain could not store the rooms' state
  std::optional<bool> worktree;

  std::vector<CollabRoomInfo> list_rooms() const override {
    std::vector<CollabRoomInfo> out;
    for (const auto& [ws, room] : rooms) out.push_back(room);
    return out;
  }
  std::optional<CollabRoomInfo> room_for_workspace(std::string_view ws) const override {
    auto it = rooms.find(std::string(ws));
    if (it == rooms.end()) return std::nullopt;
    return it->second;
  }
  CollabSettingsInfo settings() const override { return config; }
  std::optional<std::string> remote_base() const override { return remote; }
  std::optional<std::string> setting_failure;  // set: saving a settings change fails for this reason
  std::optional<std::string> change_setting(const CollabSettingChange& c) override {
    changes.push_back(c);
    return setting_failure;
  }
  std::size_t retry_deliveries(std::size_t limit) override {
    calls.push_back("retry " + std::to_string(limit));
    return replayed;
  }
  Result<std::pair<std::uint64_t, std::string>, CollabError> export_audit() override {
    calls.push_back("export audit");
    return std::pair<std::uint64_t, std::string>{12, "/home/u/.config/veknative/collab-audit-export-1.jsonl"};
  }
  bool set_remote(bool on) override {
    calls.push_back(on ? "remote" : "lan");
    return !on || remote.has_value();
  }
  Result<void, CollabError> set_guest_role(std::string_view space, std::string_view guest, bool editor) override {
    calls.push_back(fmt::format("role {} {} {}", space, guest, editor));
    if (fail) return err(*std::exchange(fail, std::nullopt));
    return {};
  }
  void kick_guest(std::string_view space, std::string_view guest) override {
    calls.push_back(fmt::format("kick {} {}", space, guest));
  }
  std::optional<std::string> write_bridge_state(const std::vector<CollabBridgeWorkspace>& ws) override {
    calls.push_back("bridge " + std::to_string(ws.size()));
    return std::nullopt;
  }
  void set_worktree_available(bool on) override { worktree = on; }
  Result<void, CollabError> start_sharing(const vek::wire::HostEndpoint& host, const CollabShareRequest& r) override {
    calls.push_back(fmt::format("start {} write={} isolate={} precheck={} from={} host={}", r.workspace_id, r.write, r.isolate,
                                r.precheck, r.source_session.value_or("-"), host.base));
    if (fail) return err(*std::exchange(fail, std::nullopt));
    return {};
  }
  Result<std::string, CollabError> merge_branch(std::string_view space) override {
    calls.push_back(fmt::format("merge {}", space));
    if (std::exchange(throws, false)) throw std::runtime_error("the disk went away");
    if (fail) return err(*std::exchange(fail, std::nullopt));
    return std::string("c0ffee");
  }
  Result<void, CollabError> discard_branch(std::string_view space) override {
    calls.push_back(fmt::format("discard {}", space));
    if (fail) return err(*std::exchange(fail, std::nullopt));
    return {};
  }
  Result<void, CollabError> stop_sharing(std::string_view ws) override {
    calls.push_back(fmt::format("stop {}", ws));
    if (fail) return err(*std::exchange(fail, std::nullopt));
    rooms.erase(std::string(ws));
    return {};
  }
  void follow_bridge(const std::optional<vek::wire::HostEndpoint>& host, const std::vector<CollabBridgeWorkspace>& ws) override {
    std::size_t sessions = 0;
    for (const auto& w : ws) sessions += w.sessions.size();
    calls.push_back(host ? "follow " + std::to_string(ws.size()) + ":" + std::to_string(sessions) : std::string("rest"));
  }
  void collab_tick(const RoomReplySink& send) override {
    for (auto& [client, event, outcome] : replies) send(client, event, outcome);
    replies.clear();
  }
  bool rooms_started() const override { return !start_failures.empty(); }
  CollabStartsApplied apply_started_rooms() override {
    calls.push_back("apply starts");
    CollabStartsApplied applied;
    applied.finished = start_failures.size();
    applied.failed = std::exchange(start_failures, {});
    applied.unsaved = std::exchange(unsaved, std::nullopt);
    return applied;
  }
};

struct Clipboard : testing::NoAnswers {
  mutable std::vector<std::string> written;
  bool refuse = false;
  std::optional<std::string> write_clipboard(const std::string& text) const override {
    written.push_back(text);
    return refuse ? std::optional<std::string>("busy") : std::nullopt;
  }
};

CollabRoomInfo live_room(std::string ws, std::string space) {
  CollabRoomInfo r;
  r.workspace_id = std::move(ws);
  r.space_id = std::move(space);
  r.title = "Project";
  r.state = CollabRoomInfo::State::Live;
  r.room_session_id = "room-1";
  r.link = "http://192.168.1.5:17882/c/" + r.space_id + "/?t=tok";
  r.passcode = "K7Q2M9XA";
  r.write = true;
  r.port = 17882;
  return r;
}

struct PanelRun {
  CollabPanelSlice collab;
  std::optional<NoticeText> notice_line;
  model::SessionModel sessions;
  std::optional<vek::wire::HostEndpoint> host = vek::wire::HostEndpoint{"http://127.0.0.1:4000", {}};
  std::shared_ptr<ScriptedRooms> port = std::make_shared<ScriptedRooms>();
  CoreFacts facts;
  Clipboard ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  testing::TaskRunner runner;
  FileWrites lanes;  // the store writes' lanes, as the App runs them

  PanelRun() {
    services.collab = port;
    sessions.workspaces = {{"w1", "/work/app", "App", {"s1"}}, {"w2", "/work/app/sub", "Sub", {"s2"}}, {"w3", "/work/apple", "Apple", {}}};
    vek::wire::SessionSummary s1, s2, s3;
    s1.session_id = "s1";
    s1.cwd = "/work/app/src";
    s2.session_id = "s2";
    s2.cwd = "/work/app/sub/x";
    s3.session_id = "s3";
    s3.cwd = "/elsewhere";
    sessions.sessions = {s1, s2, s3};
  }
  // Handles the message; then runs the tasks it started and hands their answers back, in order.
  void send(Kind kind, std::string text = {}, std::uint8_t a = 0, std::uint8_t b = 0) {
    deliver(msg::CollabPanel(CollabPanelMsg::of(kind, std::move(text), a, b)));
  }
  void deliver(Message m, bool run_jobs = true) {
    collab_feature::CollabRoom room{collab, notice_line, sessions, host};
    Context context{facts, ask, services, effects, overlay};
    collab_feature::collab_panel(room, context, m);
    if (!run_jobs) return;
    for (auto& task : take_tasks())
      for (auto& answer : runner.run(task)) deliver(std::move(answer));
  }
  std::vector<toolkit::Task> take_tasks() {
    std::vector<toolkit::Task> tasks;
    std::vector<Effect> kept;
    for (auto& e : effects.take()) {
      if (auto* t = std::get_if<toolkit::Task>(&e)) tasks.push_back(std::move(*t));
      else if (auto* w = std::get_if<effect::StoreWrite>(&e)) tasks.push_back(lanes.write(std::move(*w)));
      else kept.push_back(std::move(e));
    }
    for (auto& e : kept) {
      if (auto* s = std::get_if<effect::Status>(&e)) {
        statuses.push_back(s->text.render(ui::kEnglish));
        statuses_zh.push_back(s->text.render(ui::UiLanguage::Chinese));
      }
      if (auto* h = std::get_if<protocol::HostCommand>(&e)) commands.push_back(*h);
    }
    return tasks;
  }
  void settle() { (void)take_tasks(); }
  // Handles one message, then the answers of the work it asked: whether any changed what the views
  // show.
  bool draws(Kind kind) { return draws(msg::CollabPanel(CollabPanelMsg::of(kind))); }
  bool draws(Message m) {
    collab_feature::CollabRoom room{collab, notice_line, sessions, host};
    Context context{facts, ask, services, effects, overlay};
    bool drawn = collab_feature::collab_panel(room, context, m).changes_view();
    for (auto& task : take_tasks())
      for (auto& answer : runner.run(task)) drawn = draws(std::move(answer)) || drawn;
    return drawn;
  }
  std::vector<std::string> statuses;
  std::vector<std::string> statuses_zh;
  std::vector<protocol::HostCommand> commands;
  SharePanelState& panel() { return *collab.panel; }
  // The panel's notice as the panel words it in the run's language.
  std::optional<std::string> notice() {
    if (!panel().notice) return std::nullopt;
    return collab_feature::notice_text(facts.language, *panel().notice);
  }
};

CollabError failure(collab::CollabFailure code, std::string a = {}) { return collab::collab_error(code, std::move(a)); }

TEST(CollabPanel, OpensForTheWorkspaceThatHoldsTheSessionsFolder) {
  PanelRun r;
  r.port->config.default_write = true;
  r.port->config.default_precheck = 2;
  r.facts.cursor = {40, 50};
  r.overlay = overlay::SessionMenu{"s2", {300, 200}};
  r.send(Kind::ShareSession, "s2");
  ASSERT_TRUE(r.collab.panel);
  // The longest folder that holds the session's wins, at the menu's point.
  EXPECT_EQ(r.panel().workspace_id, "w2");
  EXPECT_EQ(r.collab.share_session_id, "s2");
  EXPECT_TRUE(r.panel().write && r.panel().isolate);
  EXPECT_EQ(r.panel().precheck, 2);
  EXPECT_EQ(r.panel().phase, SharePanelPhase::NotShared);
  ASSERT_TRUE(overlay_as<overlay::SharePanel>(r.overlay));
  EXPECT_EQ(overlay_as<overlay::SharePanel>(r.overlay)->anchor, (toolkit::Point{300, 200}));

  // A folder beside a workspace's (/work/apple is not within /work/app) and one in none open nothing.
  PanelRun none;
  none.sessions.sessions[2].cwd = "/work/applesauce";
  none.send(Kind::ShareSession, "s3");
  EXPECT_FALSE(none.collab.panel);
  EXPECT_EQ(none.statuses, std::vector<std::string>{"This Session has no project directory to share."});
  EXPECT_EQ(collab_feature::workspace_for_folder(none.sessions, "/work/apple/x"), "w3");
  EXPECT_EQ(collab_feature::workspace_for_folder(none.sessions, "/work/app"), "w1");

  // A shared workspace opens on its room: link, passcode and a QR code of the link.
  PanelRun shared;
  shared.port->rooms["w1"] = live_room("w1", "sp1");
  shared.sessions.selected_session_id = "s1";
  shared.send(Kind::ShareWorkspace, "w1");
  ASSERT_TRUE(shared.collab.panel);
  EXPECT_EQ(shared.panel().phase, SharePanelPhase::Sharing);
  EXPECT_EQ(shared.panel().passcode, "K7Q2M9XA");
  EXPECT_EQ(shared.collab.share_session_id, "s1");
  ASSERT_TRUE(shared.panel().qr);
  EXPECT_TRUE(shared.panel().qr->valid());
}

// The red "no project directory" of a first try goes once another session's share opens its
// panel; a notice of something else stays.
TEST(CollabPanel, AShareThatGoesOnWithdrawsTheFirstTrysNotice) {
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    testing::Harness h(testing::english());
    h.app().ui_language = language;
    PanelRun fixture;
    h.app().session_model.workspaces = fixture.sessions.workspaces;
    h.app().session_model.sessions = fixture.sessions.sessions;
    const auto share = [&](Kind kind, std::string id) { h.deliver(msg::CollabPanel(CollabPanelMsg::of(kind, std::move(id)))); };
    share(Kind::ShareSession, "s3");
    ASSERT_TRUE(h.app().window.status_notice);
    EXPECT_EQ(h.app().window.status_notice->text.render(language),
              language == ui::UiLanguage::English ? "This Session has no project directory to share." : "这个会话没有可共享的项目目录。");
    share(Kind::ShareSession, "s2");
    EXPECT_TRUE(h.app().collab_panel.panel);
    EXPECT_FALSE(h.app().window.status_notice) << h.app().window.status_notice->text.render(language);
    // From the workspace's menu, the same.
    share(Kind::Close, "");
    share(Kind::ShareSession, "s3");
    ASSERT_TRUE(h.app().window.status_notice);
    share(Kind::ShareWorkspace, "w1");
    EXPECT_FALSE(h.app().window.status_notice);
    // Another notice is not this one's to take.
    StatusNotice other;
    other.text = NoticeText(ui::text_key::AboutVEKNative);
    h.app().window.status_notice = other;
    share(Kind::ShareWorkspace, "w2");
    EXPECT_EQ(h.app().window.status_notice, other);
  }
}

TEST(CollabPanel, DiscardTakesTwoPressesAndAnyChoiceDisarmsIt) {
  PanelRun r;
  r.send(Kind::ShareWorkspace, "w1");
  // Not shared: the second press has no space to discard.
  r.send(Kind::DiscardBranch);
  EXPECT_TRUE(r.panel().discard_armed);
  EXPECT_EQ(r.notice(), "Click again to discard the branch and worktree (unmerged changes are lost).");
  r.send(Kind::DiscardBranch);
  EXPECT_TRUE(r.port->calls.empty());

  r.port->rooms["w1"] = live_room("w1", "sp1");
  r.panel().space_id = "sp1";
  r.panel().discard_armed = false;
  r.send(Kind::DiscardBranch);
  r.panel().phase = SharePanelPhase::NotShared;  // choices count only on the form
  r.send(Kind::SetDemandCheck, {}, 0);
  EXPECT_FALSE(r.panel().discard_armed);
  r.panel().phase = SharePanelPhase::Sharing;
  r.send(Kind::DiscardBranch);  // warns again
  EXPECT_TRUE(r.port->calls.empty());
  // The confirmation is answered: its prompt goes at once, not when the job ends.
  r.deliver(msg::CollabPanel(CollabPanelMsg::of(Kind::DiscardBranch)), false);
  EXPECT_FALSE(r.panel().notice);
  auto jobs = r.take_tasks();
  ASSERT_EQ(jobs.size(), 1u);
  for (auto& answer : r.runner.run(jobs[0])) r.deliver(std::move(answer));
  // Discarded, then the room stopped, in one job; the bridge follows.
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"discard sp1", "stop w1", "bridge 3"}));
  EXPECT_EQ(r.statuses.back(), "协作分支已丢弃");
  EXPECT_EQ(r.panel().phase, SharePanelPhase::NotShared);
  EXPECT_FALSE(r.panel().busy);
  EXPECT_FALSE(r.panel().notice);

  // An earlier failure's notice goes too once a discard goes through.
  PanelRun again;
  again.port->rooms["w1"] = live_room("w1", "sp1");
  again.send(Kind::ShareWorkspace, "w1");
  again.port->fail = failure(collab::CollabFailure::Conflict, "f.txt");
  again.send(Kind::Merge);
  EXPECT_EQ(again.notice(), "conflict: f.txt");
  again.send(Kind::DiscardBranch);
  again.send(Kind::DiscardBranch);
  EXPECT_EQ(again.statuses.back(), "协作分支已丢弃");
  EXPECT_FALSE(again.panel().notice);
}

TEST(CollabPanel, TypedNumbersReachTheSettingsOnlyWhenTheyParse) {
  struct Case {
    Kind kind;
    const char* text;
    std::optional<std::uint64_t> stored;
  };
  const Case cases[] = {
      {Kind::SetCheckTimeout, "+", std::nullopt},        {Kind::SetCheckTimeout, "12a", std::nullopt},
      {Kind::SetCheckTimeout, "+15", 15},                {Kind::SetCheckTimeout, "  7 ", 7},
      {Kind::SetCheckTimeout, "", std::nullopt},         {Kind::SetCheckTimeout, "-3", std::nullopt},
      {Kind::SetCheckTimeout, "18446744073709551616", std::nullopt},
      {Kind::SetWebhookAttempts, "4294967295", 4294967295u}, {Kind::SetWebhookAttempts, "4294967296", std::nullopt},
      {Kind::SetWebhookAttempts, "0", 0},
  };
  for (const auto& c : cases) {
    PanelRun r;
    r.send(c.kind, c.text);
    if (!c.stored) {
      EXPECT_TRUE(r.port->changes.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(r.port->changes.size(), 1u) << c.text;
    EXPECT_EQ(r.port->changes[0].number, *c.stored) << c.text;
    EXPECT_EQ(r.port->changes[0].key, c.kind == Kind::SetCheckTimeout ? CollabSettingChange::Key::CheckTimeout
                                                                      : CollabSettingChange::Key::WebhookAttempts);
  }
  // Texts go on unchanged; the service normalises them.
  PanelRun r;
  r.send(Kind::SetWebhookUrl, " https://hooks.test/x ");
  r.send(Kind::SetWebhookTrigger, {}, 0, 1);
  ASSERT_EQ(r.port->changes.size(), 2u);
  EXPECT_EQ(r.port->changes[0].text, " https://hooks.test/x ");
  EXPECT_EQ(r.port->changes[1].key, CollabSettingChange::Key::OnConflict);
  EXPECT_TRUE(r.port->changes[1].on);
}

// A settings change is made and saved on the collaboration's lane, not in the handler; a save
// that failed is told in the window's notice line (the change holds for the run).
TEST(CollabPanel, ASettingsSaveThatFailsIsToldInTheNoticeLine) {
  PanelRun r;
  r.port->setting_failure = "write collab.json: Permission denied";
  r.deliver(msg::CollabPanel(CollabPanelMsg::of(Kind::SetEnabled, {}, 1)), false);
  EXPECT_TRUE(r.port->changes.empty()) << "saved on the window's thread";
  const auto& writes = r.effects.effects();
  ASSERT_TRUE(std::any_of(writes.begin(), writes.end(), [](const Effect& e) {
    const auto* w = std::get_if<effect::StoreWrite>(&e);
    return w && w->store == kCollabStore;
  }));
  for (auto& task : r.take_tasks())
    for (auto& answer : r.runner.run(task)) r.deliver(std::move(answer));
  ASSERT_EQ(r.port->changes.size(), 1u);
  ASSERT_TRUE(r.notice_line);
  EXPECT_NE(r.notice_line->render(ui::kEnglish).find("write collab.json: Permission denied"), std::string::npos)
      << r.notice_line->render(ui::kEnglish);
}

TEST(CollabPanel, StartingRunsInTheBackgroundAndItsAnswerMovesThePanel) {
  PanelRun offline;
  offline.host.reset();
  offline.send(Kind::ShareWorkspace, "w1");
  offline.send(Kind::StartSharing);
  EXPECT_EQ(offline.notice(), "The Host is not connected yet");
  ASSERT_TRUE(offline.notice_line);
  EXPECT_EQ(offline.notice_line->render(ui::UiLanguage::English), "The Host is not connected yet");
  EXPECT_TRUE(offline.port->calls.empty());

  PanelRun r;
  r.sessions.selected_session_id = "s1";
  r.send(Kind::ShareWorkspace, "w1");
  r.send(Kind::SetTier, {}, 1);
  EXPECT_TRUE(r.panel().isolate);  // read-write isolates by default
  r.deliver(msg::CollabPanel(CollabPanelMsg::of(Kind::StartSharing)), false);
  // Frozen while it runs: the form's choices and a second start do nothing.
  EXPECT_TRUE(r.panel().busy);
  EXPECT_EQ(r.panel().phase, SharePanelPhase::Creating);
  auto tasks = r.take_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  r.send(Kind::SetTier, {}, 0);
  r.send(Kind::StartSharing);
  EXPECT_TRUE(r.panel().write);
  EXPECT_TRUE(r.port->calls.empty());  // the job has not run yet
  r.port->rooms["w1"] = live_room("w1", "sp1");
  r.port->rooms["w1"].room_session_id.reset();
  for (auto& answer : r.runner.run(tasks[0])) r.deliver(std::move(answer));
  EXPECT_EQ(r.port->calls[0], "start w1 write=true isolate=true precheck=1 from=s1 host=http://127.0.0.1:4000");
  EXPECT_EQ(r.statuses.back(), "Starting collaboration…");
  EXPECT_EQ(r.statuses_zh.back(), "正在开启协作…");
  EXPECT_EQ(r.panel().phase, SharePanelPhase::Creating);  // no room session yet
  EXPECT_EQ(r.panel().invite_link, r.port->rooms["w1"].link);

  // The worker's tick: the room session arrives and the panel shows the room, its old notice gone.
  r.panel().notice = collab_feature::key_notice(ui::text_key::HostNotConnectedYet);
  r.send(Kind::WorkerTick);
  EXPECT_TRUE(r.panel().notice) << "a tick without a change keeps the notice";
  r.port->rooms["w1"].room_session_id = "room-1";
  r.send(Kind::WorkerTick);
  EXPECT_EQ(r.panel().phase, SharePanelPhase::Sharing);
  EXPECT_FALSE(r.panel().notice);

  // A start the service refuses: the form again, with its error.
  PanelRun refused;
  refused.port->fail = failure(collab::CollabFailure::Disabled);
  refused.send(Kind::ShareWorkspace, "w1");
  refused.send(Kind::StartSharing);
  EXPECT_EQ(refused.panel().phase, SharePanelPhase::NotShared);
  EXPECT_EQ(refused.notice(), "collaboration is disabled in settings");
  ASSERT_TRUE(refused.notice_line);
  EXPECT_EQ(refused.notice_line->render(ui::UiLanguage::English), "collaboration is disabled in settings");
  EXPECT_FALSE(refused.panel().busy);
  // In Chinese the same refusal reads in Chinese, and so does the window's notice line.
  PanelRun chinese;
  chinese.facts.language = ui::UiLanguage::Chinese;
  chinese.port->fail = failure(collab::CollabFailure::Disabled);
  chinese.send(Kind::ShareWorkspace, "w1");
  chinese.send(Kind::StartSharing);
  EXPECT_EQ(chinese.notice(), "协作已在设置中关闭");
  ASSERT_TRUE(chinese.notice_line);
  EXPECT_EQ(chinese.notice_line->render(ui::UiLanguage::Chinese), "协作已在设置中关闭");
}

TEST(CollabPanel, MergeStopRolesAndKickActOnThePanelsSpace) {
  PanelRun r;
  r.port->rooms["w1"] = live_room("w1", "sp1");
  r.send(Kind::ShareWorkspace, "w1");
  r.send(Kind::Merge);
  EXPECT_EQ(r.statuses.back(), "协作分支已合并：c0ffee");
  r.port->fail = failure(collab::CollabFailure::Conflict, "src/a.cpp");
  r.send(Kind::Merge);
  EXPECT_EQ(r.notice(), "conflict: src/a.cpp");
  r.send(Kind::KickGuest, "g-hash");
  r.port->fail = failure(collab::CollabFailure::GuestGone);
  r.send(Kind::SetGuestRole, "g-hash", 1);
  EXPECT_EQ(r.notice(), "this guest is no longer in the room");
  // A job that throws is answered all the same, its reason in the panel's language.
  r.facts.language = ui::UiLanguage::Chinese;
  r.port->throws = true;
  r.send(Kind::Merge);
  ASSERT_TRUE(r.notice());
  EXPECT_EQ(r.notice()->rfind("协作后台任务出错：", 0), 0u) << *r.notice();
  EXPECT_NE(r.notice()->find("the disk went away"), std::string::npos) << *r.notice();
  EXPECT_FALSE(r.panel().busy);
  r.facts.language = ui::UiLanguage::English;
  r.port->fail = failure(collab::CollabFailure::StopUnmerged);
  r.send(Kind::StopSharing);
  EXPECT_EQ(r.panel().phase, SharePanelPhase::Sharing);  // refused: the room runs on
  ASSERT_TRUE(r.notice_line);
  EXPECT_EQ(r.notice_line->render(ui::UiLanguage::English), "merge the collaboration branch before stopping the room; the worktree is retained until then");
  r.send(Kind::StopWorkspace, "w1");  // the hub's Stop
  EXPECT_EQ(r.panel().phase, SharePanelPhase::NotShared);
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"merge sp1", "bridge 3", "merge sp1", "bridge 3", "kick sp1 g-hash",
                                                     "bridge 3", "role sp1 g-hash true", "bridge 3", "merge sp1", "bridge 3",
                                                     "stop w1", "bridge 3", "stop w1", "bridge 3"}));
}

// A merge that failed and then went through leaves no failure on screen: the window's notice
// line it set goes with the success, while a line something else wrote since stays.
TEST(CollabPanel, AMergeThatSucceedsAfterAFailureClearsTheFailuresLine) {
  PanelRun r;
  r.port->rooms["w1"] = live_room("w1", "sp1");
  r.send(Kind::ShareWorkspace, "w1");
  r.port->fail = failure(collab::CollabFailure::MergeFailed, "Committer identity unknown");
  r.send(Kind::Merge);
  ASSERT_TRUE(r.notice_line);
  EXPECT_EQ(r.notice_line->render(ui::UiLanguage::English), "git merge failed: Committer identity unknown");
  r.port->fail.reset();
  r.send(Kind::Merge);
  EXPECT_EQ(r.statuses.back(), "协作分支已合并：c0ffee");
  EXPECT_FALSE(r.notice_line);
  EXPECT_FALSE(r.notice());

  r.port->fail = failure(collab::CollabFailure::MergeFailed, "again");
  r.send(Kind::Merge);
  r.notice_line = NoticeText(ui::text_key::CouldNotOpenLink, {{"error", "elsewhere"}});
  r.port->fail.reset();
  r.send(Kind::Merge);
  ASSERT_TRUE(r.notice_line);
  EXPECT_NE(r.notice_line->render(ui::UiLanguage::English).find("elsewhere"), std::string::npos);
}

TEST(CollabPanel, InviteReplayAndAccessReportInTheStatusLine) {
  PanelRun r;
  r.send(Kind::ShareWorkspace, "w1");
  r.send(Kind::CopyInvite);  // no link or passcode yet
  EXPECT_TRUE(r.ask.written.empty());
  r.port->rooms["w1"] = live_room("w1", "sp1");
  r.send(Kind::WorkerTick);
  r.send(Kind::CopyInvite);
  r.ask.refuse = true;
  r.send(Kind::CopyInvite);
  EXPECT_EQ(r.ask.written.at(0), "协作邀请：http://192.168.1.5:17882/c/sp1/?t=tok\n口令：K7Q2M9XA");
  r.send(Kind::ReplayDeliveries);
  r.port->replayed = 2;
  r.send(Kind::ReplayDeliveries);
  // The export runs in its task, off the window's thread; its answer reports.
  r.port->calls.clear();
  r.deliver(msg::CollabPanel(CollabPanelMsg::of(Kind::ExportAudit)), false);
  EXPECT_TRUE(r.port->calls.empty()) << "exported on the window's thread";
  auto exports = r.take_tasks();
  ASSERT_EQ(exports.size(), 1u);
  for (auto& answer : r.runner.run(exports[0])) r.deliver(std::move(answer));
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"export audit"}));
  r.send(Kind::SetAccess, {}, 1);  // no relay
  EXPECT_FALSE(r.panel().remote);
  r.port->remote = "https://relay.test/j";
  r.send(Kind::SetAccess, {}, 1);
  EXPECT_TRUE(r.panel().remote);
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"Invite copied", "Could not copy the invite", "没有可重放的失败通知",
                                                  "已重放 2 条失败通知",
                                                  "审计已导出（12 行）：/home/u/.config/veknative/collab-audit-export-1.jsonl",
                                                  "Remote collaboration needs the relay to be connected first"}));
}

TEST(CollabPanel, TheTickSendsTheRoomsAnswersAndReportsAFailedStart) {
  PanelRun r;
  r.send(Kind::ShareWorkspace, "w1");
  r.panel().busy = true;
  r.panel().phase = SharePanelPhase::Creating;
  r.port->replies = {{"c1", "e1", nlohmann::json{{"outcome", "rejected"}}}, {"c1", "e2", nlohmann::json{{"answers", {"yes"}}}}};
  r.port->start_failures = {{"w1", failure(collab::CollabFailure::ForkTimedOut)}};
  r.send(Kind::WorkerTick);
  ASSERT_EQ(r.commands.size(), 2u);
  const auto* first = std::get_if<protocol::cmd::AnswerEvent>(&r.commands[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->event_id, "e1");
  EXPECT_EQ(first->outcome["outcome"], "rejected");
  EXPECT_EQ(std::get<protocol::cmd::AnswerEvent>(r.commands[1]).event_id, "e2");
  EXPECT_EQ(r.panel().phase, SharePanelPhase::NotShared);
  EXPECT_EQ(r.notice(), "forking the collaboration Session timed out");
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"apply starts", "bridge 3"}));
}

// A finished start-up is taken in on the collaboration's lane, never in the tick's handler; its
// answer tells a failed start in the panel and a rooms' state the store did not take in the
// window's notice line.
TEST(CollabPanel, FinishedStartsAreTakenInOnTheLaneAndAStateNotStoredIsTold) {
  PanelRun r;
  r.send(Kind::ShareWorkspace, "w1");
  r.port->start_failures = {{"w1", failure(collab::CollabFailure::ForkTimedOut)}};
  r.port->unsaved = "disk I/O error";
  r.deliver(msg::CollabPanel(CollabPanelMsg::of(Kind::RoomsReported)), false);
  EXPECT_TRUE(r.port->calls.empty()) << "taken in inside the handler";
  auto tasks = r.take_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  for (auto& answer : r.runner.run(tasks[0])) r.deliver(std::move(answer));
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"apply starts", "bridge 3"}));
  EXPECT_EQ(r.notice(), "forking the collaboration Session timed out");
  ASSERT_TRUE(r.notice_line);
  EXPECT_EQ(r.notice_line->render(ui::UiLanguage::English), "disk I/O error");
  // Nothing finished: the tick asks nothing of the lane.
  r.send(Kind::RoomsReported);
  EXPECT_EQ(r.port->calls.size(), 2u);
}

// The re-read and the service's wake run the same drain, and build a view only for what they
// found: a finished start-up, a failed one, a guest who came or went, a new passcode, link or LAN
// address. An answer sent to the Host alone shows nothing.
TEST(CollabPanel, ATickOrAWakeDrawsOnlyWhatItFound) {
  for (const Kind kind : {Kind::WorkerTick, Kind::RoomsReported}) {
    SCOPED_TRACE(static_cast<int>(kind));
    PanelRun r;
    EXPECT_FALSE(r.draws(kind)) << "no room, no panel";
    r.send(Kind::ShareWorkspace, "w1");
    EXPECT_FALSE(r.draws(kind)) << "a panel whose room is not there yet";
    r.port->rooms["w1"] = live_room("w1", "sp1");
    EXPECT_TRUE(r.draws(kind)) << "the room started";
    EXPECT_EQ(r.panel().phase, SharePanelPhase::Sharing);
    EXPECT_FALSE(r.draws(kind));
    r.port->rooms["w1"].guests.push_back({"g-hash", "Ada", "web", false});
    EXPECT_TRUE(r.draws(kind)) << "a guest joined";
    EXPECT_FALSE(r.draws(kind));
    r.port->rooms["w1"].passcode = "N3WC0DE9";
    r.port->rooms["w1"].link = "http://192.168.1.5:17882/c/sp1/?t=tok2";
    EXPECT_TRUE(r.draws(kind)) << "the restored room came back with a new passcode and link";
    EXPECT_EQ(r.panel().passcode, "N3WC0DE9");
    EXPECT_EQ(r.panel().invite_link, r.port->rooms["w1"].link);
    r.port->rooms["w1"].lan_address = "192.0.2.10";
    EXPECT_TRUE(r.draws(kind)) << "the LAN address changed";
    EXPECT_EQ(r.panel().lan_address, "192.0.2.10");
    EXPECT_FALSE(r.draws(kind));
    r.port->replies = {{"c1", "e1", nlohmann::json{{"kind", "result"}}}};
    EXPECT_FALSE(r.draws(kind)) << "an answer for the Host";
    EXPECT_EQ(r.commands.size(), 1u);
    r.port->start_failures = {{"w2", failure(collab::CollabFailure::ForkTimedOut)}};
    EXPECT_TRUE(r.draws(kind)) << "another project's start failed";
    ASSERT_TRUE(r.notice_line);
    EXPECT_EQ(r.notice_line->render(ui::UiLanguage::English), "forking the collaboration Session timed out");
    // Without a panel, the rooms the hub and the sidebar read still count.
    r.send(Kind::Close);
    EXPECT_FALSE(r.draws(kind));
    r.port->rooms.erase("w1");
    EXPECT_TRUE(r.draws(kind)) << "the room went";
    EXPECT_FALSE(r.draws(kind));
  }
}

// The sync follows every change of the session model: only a change of what the share form shows
// (the plugin's state) builds the view again, and the bridge is handed the workspaces again only
// when they or the Host changed.
TEST(CollabPanel, TheHostSyncFollowsTheWorktreePluginAndHandsTheBridgeItsWorkspaces) {
  PanelRun r;
  const auto sync = [&r] {
    collab_feature::CollabRoom room{r.collab, r.notice_line, r.sessions, r.host};
    Context context{r.facts, r.ask, r.services, r.effects, r.overlay};
    Message m = msg::CollabHostSyncTick();
    return collab_feature::collab_host_sync_tick(room, context, m);
  };
  EXPECT_FALSE(sync().changes_view());
  EXPECT_EQ(r.port->worktree, true);  // no plugin list: available
  vek::wire::BundleInfo plugin;
  plugin.name = "@norvale-ai/vek-experimental-worktree";
  r.sessions.plugins = std::vector<vek::wire::BundleInfo>{plugin};
  EXPECT_TRUE(sync().changes_view());
  EXPECT_EQ(r.port->worktree, false);
  EXPECT_FALSE(r.collab.worktree_plugin_enabled);
  // The bridge's passes run on its own thread: the window starts no work for them.
  EXPECT_TRUE(r.take_tasks().empty());
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"follow 3:2"})) << "the list did not change";
  model::apply_host_event(r.sessions, protocol::ev::WorkspaceUpsert{{"w3", "/work/apple", "Apple", {"s3"}}});
  sync();
  r.host->base = "http://127.0.0.1:9";
  sync();
  sync();
  r.host.reset();
  sync();
  EXPECT_EQ(r.port->calls, (std::vector<std::string>{"follow 3:2", "follow 3:3", "follow 3:3", "rest"}));
}

// Every error of the service reads in both languages: in English exactly as the service (and the
// phone bridge) words it, in Chinese with the same outside parts and none of the English frame.
TEST(CollabPanel, EveryServiceErrorReadsInTheInterfaceLanguage) {
  using collab::CollabFailure;
  using collab::CollabStep;
  for (std::uint8_t code = 0; code < collab::kCollabFailureCount; ++code) {
    for (std::uint8_t step = 0; step < collab::kCollabStepCount; ++step) {
      CollabError e{static_cast<CollabFailure>(code), "/tmp/p {reason}", "out {a}", static_cast<CollabStep>(step)};
      const std::string en = collab_feature::collab_error_text(ui::UiLanguage::English, e), chinese = collab_feature::collab_error_text(ui::UiLanguage::Chinese, e);
      EXPECT_EQ(en, e.text()) << int(code) << "/" << int(step);
      if (code == 0 && step == 0) {
        EXPECT_EQ(chinese, "/tmp/p {reason}") << "an outside text is shown as it is";
        continue;
      }
      EXPECT_NE(chinese, en) << int(code) << "/" << int(step);
      // A part the English shows, the Chinese shows too, untouched by the filling.
      for (const std::string& part : {e.a, e.b}) {
        if (en.find(part) != std::string::npos) {
          EXPECT_NE(chinese.find(part), std::string::npos) << chinese;
        }
      }
    }
  }
  EXPECT_EQ(collab_feature::collab_error_text(ui::UiLanguage::Chinese, collab::in_step(CollabStep::CreateWorktree,
                                                                     collab::collab_error(CollabFailure::WorktreeExists, "/r/.agents/worktrees/sp-1"))),
            "无法创建协作工作树：工作树 /r/.agents/worktrees/sp-1 已存在；请先停止或移除旧的协作房间");
}

}  // namespace
}  // namespace veknative::app
