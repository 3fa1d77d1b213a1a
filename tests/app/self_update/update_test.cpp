// The update feature's handlers on their own record: the state after each message, the effects
// (status lines, tasks) and what the updater port was asked.
#include <gtest/gtest.h>

#include <memory>

#include "app/app.hpp"
#include "app/core/payload_names.hpp"
#include "app/self_update/messages.hpp"
#include "app/self_update/state.hpp"
#include "app/self_update/update.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "fake_updater.hpp"
#include "slice_run.hpp"
#include "toolkit/runtime/task_impl.hpp"

namespace veknative::app {
namespace {

using State = InstallerDownload::State;
using CheckAnswer = Result<UpdateCheck, UpdateError>;

UpdateRelease release(std::string version, ReleaseMode mode = ReleaseMode::Voluntary, std::string version_id = "") {
  UpdateRelease r;
  r.version = std::move(version);
  r.version_id = std::move(version_id);
  r.download_url = "https://updates.example.invalid/VEKNative.AppImage";
  r.mode = mode;
  r.verifiable = true;
  return r;
}

struct UpdateRun : testing::SliceRun<UpdateSlice> {
  std::shared_ptr<testing::FakeUpdater> port = std::make_shared<testing::FakeUpdater>();
  testing::TaskRunner runner;
  UpdateRun() { services.updater = port; }
  // Runs the handler and the task it returns, then the store writes it asked as their lane runs
  // them, their answers handled in turn; the messages the tasks delivered.
  std::vector<Message> go(toolkit::Task (*handler)(UpdateSlice&, Context&, Message&), Message message) {
    std::vector<Message> out;
    {
      Context context{facts, ask, services, effects, overlay};
      out = runner.run(handler(state, context, message));
    }
    while (carried < effects.effects().size()) {
      const auto* asked = std::get_if<effect::StoreWrite>(&effects.effects()[carried++]);
      if (!asked) continue;
      effect::StoreWrite write = *asked;
      for (auto& m : go(self_update::update_helper_started, write.answer(write.write()))) out.push_back(std::move(m));
    }
    return out;
  }
  std::size_t carried = 0;  // the effects whose store writes ran
  void offer(UpdateRelease r) {
    state.updater.offer = std::move(r);
    state.updater.status = CheckStatus::Available;
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : effects.take())
      if (const auto* s = std::get_if<effect::Status>(&e)) out.push_back(s->text.render(facts.language));
    carried = 0;
    return out;
  }
};

TEST(UpdateSlice, OneCheckAtATimeAndItsAnswerComesBackAsTheResult) {
  UpdateRun s;
  s.port->answer = UpdateCheck{release("9.0.0"), 600};
  // The port answers at once, so the answer is the task's message; hold it to see the running state.
  Context context{s.facts, s.ask, s.services, s.effects, s.overlay};
  toolkit::Task first = self_update::begin_update_check(s.state, context, true);
  EXPECT_EQ(s.state.updater.status, CheckStatus::Checking);
  EXPECT_TRUE(s.state.updater.manual_check);
  EXPECT_TRUE(self_update::begin_update_check(s.state, context, false).empty());
  auto answered = s.runner.run(first);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(s.port->checks, 1);
  EXPECT_EQ(answered[0], msg::UpdateCheckResult(CheckAnswer(UpdateCheck{release("9.0.0"), 600})));
}

// Each check answer applied to a state, with the dialog and the status line that follow.
TEST(UpdateSlice, CheckAnswers) {
  const std::string long_error(200, 'e');
  struct Case {
    const char* what;
    bool manual;
    std::optional<UpdateRelease> known;  // offered before this answer
    std::optional<std::string> dismissed;
    CheckAnswer answer;
    CheckStatus status;
    bool dialog_open;
    std::optional<std::string> status_en, status_zh;
  };
  const std::vector<Case> cases = {
      {"manual, up to date", true, std::nullopt, std::nullopt, CheckAnswer({}), CheckStatus::UpToDate, false,
       "You're on the latest version.", "已是最新版本。"},
      {"automatic, up to date: no status line", false, std::nullopt, std::nullopt, CheckAnswer({}),
       CheckStatus::UpToDate, false, std::nullopt, std::nullopt},
      {"manual, a release", true, std::nullopt, std::nullopt, CheckAnswer({release("2.0.0"), {}}),
       CheckStatus::Available, true, "Version v2.0.0 is available.", "发现新版本 v2.0.0。"},
      {"automatic, the dismissed version again", false, std::nullopt, "2.0.0",
       CheckAnswer({release("2.0.0"), {}}), CheckStatus::Available, false, std::nullopt, std::nullopt},
      {"automatic, a newer version than the dismissed one", false, std::nullopt, "2.0.0",
       CheckAnswer({release("2.1.0"), {}}), CheckStatus::Available, true, std::nullopt, std::nullopt},
      {"a required release opens whatever was dismissed", false, std::nullopt, "3.0.0",
       CheckAnswer({release("3.0.0", ReleaseMode::Force), {}}), CheckStatus::Available, true, std::nullopt,
       std::nullopt},
      {"manual, failed, cut to 160 characters", true, std::nullopt, std::nullopt,
       CheckAnswer(err(UpdateError{long_error})), CheckStatus::Failed, false,
       "Update check failed: “" + std::string(160, 'e') + "…”", "更新检查失败：“" + std::string(160, 'e') + "…”"},
      {"manual, no update server in this build", true, std::nullopt, std::nullopt,
       CheckAnswer(err(UpdateError{"no update server is configured for this build", true})), CheckStatus::Failed, false,
       "No update server is configured for this build.", "此版本未配置更新服务器。"},
      {"manual, failed while a release is known: it stays", true, release("2.0.0"), "2.0.0",
       CheckAnswer(err(UpdateError{"network error: refused"})), CheckStatus::Available, false,
       "Version v2.0.0 is available.", "发现新版本 v2.0.0。"},
  };
  for (const auto& c : cases) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      UpdateRun s;
      s.facts.language = language;
      if (c.known) s.offer(*c.known);
      s.state.updater.dismissed_version = c.dismissed;
      s.state.updater.status = CheckStatus::Checking;
      s.state.updater.manual_check = c.manual;
      s.go(self_update::update_check_result, msg::UpdateCheckResult(c.answer));
      EXPECT_EQ(s.state.updater.status, c.status) << c.what;
      EXPECT_EQ(s.state.updater.dialog_open, c.dialog_open) << c.what;
      EXPECT_FALSE(s.state.updater.manual_check) << c.what;
      EXPECT_TRUE(s.state.updater.last_check) << c.what;
      const auto want = language == ui::UiLanguage::Chinese ? c.status_zh : c.status_en;
      const auto got = s.statuses();
      if (want) {
        EXPECT_EQ(got, std::vector<std::string>{*want}) << c.what;
      } else {
        EXPECT_TRUE(got.empty()) << c.what;
      }
    }
  }
}

