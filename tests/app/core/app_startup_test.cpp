// The App's start: its task batch, stale queued payloads, the jobs and terminal once connected,
// the timers a still window runs, the cast stores' reads, and content derived from the model.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/cast/state.hpp"
#include "app/app.hpp"
#include "base/clock.hpp"
#include "app/collab/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "app/settings/messages.hpp"
#include "toolkit/runtime/task_impl.hpp"
#include "app/apps/state.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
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
#include "app/core/apps_page.hpp"
#include "app/core/messages.hpp"
#include "app/phone_preview/messages.hpp"
#include "app/phone_preview/payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/tickets/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace {

using testing::Harness;
using testing::HarnessOptions;
using testing::Started;

// Payloads stored over a week ago go with the start's work; newer ones stay.
TEST(AppConstruction, OldQueuedPayloadsArePrunedAtStart) {
  testing::HarnessOptions o;
  o.prepare_root = [](const std::filesystem::path& root) {
    auto store = queue_store::QueueStore::open_at(root / "queued-prompts.db");
    ASSERT_TRUE(store);
    const std::int64_t now = static_cast<std::int64_t>(base::unix_ms_now());
    for (auto [text, days] : std::vector<std::pair<const char*, std::int64_t>>{{"old", 8}, {"recent", 6}}) {
      store->set_clock([now, days = days] { return now - days * 86'400'000; });
      queue_store::QueuedPayload p;
      p.text = text;
      p.files.push_back({"a.txt", "YQ==", std::nullopt});
      ASSERT_TRUE(queue_store::queue_store_put_payload(*store, "s1", p).ok());
    }
  };
  testing::Harness h(o);
  ASSERT_TRUE(h.app().queue_store);
  // Making the App deletes nothing: the start's work does, on the store's lane.
  auto unpruned = queue_store::queue_store_read_payload(*h.app().queue_store.existing(), "s1", "old");
  ASSERT_TRUE(unpruned.ok());
  EXPECT_TRUE(unpruned.value()) << "pruned on the window's thread while the App was made";
  h.runner.run(h.start_task);
  auto old = queue_store::queue_store_take_payload(*h.app().queue_store.existing(), "s1", "old");
  ASSERT_TRUE(old.ok());
  EXPECT_FALSE(old.value());
  auto recent = queue_store::queue_store_take_payload(*h.app().queue_store.existing(), "s1", "recent");
  ASSERT_TRUE(recent.ok());
  EXPECT_TRUE(recent.value());
}

TEST(AppTick, StartupJobsSchedulesAndTerminalOnceConnectedWithASession) {
  testing::HarnessOptions o;
  o.inputs.open_jobs = true;
  o.inputs.open_schedules = true;
  o.inputs.open_terminal = true;
  Started s(o);
  EXPECT_TRUE(s.h.app().terminal.terminal_pane);
  s.h.inject(testing::connected());
  s.h.inject(testing::workspace_baseline({"w1"}));
  s.h.tick();
  auto names = s.h.take_command_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "ListJobs"), 0);  // no session yet
  s.h.inject(testing::session_list({"s1"}));
  s.h.tick();
  names = s.h.take_command_names();
  for (const char* expected : {"FollowSession", "ListJobs", "ListSchedules", "LoadScheduleCatalog", "OpenTerminal"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), expected), 1) << expected;
  }
  s.h.tick(3);
  EXPECT_TRUE(s.h.take_command_names().empty());
}

TEST(AppTick, ChangedFilesGoToTheFileTreeBeforeTheExplorer) {
  Started s;
  auto& app = s.h.app();
  app.session_model.selected_session_id = "s1";
  app.files.pane.open = 1;
  app.files.pane.folder = "/p";
  app.files.tree.scope = "s1";
  app.files.files_changed = true;
  s.h.deliver(msg::FilesChangedReload());
  std::vector<protocol::cmd::ListDirectory> lists;
  for (auto& c : s.h.take_commands())
    if (auto* l = std::get_if<protocol::cmd::ListDirectory>(&c)) lists.push_back(*l);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].file_scope_id, "s1");
  EXPECT_EQ(lists[0].path, "/p");
  EXPECT_FALSE(app.files.files_changed);
}


