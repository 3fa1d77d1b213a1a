// Keep-awake: the request rules with a fake inhibitor, the App's periodic check, quitting, and
// the child-process inhibitor of Posix systems with a real child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.hpp"
#include "app/phone_preview/state.hpp"
#include "app/window/messages.hpp"
#include "app_harness.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "platform/keep_awake.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_lookup.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using platform::KeepAwakeGuard;
using platform::KeepAwakeReport;
using namespace std::chrono_literals;

// Records every request; fails while `fail` is set.
class FakeInhibitor : public platform::SleepInhibitor {
 public:
  struct Log {
    std::vector<bool> calls;
    bool fail = false;
  };
  explicit FakeInhibitor(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  std::string api() const override { return "fake"; }
  std::string held_detail() const override { return "held"; }
  std::optional<std::string> set(bool hold) override {
    log_->calls.push_back(hold);
    if (log_->fail) return std::string("refused");
    return std::nullopt;
  }

 private:
  std::shared_ptr<Log> log_;
};

TEST(KeepAwake, RequestsReleasesAndTheRetryPause) {
  auto log = std::make_shared<FakeInhibitor::Log>();
  auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(5));
  {
    KeepAwakeGuard guard(std::make_unique<FakeInhibitor>(log));
    EXPECT_FALSE(guard.apply(false, t0));  // releasing what is not held asks nothing
    auto held = guard.apply(true, t0);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, (KeepAwakeReport{"held", "fake", true, false}));
    EXPECT_FALSE(guard.apply(true, t0 + 1s));  // wanted twice: nothing asked
    EXPECT_EQ(guard.last_report(), held);
    auto released = guard.apply(false, t0 + 2s);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->detail, "system-required released");
    EXPECT_FALSE(released->active);

    // A refused request is kept as the last report and not tried again for 30 seconds.
    log->fail = true;
    auto failed = guard.apply(true, t0 + 3s);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->detail, "refused");
    EXPECT_FALSE(guard.state().active);
    log->fail = false;
    EXPECT_FALSE(guard.apply(true, t0 + 32s));
    EXPECT_EQ(guard.last_report(), failed);
    EXPECT_TRUE(guard.apply(true, t0 + 33s));
    EXPECT_EQ(log->calls, (std::vector<bool>{true, false, true, true}));
  }
  // Dropping the holder releases the active request.
  EXPECT_EQ(log->calls, (std::vector<bool>{true, false, true, true, false}));
}

TEST(KeepAwake, TheAppHoldsTheRequestWhileASessionWorks) {
  testing::HarnessOptions options;
  options.env = {{"LANG", "en_US.UTF-8"}};
  testing::Harness h(options);
  auto& a = h.app();
  auto log = std::make_shared<FakeInhibitor::Log>();
  a.preview.keep_awake = KeepAwakeGuard(std::make_unique<FakeInhibitor>(log));
  a.preferences_ready = true;
  a.prefs.keep_awake_mode = 1;  // while a session works
  vek::wire::SessionSummary busy;
  busy.session_id = "s1";
  busy.running = true;
  a.session_model.sessions = {busy};

  a.update_keep_awake(false);
  EXPECT_EQ(log->calls, std::vector<bool>{true});
  a.session_model.sessions[0].running = false;
  a.update_keep_awake(false);  // evaluated at most every 2 s
  h.clock->advance(1s);
  a.update_keep_awake(false);
  EXPECT_EQ(log->calls, std::vector<bool>{true});
  h.clock->advance(1s);
  a.update_keep_awake(false);
  EXPECT_EQ(log->calls, (std::vector<bool>{true, false}));
  // A changed mode applies at once when forced.
  a.prefs.keep_awake_mode = 2;
  a.update_keep_awake(true);
  EXPECT_EQ(log->calls, (std::vector<bool>{true, false, true}));
  ASSERT_TRUE(a.preview.keep_awake.last_report());
  EXPECT_TRUE(a.preview.keep_awake.last_report()->active);

  // Quitting releases the request before the program exits.
  h.runner.other_actions = 0;
  h.deliver(msg::AppQuit());
  EXPECT_EQ(log->calls, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(a.preview.keep_awake.state().active);
  EXPECT_EQ(h.runner.other_actions, 1);  // the toolkit's exit
}

TEST(KeepAwake, AChildProcessHoldsTheRequestUntilItsInputEnds) {
  testing::TempRoot root;
  const auto marker = root.path() / "released";
  auto inhibitor = platform::child_process_inhibitor(
      {"sh", "-c", "cat >/dev/null; echo released > '" + marker.string() + "'"}, "test-inhibit", "held by a child");
  EXPECT_FALSE(inhibitor->set(true));
  EXPECT_FALSE(inhibitor->set(true));  // already held: the same child
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(inhibitor->set(false));  // ends the child's input and waits for it
  std::ifstream in(marker);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "released\n");

  auto missing = platform::child_process_inhibitor({"no-such-inhibitor-program"}, "x", "y");
  auto error = missing->set(true);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "no-such-inhibitor-program not found");
  // The system's inhibitor always answers, also where no inhibitor program exists.
  EXPECT_FALSE(platform::system_sleep_inhibitor()->api().empty());
}