// The next automatic check follows an answer or a failure, but not the finding that this build
// names no update server; the source's interval is told only while its last check answered.
TEST(UpdateSlice, NoServerStopsTheAutomaticChecksAndOnlyAnAnswerGivesTheInterval) {
  UpdateRun s;
  s.state.updater_settings.automatic_check = true;
  s.state.updater.status = CheckStatus::Checking;
  s.go(self_update::update_check_result, msg::UpdateCheckResult(CheckAnswer(UpdateCheck{std::nullopt, 600})));
  EXPECT_TRUE(s.state.next_check_due);
  EXPECT_TRUE(s.state.updater.interval_answered());

  s.state.updater.status = CheckStatus::Checking;
  s.go(self_update::update_check_result, msg::UpdateCheckResult(CheckAnswer(err(UpdateError{"network error: GET x: refused"}))));
  EXPECT_TRUE(s.state.next_check_due);
  EXPECT_FALSE(s.state.updater.interval_answered());  // the service was not reached this time

  s.state.next_check_due.reset();
  s.state.updater.status = CheckStatus::Checking;
  s.go(self_update::update_check_result,
       msg::UpdateCheckResult(CheckAnswer(err(UpdateError{"no update server is configured for this build", true}))));
  EXPECT_EQ(s.state.updater.status, CheckStatus::Failed);
  EXPECT_TRUE(s.state.updater.no_server);
  EXPECT_FALSE(s.state.next_check_due);
  EXPECT_FALSE(s.state.updater.interval_answered());
  // A later check asked for by hand starts afresh.
  Context context{s.facts, s.ask, s.services, s.effects, s.overlay};
  (void)self_update::begin_update_check(s.state, context, true);
  EXPECT_FALSE(s.state.updater.no_server);
}