class AutoUpdater : public Updater {
 public:
  bool automatic_check() const override { return true; }
};
class FoundPreview : public PhonePreview {
 public:
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    return {{"http://127.0.0.1:5173"}, std::string("ws://127.0.0.1:9222")};
  }
};
class ThrowingPreview : public PhonePreview {
 public:
  std::pair<std::vector<std::string>, std::optional<std::string>> autoconfigure() override {
    throw std::runtime_error("probe crashed");
  }
};

TEST(AppConstruction, StartupTaskBatch) {
  struct Row {
    bool auto_update;
    std::shared_ptr<PhonePreview> preview;
    std::vector<MessageKind> kinds;
    std::vector<std::string> targets;
  };
  std::vector<Row> rows = {
      {false, std::make_shared<PhonePreview>(), {kind::PreviewAutoConfigResult, kind::TicketsQuietLoad}, {}},
      {true, std::make_shared<FoundPreview>(), {kind::PreviewAutoConfigResult, kind::TicketsQuietLoad}, {"http://127.0.0.1:5173"}},
      {false, std::make_shared<ThrowingPreview>(), {kind::PreviewAutoConfigResult, kind::TicketsQuietLoad}, {}},
  };
  for (auto& row : rows) {
    testing::HarnessOptions o;
    o.prepare_services = [&](testing::Harness& h) {
      if (row.auto_update) h.updater = std::make_shared<AutoUpdater>();
      h.preview = row.preview;
    };
    testing::Harness h(o);
    auto out = h.runner.run(h.start_task);
    std::vector<MessageKind> kinds;
    for (auto& m : out) kinds.push_back(m.kind());
    EXPECT_EQ(kinds, row.kinds);
    // The first automatic update check is the tick's, 2 s after start.
    EXPECT_TRUE(h.runner.delays.empty());
    EXPECT_EQ(h.app().updates.next_check_due,
              row.auto_update ? std::optional(h.clock->now() + std::chrono::seconds(2)) : std::nullopt);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front().get<kind::PreviewAutoConfigResult>().web_urls, row.targets);
  }
}

// Closing the window asks every service that owns threads to stop before the first of them is
// joined (destroyed), so that their waits overlap.
TEST(AppTeardown, EveryThreadedServiceIsAskedToStopBeforeAnyIsJoined) {
  auto log = std::make_shared<std::vector<std::string>>();
  struct StoppingUpdater : Updater {
    std::shared_ptr<std::vector<std::string>> log;
    ~StoppingUpdater() override { log->push_back("updater joined"); }
    void request_stop() override { log->push_back("updater asked"); }
  };
  struct StoppingCollab : CollabRooms {
    std::shared_ptr<std::vector<std::string>> log;
    ~StoppingCollab() override { log->push_back("collab joined"); }
    void request_stop() override { log->push_back("collab asked"); }
  };
  {
    HarnessOptions o;
    o.prepare_services = [&](Harness& h) {
      auto updater = std::make_shared<StoppingUpdater>();
      updater->log = log;
      h.updater = updater;
      auto collab = std::make_shared<StoppingCollab>();
      collab->log = log;
      h.collab_port = collab;
    };
    Harness h(o);
    h.tick(3);
    EXPECT_TRUE(log->empty());  // a running window asks nothing
  }
  ASSERT_EQ(log->size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log->begin(), log->begin() + 2),
            (std::vector<std::string>{"updater asked", "collab asked"}));
  EXPECT_EQ(std::set<std::string>(log->begin() + 2, log->end()),
            (std::set<std::string>{"updater joined", "collab joined"}));
}

