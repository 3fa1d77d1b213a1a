// The background jobs panel that opens over the window, drawn offscreen: its rows, their Kill
// messages and the followed job's newest output, with pictures in both languages and both
// appearances under artefacts/jobs_panel.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/composer/state.hpp"
#include "app/terminal/state.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/terminal/messages.hpp"
#include "app/terminal/view_jobs.hpp"
#include "app_harness.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

TEST(JobsPanel, NewestOutputIsShown) {
  using jobs_view::newest_chars;
  EXPECT_EQ(newest_chars("short", 6000), "short");
  EXPECT_EQ(newest_chars("abcdef", 3), "…def");
  // Counted in characters, never splitting one.
  EXPECT_EQ(newest_chars("x\xC3\xA9\xC3\xA9", 2), "…\xC3\xA9\xC3\xA9");
  std::string long_output(7000, 'a');
  long_output.append("NEW");
  const std::string shown = newest_chars(long_output, jobs_view::kShownOutputChars);
  EXPECT_EQ(shown.substr(shown.size() - 3), "NEW") << "new output must appear";
  EXPECT_EQ(shown.size(), std::string("…").size() + 6000);
}

TEST(JobsPanel, RowsSendFollowAndKillAndPicturesAreKept) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  a.session_model.selected_session_id = "s1";
  a.session_model.open_session.emplace();
  auto& open = *a.session_model.open_session;
  open.session_id = "s1";
  const char* statuses[] = {"running", "finished", "failed", "Running", "unknown", "killed", "running", "done", "queued"};
  for (int i = 0; i < 9; ++i) {
    model::JobRecord j;
    j.id = "job-" + std::to_string(i);
    j.label = i == 0 ? std::string(60, 'L') : "npm test --watch";
    j.status = statuses[i];
    if (i == 1) j.progress = "42%";
    open.jobs.push_back(j);
  }
  open.followed_job_id = "job-0";
  open.job_output.assign(8000, '.');
  open.job_output.append("\nlatest line");
  open.job_output_lossy = true;

  const auto& p = ui::palette_for(1);
  testing::ViewProbe probe(view_background_jobs(a, p), {440, 422}, ui::app_theme(1));
  // The Follow and Kill buttons sit at the row's right end.
  std::vector<Message> kills;
  for (auto& m : probe.scan(440 - 12 - 7 - 10, 40, 380, 3))
    if (m.kind() == kind::JobKill) kills.push_back(m);
  // Six rows, the others behind the overflow line; a job that ended (finished, failed, killed)
  // offers no Kill.
  EXPECT_EQ(kills, (std::vector<Message>{msg::JobKill("job-0"), msg::JobKill("job-3"), msg::JobKill("job-4")}));

  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
    for (int appearance : {1, 0}) {
      const std::string name = std::string("followed") + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
      EXPECT_FALSE(testing::save_artefact(view_background_jobs(a, ui::palette_for(appearance == 1)), {440, 422}, appearance, "jobs_panel", name)
                       .isNull());
    }
  }
}

TEST(JobsPanel, StatusWordsInTheInterfaceLanguage) {
  struct Case {
    const char* status;
    const char* en;
    const char* chinese;
  };
  for (const auto& c : std::vector<Case>{{"running", "running", "运行中"},
                                        {"exited", "exited", "已退出"},
                                        {"killed", "killed", "已终止"},
                                        {"failed", "failed", "失败"},
                                        {"done-ish", "done-ish", "done-ish"}}) {  // unknown: as the Host gave it
    EXPECT_EQ(jobs_view::status_text(c.status, ui::UiLanguage::English), c.en);
    EXPECT_EQ(jobs_view::status_text(c.status, ui::UiLanguage::Chinese), c.chinese);
  }
}

// A kill the Host refuses is told on the job's row, where Kill was pressed, not under the composer;
// the next kill, or the job's end, takes it away.
TEST(JobsPanel, ARefusedKillStandsUnderItsJob) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  a.session_model.selected_session_id = "s1";
  a.session_model.open_session.emplace();
  a.session_model.open_session->session_id = "s1";
  model::JobRecord job;
  job.id = "job-1";
  job.label = "npm test";
  job.status = "running";
  a.session_model.open_session->jobs = {job};
  const auto& p = ui::palette_for(1);
  const float plain = testing::ViewProbe(view_background_jobs(a, p), {440, 422}).layout().size.height;

  h.deliver(msg::JobKill("job-1"));
  EXPECT_EQ(testing::commands_of<protocol::cmd::KillJob>(h.take_commands()).size(), 1u);
  h.inject(protocol::ev::Error{"job/kill", "job/not-owned", "started by another client"});
  h.tick();
  ASSERT_TRUE(a.terminal.kill_refused);
  EXPECT_EQ(*a.terminal.kill_refused,
            (TerminalSlice::KillRefusal{"job-1", "job/not-owned", "started by another client"}));
  EXPECT_FALSE(a.composer.prompt_notice);
  const float refused = testing::ViewProbe(view_background_jobs(a, p), {440, 422}).layout().size.height;
  EXPECT_GT(refused, plain);  // the refusal and its details line are drawn
  testing::save_artefact(view_background_jobs(a, p), {440, 200}, 1, "jobs_panel", "kill_refused_en_light");

  h.deliver(msg::JobKill("job-1"));
  EXPECT_FALSE(a.terminal.kill_refused);
  h.inject(protocol::ev::JobKilled{"job-1", "killed"});
  h.tick();
  EXPECT_FALSE(a.terminal.kill_asked);
  // A refusal nobody asked for (no kill waiting) is not pinned on a job.
  h.inject(protocol::ev::Error{"job/kill", "x", "y"});
  h.tick();
  EXPECT_FALSE(a.terminal.kill_refused);
}

}  // namespace
}  // namespace veknative::app