// Show, review, later and skip by the release's mode: what each does to the dialog.
TEST(UpdateSlice, DialogOpensAndClosesByTheReleaseMode) {
  {
    UpdateRun s;
    s.offer(release("2.0.0"));
    s.state.updater.download.state = State::DownloadFailed;
    s.state.updater.confirm_quit = true;
    s.state.updater.status = CheckStatus::Checking;  // a later check runs: the offer still answers
    s.go(self_update::update_skip_version, msg::UpdateSkipVersion());
    EXPECT_EQ(s.state.updater.dismissed_version, "2.0.0");
    EXPECT_FALSE(s.state.updater.dialog_open);
    EXPECT_FALSE(s.state.updater.confirm_quit);
    EXPECT_EQ(s.state.updater.download, InstallerDownload{});
    s.go(self_update::update_show, msg::UpdateShow());  // opening by hand forgets the skipped version
    EXPECT_TRUE(s.state.updater.dialog_open);
    EXPECT_FALSE(s.state.updater.dismissed_version);
    s.go(self_update::update_required_review, msg::UpdateRequiredReview());  // only for a required release
    EXPECT_FALSE(s.state.updater.required_review);
  }
  {
    UpdateRun s;
    s.offer(release("3.0.0", ReleaseMode::Force));
    s.go(self_update::update_skip_version, msg::UpdateSkipVersion());
    s.go(self_update::update_show, msg::UpdateShow());
    EXPECT_FALSE(s.state.updater.dismissed_version);
    EXPECT_FALSE(s.state.updater.dialog_open);
    s.go(self_update::update_required_review, msg::UpdateRequiredReview());
    EXPECT_TRUE(s.state.updater.required_review);
    EXPECT_TRUE(s.state.updater.dialog_open);
    s.state.updater.confirm_quit = true;
    s.go(self_update::update_required_later, msg::UpdateRequiredLater());
    EXPECT_FALSE(s.state.updater.required_review);
    EXPECT_FALSE(s.state.updater.dialog_open);
    EXPECT_FALSE(s.state.updater.confirm_quit);
  }
  {
    UpdateRun s;  // no offer: nothing changes
    UpdaterState before = s.state.updater;
    s.go(self_update::update_skip_version, msg::UpdateSkipVersion());
    s.go(self_update::update_show, msg::UpdateShow());
    EXPECT_FALSE(s.state.updater.dialog_open);
    EXPECT_FALSE(s.state.updater.dismissed_version);
  }
}

TEST(UpdateSlice, DownloadRunsOnceReportsProgressAndEndsInItsResult) {
  UpdateRun s;
  s.offer(release("2.0.0", ReleaseMode::Voluntary, "v-77"));
  s.state.updater.confirm_quit = true;
  s.port->progress_reports = {{10, std::nullopt}, {512, 2048}, {1536, 2048}};
  auto delivered = s.go(self_update::update_download, msg::UpdateDownload());
  EXPECT_TRUE(delivered.empty());  // the download has not ended
  EXPECT_EQ(s.state.updater.download.state, State::Downloading);
  EXPECT_FALSE(s.state.updater.confirm_quit);
  ASSERT_TRUE(s.state.download_progress);
  s.go(self_update::update_download, msg::UpdateDownload());  // pressed twice: one download
  EXPECT_EQ(s.port->downloads.size(), 1u);
  EXPECT_EQ(s.port->tracked, (std::vector<std::pair<UpdateUsage, std::string>>{{UpdateUsage::Download, "v-77"}}));

  // Several reports between two polls: the last one is kept.
  s.go(self_update::update_download_progress_tick, msg::UpdateDownloadProgressTick());
  EXPECT_EQ(s.state.updater.download.received, 1536u);
  EXPECT_EQ(s.state.updater.download.total, 2048u);

  const auto home = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/root");
  s.go(self_update::update_download_result, msg::UpdateDownloadResult(Result<Path>(home / "Downloads" / "V.AppImage")));
  EXPECT_FALSE(s.state.download_progress);
  EXPECT_EQ(s.state.updater.download.state, State::Downloaded);
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"Installer downloaded: ~/Downloads/V.AppImage. Click Install to "
                                                   "continue; your system will ask for authorization."});

  s.go(self_update::update_download, msg::UpdateDownload());
  s.go(self_update::update_download_result,
       msg::UpdateDownloadResult(Result<Path>(err("SHA-256 mismatch: " + std::string(170, 'x')))));
  EXPECT_EQ(s.state.updater.download.state, State::DownloadFailed);
  const auto lines = s.statuses();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Installer download failed: " + ("SHA-256 mismatch: " + std::string(170, 'x')).substr(0, 160) + "…");
}