// Messages of a feature that is not open (the new-model form, the sharing panel) are dropped:
// nothing is sent, started, shown or drawn, and the Host's state stays as it was.
TEST(AppBadInput, AMessageForAFeatureThatIsNotOpenLeavesNoTrace) {
  using CK = CollabPanelMsg::Kind;
  Started s;
  testing::open_first_session(s.h);
  s.h.tick(40);
  (void)s.h.take_commands();
  App& app = s.h.app();
  ASSERT_FALSE(app.models.model_form);
  ASSERT_FALSE(app.models.model_delete_pending);
  ASSERT_FALSE(app.settings.selected_namespace);
  ASSERT_FALSE(app.collab_panel.panel);
  std::vector<Message> messages = {msg::ModelApiKeyEdited("sk-1"), msg::ModelWizardNext(), msg::ModelRowAdd(),
                                   msg::ModelsAdd(), msg::ModelProbeStart("m-1"), msg::ModelFormClose(),
                                   msg::ModelRowSave(), msg::CollabPanel(CollabPanelMsg::of(CK::MakeReadOnly)),
                                   msg::CollabPanel(CollabPanelMsg::of(CK::KickGuest)),
                                   // No deletion asked for, no namespace on the Config file page.
                                   msg::ModelDeleteConfirm(), msg::NamespaceFormSave(), msg::RawJsonSave()};
  for (auto& m : messages) {
    const std::string name(m.name());
    const auto revision = app.session_model.revision;
    const std::string status = app.session_model.status_line;
    const auto overlay = open_dialog(app.overlay);
    toolkit::Task task = s.h.dispatch(std::move(m));
    EXPECT_TRUE(s.h.runner.run(task).empty()) << name;
    EXPECT_FALSE(task.changes_view()) << name << " draws nothing";
    EXPECT_TRUE(s.h.take_commands().empty()) << name;
    EXPECT_EQ(app.session_model.revision, revision) << name;
    EXPECT_EQ(app.session_model.status_line, status) << name;
    EXPECT_EQ(open_dialog(app.overlay), overlay) << name;
    EXPECT_FALSE(app.window.notice_line) << name;
    EXPECT_FALSE(app.models.model_form) << name;
    EXPECT_FALSE(app.models.model_row_busy) << name;
    EXPECT_FALSE(app.models.model_row_error) << name;
    EXPECT_FALSE(app.settings.settings_busy) << name;
    EXPECT_FALSE(app.settings.page_notice) << name;
    EXPECT_FALSE(app.collab_panel.panel) << name;
  }
}

// A connected window with its session open and nothing coming in: once the steps after the last
// message settled, no timer under a minute runs (the minute turns the relative times).
TEST(AppTick, AStillConnectedWindowRunsNoTimerUnderAMinute) {
  Started s;
  testing::open_first_session(s.h);
  s.h.inject(protocol::ev::ModelCatalog{});
  s.h.tick(40);
  std::vector<std::chrono::milliseconds> timers;
  const auto subscription = s.h.app().subscription();
  for (const auto& recipe : subscription.recipes())
    if (const auto t = testing::timer_of(s.h.app(), *recipe)) timers.push_back(t->first);
  EXPECT_EQ(timers, std::vector<std::chrono::milliseconds>{std::chrono::minutes(1)});
}

// The frame log writes its line on a one-second timer of its own while it is on; off (the
// default), it keeps none.
TEST(AppTick, TheFrameLogKeepsASecondTimerOnlyWhileOn) {
  Started s;
  testing::open_first_session(s.h);
  s.h.inject(protocol::ev::ModelCatalog{});
  s.h.tick(40);
  for (bool on : {false, true, false}) {
    s.h.app().window.view_flags.frame_log_enabled = on;
    std::vector<std::chrono::milliseconds> timers;
    const auto subscription = s.h.app().subscription();
    for (const auto& recipe : subscription.recipes())
      if (const auto t = testing::timer_of(s.h.app(), *recipe)) timers.push_back(t->first);
    std::vector<std::chrono::milliseconds> want{std::chrono::minutes(1)};
    if (on) want.push_back(std::chrono::seconds(1));
    EXPECT_EQ(timers, want) << (on ? "on" : "off");
  }
}