// This process's children that ended and were not reaped.
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // pid (name) state ppid ...: the name may hold spaces, so read after its closing parenthesis.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && state == "Z") ++count;
  }
  return count;
}

// A helper that cannot make the request (no system bus) ends at once: the next look reports the
// failure with the helper's words, reaps it, and the Display page says so beside its switch in the
// interface language instead of "blocked".
TEST(KeepAwake, AHelperThatEndsByItselfIsReportedAndReaped) {
  testing::HarnessOptions options;
  options.env = {{"LANG", "zh_CN.UTF-8"}};
  testing::Harness h(options);
  auto& a = h.app();
  const int zombies_before = zombie_children();
  a.preview.keep_awake = KeepAwakeGuard(platform::child_process_inhibitor(
      {"sh", "-c", "echo 'Failed to connect to bus: No such file or directory' >&2; exit 1"}, "test-inhibit", "held"));
  a.preferences_ready = true;
  a.prefs.keep_awake_mode = 2;  // always
  a.update_keep_awake(true);
  ASSERT_TRUE(a.preview.keep_awake.last_report());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!a.preview.keep_awake.last_report()->failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.clock->advance(2s);
    a.update_keep_awake(false);
  }
  const auto& report = a.preview.keep_awake.last_report();
  ASSERT_TRUE(report->failed);
  EXPECT_FALSE(report->active);
  EXPECT_EQ(report->detail, "Failed to connect to bus: No such file or directory");
  EXPECT_FALSE(a.preview.keep_awake.state().active);
  EXPECT_EQ(zombie_children(), zombies_before);

  // Within the pause after the failure nothing is started again.
  h.clock->advance(2s);
  a.update_keep_awake(false);
  EXPECT_TRUE(a.preview.keep_awake.last_report()->failed);

  testing::gui();
  a.ui_language = UiLanguage::Chinese;
  a.settings.settings_section = 7;  // Display
  toolkit::DrawnTextCollector drawn;
  ASSERT_FALSE(toolkit::render_to_image(view_settings(a), {1040, 784}, 1, ui::app_theme(1)).isNull());
  std::string all;
  for (const auto& line : drawn.lines()) all += line.text + "\n";
  EXPECT_EQ(all.find(ui::ui_text_zh(ui::text_key::SystemSleepBlocked)), std::string::npos) << all;
  // The helper's words follow the label as they came, unquoted.
  EXPECT_NE(all.find("系统休眠操作失败：Failed to connect to bus: No such file or directory\n"), std::string::npos) << all;
}

}  // namespace
}  // namespace veknative::app