// A download that is not the release's file (another length or digest) is said as what it is,
// whatever the numbers in the refusal: they go to the log.
TEST(UpdateSlice, ADownloadThatIsNotTheReleaseSaysItWasDiscarded) {
  UpdateRun s;
  s.offer(release("2.0.0"));
  const std::string refusal = "read installer body: expected 1234 bytes, got 25";
  s.port->not_the_release_error = refusal;
  s.go(self_update::update_download, msg::UpdateDownload());
  s.go(self_update::update_download_result, msg::UpdateDownloadResult(Result<Path>(err(refusal))));
  EXPECT_EQ(s.state.updater.download.state, State::DownloadFailed);
  EXPECT_TRUE(s.state.updater.download.not_the_release);
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"The download did not match the release and was discarded."});
  // Another failure (the network, the disk) is not.
  s.go(self_update::update_download, msg::UpdateDownload());
  s.go(self_update::update_download_result, msg::UpdateDownloadResult(Result<Path>(err("GET installer: connection refused"))));
  EXPECT_FALSE(s.state.updater.download.not_the_release);
}

TEST(UpdateSlice, ReleaseWithoutVersionIdIsDownloadedWithoutReports) {
  UpdateRun s;
  s.offer(release("2.0.0"));
  s.port->download_answer = Result<std::filesystem::path>(std::filesystem::path("/tmp/V.AppImage"));
  auto delivered = s.go(self_update::update_download, msg::UpdateDownload());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], msg::UpdateDownloadResult(Result<Path>("/tmp/V.AppImage")));
  EXPECT_TRUE(s.port->tracked.empty());
}

TEST(UpdateSlice, InstallHandsOverAndQuitsOnlyWhenTheHelperStarted) {
  UpdateRun s;
  s.offer(release("2.0.0", ReleaseMode::Voluntary, "v-9"));
  EXPECT_TRUE(s.go(self_update::update_install_and_restart, msg::UpdateInstallAndRestart()).empty());
  EXPECT_TRUE(s.port->helpers.empty());  // no installer: nothing, the window stays
  s.go(self_update::update_install_confirm_open, msg::UpdateInstallConfirmOpen());
  EXPECT_FALSE(s.state.updater.confirm_quit);

  s.state.updater.download.state = State::Downloaded;
  s.state.updater.download.installer = "/tmp/dl/V.AppImage";
  s.go(self_update::update_install_confirm_open, msg::UpdateInstallConfirmOpen());
  EXPECT_TRUE(s.state.updater.confirm_quit);

  {
    // The helper's files are written and it is started on its lane, never by the handler; a second
    // ask while that runs asks nothing more.
    UpdateRun held;
    held.state.updater = s.state.updater;
    Context context{held.facts, held.ask, held.services, held.effects, held.overlay};
    Message ask = msg::UpdateInstallAndRestart();
    for (int i = 0; i < 2; ++i) self_update::update_install_and_restart(held.state, context, ask);
    EXPECT_TRUE(held.port->helpers.empty());
    ASSERT_EQ(held.effects.effects().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<effect::StoreWrite>(held.effects.effects()[0]));
  }
  s.port->helper_answer = err("spawn: " + std::string(300, 'z'));
  EXPECT_TRUE(s.go(self_update::update_install_and_restart, msg::UpdateInstallAndRestart()).empty());
  EXPECT_EQ(s.state.updater.download.state, State::InstallFailed);
  EXPECT_EQ(s.statuses(),
            std::vector<std::string>{"Could not start the installer: " + ("spawn: " + std::string(300, 'z')).substr(0, 160) + "…"});
  EXPECT_TRUE(s.port->tracked.empty());

  s.port->helper_answer = {};
  auto delivered = s.go(self_update::update_install_and_restart, msg::UpdateInstallAndRestart());
  EXPECT_EQ(s.port->helpers.back(), (std::pair<std::filesystem::path, std::uint32_t>{"/tmp/dl/V.AppImage", 4242}));
  EXPECT_EQ(s.state.updater.download.state, State::InstallStarted);
  EXPECT_FALSE(s.state.updater.confirm_quit);
  EXPECT_EQ(delivered, std::vector<Message>{msg::AppQuit()});
  EXPECT_EQ(s.port->tracked, (std::vector<std::pair<UpdateUsage, std::string>>{{UpdateUsage::Install, "v-9"}}));
}