// The cast centre page refreshes on its own timer, at most once a second; the receiver window is
// looked at once as the cast service starts, then only when the cast service reported, never as
// the window steps.
TEST(AppTick, CastReadsTheStoresOnlyOnItsOwnTimerOrReports) {
  struct CountingCast : CastCentre {
    int refreshes = 0, checks = 0;
    bool reported = false;
    std::function<void()> wake;
    CastSnapshot load_cast_snapshot() override {
      ++refreshes;
      return {};
    }
    void check_receiver_window() override { ++checks; }
    void set_waker(std::function<void()> w) override { wake = std::move(w); }
    bool take_reports() override { return std::exchange(reported, false); }
  };
  auto cast = std::make_shared<CountingCast>();
  testing::HarnessOptions o;
  o.prepare_services = [&](testing::Harness& h) { h.cast = cast; };
  Started s(o);
  EXPECT_EQ(cast->checks, 1);  // the service's first look as it started
  EXPECT_TRUE(s.h.app().cast.stores_looked_at);
  cast->checks = 0;
  s.h.app().apps.apps_page = AppsPage::CastCentre;
  s.h.app().apps.apps_page_loaded = true;  // the page's own first load is not a periodic check
  EXPECT_EQ(testing::timers_of(s.h.app(), kind::CastCentreDue), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
  s.h.tick(10);
  s.h.clock->advance(std::chrono::seconds(3));
  s.h.tick(10);
  EXPECT_EQ(cast->refreshes, 0);
  EXPECT_EQ(cast->checks, 0);
  for (int i = 0; i < 3; ++i) s.h.deliver(msg::CastCentreDue());
  EXPECT_EQ(cast->refreshes, 1);
  s.h.clock->advance(std::chrono::seconds(1));
  s.h.deliver(msg::CastCentreDue());
  EXPECT_EQ(cast->refreshes, 2);

  // The window's subscription hands its wake to the cast service; a report wakes it into one check.
  const toolkit::Subscription::Recipe::Source* source = nullptr;
  const auto subscription = s.h.app().subscription();
  for (const auto& recipe : subscription.recipes())
    if (const auto* r = std::get_if<toolkit::Subscription::Recipe::Source>(&recipe->what))
      if (r->id.starts_with("cast-stores")) source = r;
  ASSERT_NE(source, nullptr);
  int woken = 0;
  source->attach([&woken] { ++woken; });
  ASSERT_TRUE(cast->wake);
  auto deliver_drained = [&] {
    for (const auto& m : source->drain()) {
      ASSERT_NE(m.get<Message>(), nullptr);
      s.h.deliver(*m.get<Message>());
    }
  };
  deliver_drained();  // a wake that found nothing reported reads nothing
  EXPECT_EQ(cast->checks, 0);
  cast->reported = true;
  cast->wake();
  EXPECT_EQ(woken, 1);
  deliver_drained();
  deliver_drained();
  EXPECT_EQ(cast->checks, 1);
  source->detach();
  EXPECT_FALSE(cast->wake);
  s.h.app().apps.apps_page = AppsPage::None;
  EXPECT_TRUE(testing::timers_of(s.h.app(), kind::CastCentreDue).empty());
}


// The cast centre's timer builds a view only when the page draws something new: a change in the
// stores (a session, a grant, the remote's page) or a time left that reads otherwise. A time in
// minutes draws when its minute turns; under a minute, every second; the same second reads nothing.
TEST(AppTick, TheCastCentreTimerDrawsOnlyWhatChanged) {
  struct StoreCast : CastCentre {
    CastSnapshot stores;
    std::optional<CastRemoteView> deck;
    int reads = 0;
    CastSnapshot load_cast_snapshot() override {
      ++reads;
      return stores;
    }
    std::optional<std::string> cast_session() override {
      if (!deck) return std::nullopt;
      return deck->session_id;
    }
    std::optional<CastRemoteView> open_deck_for_app(const std::string&) override { return deck; }
  };
  auto cast = std::make_shared<StoreCast>();
  testing::HarnessOptions o;
  o.prepare_services = [&](testing::Harness& h) { h.cast = cast; };
  Started s(o);
  s.h.app().apps.apps_page = AppsPage::CastCentre;
  s.h.app().apps.apps_page_loaded = true;
  const std::uint64_t t0 = s.h.clock->unix_seconds();
  EXPECT_TRUE(s.h.dispatch(msg::CastCentreDue()).changes_view()) << "the first refresh";

  struct Step {
    const char* what;
    int seconds;  // the clock moves on by this much first
    std::function<void(StoreCast&)> change;
    bool draws;
  };
  const auto grant = [](std::uint64_t expires_at) {
    cast::GrantInvite g;
    g.id = "g1";
    g.display_id = "d1";
    g.code = "123456";
    g.expires_at = expires_at;
    return g;
  };
  // The grant ends at t0 + 183: read at t0 + 2 with 181 s (4 min) left; 3 min from 180 s left.
  const std::vector<Step> steps{
      {"the same second reads nothing", 0, nullptr, false},
      {"nothing changed", 1, nullptr, false},
      {"a grant opened within the second waits for the next", 0, [&](StoreCast& c) { c.stores.grants = {grant(t0 + 183)}; }, false},
      {"the grant shows", 1, nullptr, true},
      {"180 s left reads 3 min", 1, nullptr, true},
      {"179 s left still reads 3 min", 1, nullptr, false},
      {"60 s left reads 1 min", 119, nullptr, true},
      {"59 s left reads in seconds", 1, nullptr, true},
      {"58 s left", 1, nullptr, true},
      {"expired", 58, nullptr, true},
      {"still expired", 1, nullptr, false},
      {"a session started", 1, [](StoreCast& c) { c.stores.sessions.push_back({}); }, true},
      {"casts let through the locked screen", 1, [&](StoreCast& c) { c.stores.allowed_until = s.h.clock->unix_seconds() + 900; }, true},
      {"the same 15 minutes", 1, nullptr, false},
      {"14 minutes", 59, nullptr, true},
      {"the remote's deck", 1, [](StoreCast& c) { c.deck = CastRemoteView{.session_id = "s1", .pages = 3}; }, true},
      {"the same deck", 1, nullptr, false},
      {"the receiver blanked", 1, [](StoreCast& c) { c.deck->curtain = true; }, true},
      {"the cast ended", 1, [](StoreCast& c) { c.deck.reset(); }, true},
      {"nothing since", 1, nullptr, false},
  };
  for (const auto& step : steps) {
    s.h.clock->advance(std::chrono::seconds(step.seconds));
    if (step.change) step.change(*cast);
    EXPECT_EQ(s.h.dispatch(msg::CastCentreDue()).changes_view(), step.draws) << step.what;
  }
}

TEST(AppDerivedContent, RebuiltOnlyWhenTheSourceChanges) {
  Started s;
  auto& app = s.h.app();
  app.session_model.selected_session_id = "s1";
  app.transcript.reply_text = "# Hi";
  s.h.tick(3);
  ASSERT_TRUE(app.transcript.reply_markdown);
  EXPECT_EQ(app.transcript.derived_builds, 1u);
  app.transcript.reply_text = "# Hi there";  // the streaming reply grew
  ++app.session_model.revision;
  s.h.tick(2);
  EXPECT_EQ(app.transcript.derived_builds, 2u);
  app.transcript.reply_text->clear();
  ++app.session_model.revision;
  s.h.tick();
  EXPECT_FALSE(app.transcript.reply_markdown);

  struct Row {
    const char* path;
    bool markdown;
  };
  for (auto row : {Row{"/p/notes.txt", false}, Row{"/p/README.MD", true}, Row{"/p/a.markdown", true}}) {
    app.files.pane.shown = row.path;
    app.files.pane.text = "# Title";
    const auto before = app.transcript.derived_builds;
    s.h.deliver(msg::FilesDerivedRefresh());
    s.h.deliver(msg::FilesDerivedRefresh());
    EXPECT_EQ(app.files.pane.markdown.has_value(), row.markdown) << row.path;
    EXPECT_EQ(app.transcript.derived_builds - before, row.markdown ? 1u : 0u) << row.path;
  }
  app.files.pane.shown.reset();
  s.h.deliver(msg::FilesDerivedRefresh());
  EXPECT_FALSE(app.files.pane.markdown);
  EXPECT_FALSE(app.files.pane.markdown_key);
}

}  // namespace
}  // namespace veknative::app