// A release without a digest of its installer is neither downloaded nor installed from here,
// even when an installer was saved earlier for the same version.
TEST(UpdateSlice, ReleaseWithoutDigestIsNeverFetchedOrRun) {
  UpdateRun s;
  UpdateRelease r = release("2.0.0", ReleaseMode::Force, "v-3");
  r.verifiable = false;
  s.offer(r);
  s.port->download_answer = Result<std::filesystem::path>(std::filesystem::path("/tmp/V.AppImage"));
  EXPECT_TRUE(s.go(self_update::update_download, msg::UpdateDownload()).empty());
  EXPECT_TRUE(s.port->downloads.empty());
  EXPECT_EQ(s.state.updater.download.state, State::Idle);
  s.state.updater.download.state = State::Downloaded;
  s.state.updater.download.installer = "/tmp/dl/V.AppImage";
  EXPECT_TRUE(s.go(self_update::update_install_and_restart, msg::UpdateInstallAndRestart()).empty());
  EXPECT_TRUE(s.port->helpers.empty());
  EXPECT_EQ(s.state.updater.download.state, State::Downloaded);
  EXPECT_TRUE(s.port->tracked.empty());
}

TEST(UpdateSlice, BrowserAndFolderReportInTheStatusLine) {
  UpdateRun s;
  s.offer(release("2.0.0", ReleaseMode::Voluntary, "v-1"));
  s.state.updater.offer->download_url = "   ";
  s.go(self_update::update_open_download_page, msg::UpdateOpenDownloadPage());
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"This release has no download URL; check the update policy."});
  EXPECT_TRUE(s.port->opened.empty());

  s.state.updater.offer->download_url = " https://updates.example.invalid/V.AppImage ";
  s.port->browser_answer = err("no browser");
  s.go(self_update::update_open_download_page, msg::UpdateOpenDownloadPage());
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"Could not open the browser: no browser"});
  s.port->browser_answer = {};
  s.go(self_update::update_open_download_page, msg::UpdateOpenDownloadPage());
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"Opened the download page in your browser."});
  EXPECT_EQ(s.port->opened.back(), "https://updates.example.invalid/V.AppImage");
  EXPECT_EQ(s.port->tracked, (std::vector<std::pair<UpdateUsage, std::string>>{{UpdateUsage::Install, "v-1"}}));

  s.go(self_update::update_reveal_installer, msg::UpdateRevealInstaller());
  EXPECT_TRUE(s.port->revealed.empty());  // no installer yet
  s.state.updater.download.state = State::InstallFailed;
  s.state.updater.download.installer = "/opt/dl/V.AppImage";
  s.go(self_update::update_reveal_installer, msg::UpdateRevealInstaller());
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"Opened the installer's folder: /opt/dl"});
  s.port->reveal_answer = err("no file manager");
  s.facts.language = ui::UiLanguage::Chinese;
  s.go(self_update::update_reveal_installer, msg::UpdateRevealInstaller());
  EXPECT_EQ(s.statuses(), std::vector<std::string>{"无法打开安装包所在位置：no file manager"});
}

// Whether a wake source of that name runs.
bool has_source(const App& app, std::string_view name) {
  const auto subscription = app.subscription();
  for (const auto& recipe : subscription.recipes())
    if (const auto* s = std::get_if<toolkit::Subscription::Recipe::Source>(&recipe->what))
      if (s->id.find(name) != std::string::npos) return true;
  return false;
}

// The automatic checks on the App's clock: the first about 2 s after start, then every 1800 s
// or the source's interval, never under 300 s, and none while one runs or when they are off. The
// window's timer waits for each; ticks check nothing.
TEST(UpdateTimers, CheckCadenceOnAManualClock) {
  using std::chrono::milliseconds;
  struct Case {
    std::optional<std::uint64_t> interval;
    std::chrono::seconds period;
  };
  for (const auto& c : {Case{std::nullopt, std::chrono::seconds(1800)}, Case{0, std::chrono::seconds(300)},
                        Case{299, std::chrono::seconds(300)}, Case{3600, std::chrono::seconds(3600)}}) {
    auto fake = std::make_shared<testing::FakeUpdater>();
    fake->answer = UpdateCheck{std::nullopt, c.interval};
    testing::HarnessOptions o;
    o.prepare_services = [fake](testing::Harness& h) { h.updater = fake; };
    testing::Harness h(o);
    const auto timer = [&h](std::chrono::nanoseconds d) {
      h.clock->advance(d);
      h.tick(3);
      h.deliver(msg::UpdateCheckAuto());  // as the timer delivers it
    };
    EXPECT_EQ(testing::timers_of(h.app(), kind::UpdateCheckAuto), std::vector<milliseconds>{milliseconds(2000)});
    timer(milliseconds(1900));
    EXPECT_EQ(fake->checks, 0);  // a timer come early checks nothing
    timer(milliseconds(200));
    EXPECT_EQ(fake->checks, 1);  // its answer starts the period
    EXPECT_EQ(testing::timers_of(h.app(), kind::UpdateCheckAuto), std::vector<milliseconds>{c.period});
    timer(c.period - std::chrono::seconds(1));
    EXPECT_EQ(fake->checks, 1);
    timer(std::chrono::seconds(2));
    EXPECT_EQ(fake->checks, 2) << c.period.count();
  }
  auto fake = std::make_shared<testing::FakeUpdater>();
  fake->automatic = false;
  testing::HarnessOptions o;
  o.prepare_services = [fake](testing::Harness& h) { h.updater = fake; };
  testing::Harness h(o);
  EXPECT_TRUE(testing::timers_of(h.app(), kind::UpdateCheckAuto).empty());
  for (int i = 0; i < 5; ++i) {
    h.clock->advance(std::chrono::seconds(1000));
    h.tick();
    h.deliver(msg::UpdateCheckAuto());
  }
  EXPECT_EQ(fake->checks, 0);
}

// The check's timer is a point in time, the same one as the clock runs and messages come, so the
// window keeps one timer for it; the check's answer moves it on.
TEST(UpdateTimers, TheCheckWaitsForOneDeadlineAcrossMessages) {
  auto fake = std::make_shared<testing::FakeUpdater>();
  testing::HarnessOptions o;
  o.prepare_services = [fake](testing::Harness& h) { h.updater = fake; };
  testing::Harness h(o);
  const auto deadlines = [&h] {
    std::vector<std::chrono::steady_clock::time_point> out;
    const auto subscription = h.app().subscription();
    for (const auto& recipe : subscription.recipes())
      if (const auto* a = std::get_if<toolkit::Subscription::Recipe::At>(&recipe->what))
        if (const auto* m = a->msg.get<Message>(); m && m->kind() == kind::UpdateCheckAuto) out.push_back(a->deadline);
    return out;
  };
  const auto first = deadlines();
  ASSERT_EQ(first.size(), 1u);
  for (int i = 0; i < 5; ++i) {
    h.clock->advance(std::chrono::milliseconds(300));
    h.tick(3);
    EXPECT_EQ(deadlines(), first) << i;
  }
  h.clock->advance(std::chrono::milliseconds(600));
  h.deliver(msg::UpdateCheckAuto());
  EXPECT_EQ(fake->checks, 1);
  const auto next = deadlines();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_GT(next[0], first[0]);
}

// The installer download's reports wake the window as they come: no timer reads them.
TEST(UpdateTimers, TheDownloadsReportsWakeTheWindowWhileItRuns) {
  testing::Harness h;
  EXPECT_FALSE(has_source(h.app(), "update-download"));
  h.app().updates.download_progress =
      std::make_shared<base::Receiver<UpdateProgress>>(base::make_channel<UpdateProgress>().second);
  EXPECT_TRUE(has_source(h.app(), "update-download"));
  EXPECT_TRUE(testing::timers_of(h.app(), kind::UpdateDownloadProgressTick).empty());
}

}  // namespace
}  // namespace veknative::app
