// The git feature's handlers on their own: the record after each message and the effects put
// out, in order. The git port is a fake that records the jobs it is handed; the outcomes come
// back as the GitTaskFinished a real job would send.
#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "app/core/services.hpp"
#include "app/git/failure_help.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/payloads.hpp"
#include "app_harness.hpp"
#include "git/branches.hpp"

namespace veknative::app {
namespace git_handlers_test {

using toolkit::Task;

struct Asked : Queries {
  std::optional<std::string> folder = std::string("/repo");
  mutable std::vector<std::string> clipboard;
  std::optional<std::string> clipboard_error;
  std::optional<std::string> working_folder() const override { return folder; }
  std::optional<std::string> write_clipboard(const std::string& text) const override {
    if (clipboard_error) return clipboard_error;
    clipboard.push_back(text);
    return std::nullopt;
  }
};

struct RecordingGit : GitInfo {
  std::vector<GitJob> jobs;
  std::string listing = "main\nfeature\nold\n";
  std::string checked_out = "main";  // what git reports as checked out
  std::optional<std::string> current_branch(const std::string&) const override { return checked_out; }
  Result<std::string> local_branch_names(const std::string&) const override { return listing; }
  toolkit::Task job_task(GitJob job) override {
    jobs.push_back(std::move(job));
    return toolkit::Task::none();
  }
};

// What the handlers put out, in a comparable form.
std::vector<std::string> describe(const std::vector<Effect>& effects) {
  std::vector<std::string> out;
  for (const auto& e : effects) {
    if (const auto* s = std::get_if<effect::Status>(&e)) {
      out.push_back("status: " + s->text.render(ui::kEnglish));
    } else if (const auto* c = std::get_if<effect::Completion>(&e)) {
      const auto& k = c->request;
      out.push_back("complete: " + c->purpose + " " + std::to_string(k.max_tokens) + " " + k.provider + "/" + k.model);
    } else if (std::holds_alternative<protocol::HostCommand>(e)) {
      out.push_back("host command");
    } else if (std::holds_alternative<toolkit::Task>(e)) {
      out.push_back("task");
    } else if (std::holds_alternative<effect::FilesChanged>(e)) {
      out.push_back("files changed");
    } else {
      out.push_back("other");
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

struct Desk {
  GitSlice g;
  CoreFacts facts;
  Asked ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;
  std::shared_ptr<RecordingGit> git = std::make_shared<RecordingGit>();
  Desk() {
    services.git = git;
    facts.host_linked = true;
    facts.completion_model = CompletionModel{"anthropic", "claude", std::string("low")};
  }
  template <class Fn>
  Task run(Fn fn, Message message) {
    Context ctx{facts, ask, services, effects, overlay};
    return fn(g, ctx, message);
  }
  void open() { send(msg::BranchPanelToggle()); }
  Task send(Message message);
  Lines take() { return describe(effects.take()); }
  std::vector<effect::Completion> completions() const {
    std::vector<effect::Completion> out;
    for (const auto& e : effects.effects())
      if (const auto* c = std::get_if<effect::Completion>(&e)) out.push_back(*c);
    return out;
  }
  void finish(GitTaskOutcome outcome) { send(msg::GitTaskFinished(std::move(outcome))); }
  // The listings the handlers started, run (on this thread) and answered; every other effect
  // stays in the sink, in order. `hold_listings` keeps them in the sink instead.
  void answer_listings();
  bool hold_listings = false;
  int listings = 0;
  Task handle(Message& message);
};

Task Desk::handle(Message& message) {
  Context ctx{facts, ask, services, effects, overlay};
  switch (message.kind()) {
#define VEK_GIT_CASE(Kind, fn) \
  case kind::Kind: return git::fn(g, ctx, message);
    VEK_GIT_HANDLERS(VEK_GIT_CASE)
#undef VEK_GIT_CASE
    default: return Task::none();
  }
}

Task Desk::send(Message message) {
  Task t = handle(message);
  if (!hold_listings) answer_listings();
  return t;
}

void Desk::answer_listings() {
  std::vector<Message> answers;
  for (auto& e : effects.take()) {
    if (auto* t = std::get_if<Task>(&e)) {
      testing::TaskRunner runner;
      auto out = runner.run(*t);
      if (out.size() == 1 && out[0].kind() == kind::GitTaskFinished &&
          out[0].get<kind::GitTaskFinished>().op == GitOpKind::List) {
        answers.push_back(std::move(out[0]));
        continue;
      }
    }
    std::visit(
        [&](auto& what) {
          using W = std::decay_t<decltype(what)>;
          if constexpr (std::is_same_v<W, protocol::HostCommand>) effects.host(std::move(what));
          else if constexpr (std::is_same_v<W, Task>) effects.task(std::move(what));
          else if constexpr (std::is_same_v<W, effect::Status>) {
            if (what.notice) effects.notice(std::move(*what.notice), std::move(what.text));
            else effects.status(std::move(what.text));
          }
          else if constexpr (std::is_same_v<W, effect::ClosePopovers>) effects.close_popovers();
          else if constexpr (std::is_same_v<W, effect::FilesChanged>) effects.files_changed();
          else if constexpr (std::is_same_v<W, effect::Completion>) effects.complete(std::move(what.purpose), std::move(what.request));
          else if constexpr (std::is_same_v<W, effect::Post>) effects.post(std::move(what.message));
          else if constexpr (std::is_same_v<W, effect::WriteFile>)
            effects.write_file(std::move(what.path), std::move(what.bytes), what.how, std::move(what.answer));
          else if constexpr (std::is_same_v<W, effect::StoreWrite>)
            effects.write_store(std::move(what.store), std::move(what.write), std::move(what.answer));
          else effects.copy_text(std::move(what.text), std::move(what.confirmation));
        },
        e);
  }
  for (auto& a : answers) {
    ++listings;
    handle(a);
  }
}

GitTaskOutcome failed(GitOpKind op, std::string branch, std::string error) {
  GitTaskOutcome o;
  o.op = op;
  o.branch = std::move(branch);
  o.dir = "/repo";
  o.error = std::move(error);
  o.remote = "origin";
  o.url = "https://alice:s3cret@forge.example/team/app.git";
  return o;
}

TEST(GitHandlers, PanelActionsStartOneJobAtATimeWithTheirInputs) {
  Desk d;
  d.open();
  EXPECT_EQ(d.g.branch_list, (Lines{"main", "feature", "old"}));
  d.g.branch_list = {"main", "feature", "old"};

  d.send(msg::BranchPull("feature"));
  ASSERT_EQ(d.git->jobs.size(), 1u);
  EXPECT_EQ(d.git->jobs[0], (GitJob{GitOpKind::Pull, "/repo", "feature", false}));
  EXPECT_EQ(d.g.branch_op, GitOpKind::Pull);
  EXPECT_EQ(d.take(), Lines{"task"});

  // While it runs every panel action is ignored.
  for (Message m : {msg::BranchPush("main"), msg::BranchPull("main"), msg::BranchRefreshRemotes(),
                    msg::BranchSwitch("feature"), msg::BranchCreate(), msg::BranchDeleteConfirm()}) {
    d.send(std::move(m));
  }
  EXPECT_EQ(d.git->jobs.size(), 1u);
  EXPECT_TRUE(d.take().empty());
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(d.overlay));

  GitTaskOutcome ok;
  ok.op = GitOpKind::Pull;
  ok.branch = "feature";
  ok.dir = "/repo";
  d.finish(ok);
  EXPECT_EQ(d.g.branch_op, std::nullopt);
  EXPECT_EQ(d.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "pulled feature");
  EXPECT_TRUE(d.g.branch_notice_ok);
  EXPECT_EQ(d.take(), (Lines{"files changed", "status: pulled feature"}));

  d.send(msg::BranchRefreshRemotes());
  EXPECT_EQ(d.git->jobs.back(), (GitJob{GitOpKind::Refresh, "/repo", "main", false}));  // labelled with the current branch
}

// The port's reads block on git; they run only in the listing job, never in a handler.
struct CountingGit : RecordingGit {
  mutable int reads = 0;
  bool throws = false;
  std::string current = "feature";
  std::optional<std::string> current_branch(const std::string&) const override {
    ++reads;
    if (throws) throw std::runtime_error("lock held");
    return current;
  }
};

std::vector<Task> tasks_of(EffectSink& sink) {
  std::vector<Task> out;
  for (auto& e : sink.take())
    if (auto* t = std::get_if<Task>(&e)) out.push_back(std::move(*t));
  return out;
}

Message answer_of(const Task& task) {
  testing::TaskRunner runner;
  auto out = runner.run(task);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Message() : out[0];
}

TEST(GitHandlers, TheListingRunsOnThePoolHoldsThePanelBusyAndDropsStaleAnswers) {
  Desk d;
  auto git = std::make_shared<CountingGit>();
  d.git = git;
  d.services.git = git;
  d.hold_listings = true;
  d.open();
  EXPECT_EQ(git->reads, 0);  // nothing read in the handler
  EXPECT_TRUE(d.g.branch_listing);
  EXPECT_TRUE(d.g.branch_list.empty());
  auto first = tasks_of(d.effects);
  ASSERT_EQ(first.size(), 1u);
  // While it lists, the panel's actions wait.
  for (Message m : {msg::BranchPull("main"), msg::BranchPush("main"), msg::BranchRefreshRemotes()}) d.send(std::move(m));
  EXPECT_TRUE(git->jobs.empty());

  // Closed and opened again before the first answer: only the second listing counts.
  d.send(msg::BranchPanelToggle());
  EXPECT_FALSE(d.g.branch_listing);
  d.send(msg::BranchPanelToggle());
  auto second = tasks_of(d.effects);
  ASSERT_EQ(second.size(), 1u);
  git->listing = "a\nb\n";
  Message late = answer_of(first[0]);
  git->listing = "main\n  feature \nold\n\n";
  Message fresh = answer_of(second[0]);
  EXPECT_EQ(git->reads, 2);
  d.send(fresh);
  d.send(late);
  EXPECT_FALSE(d.g.branch_listing);
  EXPECT_EQ(d.g.current_branch_text, "feature");
  EXPECT_EQ(d.g.branch_list, (Lines{"feature", "main", "old"}));

  // A listing that throws ends "git task: …" in the panel, which stays usable.
  git->throws = true;
  d.send(msg::BranchPanelToggle());
  d.send(msg::BranchPanelToggle());
  auto thrown = tasks_of(d.effects);
  ASSERT_EQ(thrown.size(), 1u);
  d.send(answer_of(thrown[0]));
  ASSERT_TRUE(d.g.branch_error);
  EXPECT_EQ(d.g.branch_error->render(ui::kEnglish).rfind("git task: ", 0), 0u) << d.g.branch_error->render(ui::kEnglish);
  EXPECT_FALSE(d.g.branch_listing);
  EXPECT_TRUE(overlay_is<overlay::BranchPanel>(d.overlay));

  // The tick's read (number 0) sets the header's branch of its own folder only, none when git
  // names none (the folder is no repository).
  git->throws = false;
  d.g.branch_cwd = "/repo";
  for (auto [dir, current, expect] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/repo", "topic", "topic"}, {"/elsewhere", "other", "topic"}, {"/repo", "", ""}}) {
    git->current = current;
    d.send(answer_of(git::list_branches_task(git, dir, 0, false)));
    EXPECT_EQ(d.g.current_branch_text, expect) << dir << " " << current;
  }
}

TEST(GitHandlers, CreateDeleteAndSwitchRules) {
  Desk d;
  d.open();
  struct Row {
    std::string typed;
    std::optional<std::string> notice;
  };
  for (const Row& row : {Row{"   ", "Enter a branch name"}, Row{" feature ", "branch feature already exists"},
                        Row{"\u3000\u3000", "Enter a branch name"},
                        Row{"\u3000feature\u00a0", "branch feature already exists"}}) {
    d.g.new_branch_name = row.typed;
    Task t = d.send(msg::BranchCreate());
    EXPECT_EQ(d.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), row.notice);
    EXPECT_FALSE(d.g.branch_notice_ok);
    EXPECT_FALSE(t.empty());  // the input takes the focus
  }
  EXPECT_TRUE(d.git->jobs.empty());
  d.g.new_branch_name = "  topic/x ";
  d.send(msg::BranchCreate());
  ASSERT_EQ(d.git->jobs.size(), 1u);
  EXPECT_EQ(d.git->jobs[0], (GitJob{GitOpKind::Create, "/repo", "topic/x", false}));
  EXPECT_FALSE(d.g.branch_notice);
  GitTaskOutcome created;
  created.op = GitOpKind::Create;
  created.branch = "topic/x";
  created.dir = "/repo";
  d.take();
  d.git->checked_out = "topic/x";
  d.git->listing += "topic/x\n";
  d.finish(created);
  EXPECT_EQ(d.g.current_branch_text, "topic/x");
  EXPECT_EQ(d.g.branch_list, (Lines{"topic/x", "feature", "main", "old"}));  // listed again
  EXPECT_EQ(d.g.branch_cwd, "/repo");
  EXPECT_EQ(d.take(), (Lines{"files changed", "status: created and switched to topic/x"}));

  // A name git does not take is said in the interface language beside the name; no repair dialog.
  d.g.new_branch_name = "a..b";
  d.send(msg::BranchCreate());
  d.take();
  d.finish(failed(GitOpKind::Create, "a..b", std::string(::veknative::git::kInvalidBranchName)));
  ASSERT_TRUE(d.g.branch_notice);
  EXPECT_EQ(d.g.branch_notice->render(ui::kChinese), "分支名称无效");
  EXPECT_EQ(d.g.branch_notice->render(ui::kEnglish), "invalid branch name");
  EXPECT_FALSE(d.g.branch_notice_ok);
  EXPECT_FALSE(d.g.git_failure_dialog);
  EXPECT_EQ(d.take(), Lines{"status: invalid branch name"});
  EXPECT_EQ(d.g.current_branch_text, "topic/x");

  // Deleting: never the current branch nor one the panel does not list.
  d.g.current_branch_text = "main";
  d.g.branch_list = {"main", "feature", "old"};
  for (const char* b : {"main", "ghost"}) {
    d.send(msg::BranchDeleteAsk(b));
    EXPECT_FALSE(d.g.branch_delete_pending) << b;
  }
  d.send(msg::BranchDeleteAsk("old"));
  EXPECT_EQ(d.g.branch_delete_pending, "old");
  d.send(msg::BranchDeleteConfirm());
  EXPECT_FALSE(d.g.branch_delete_pending);
  EXPECT_EQ(d.git->jobs.back(), (GitJob{GitOpKind::Delete, "/repo", "old", false}));

  // Switching to the current branch only closes the panel; another branch is a job.
  Desk s;
  s.open();
  s.send(msg::BranchSwitch("main"));
  EXPECT_FALSE(overlay_is<overlay::BranchPanel>(s.overlay));
  EXPECT_TRUE(s.git->jobs.empty());
  s.open();
  s.send(msg::BranchSwitch("feature"));
  EXPECT_FALSE(overlay_is<overlay::BranchPanel>(s.overlay));
  ASSERT_EQ(s.git->jobs.size(), 1u);
  EXPECT_EQ(s.git->jobs[0].op, GitOpKind::Switch);
  EXPECT_EQ(s.g.branch_op, GitOpKind::Switch);
  s.take();
  GitTaskOutcome refused = failed(GitOpKind::Switch, "feature", "error: Your local changes would be overwritten");
  s.finish(refused);
  EXPECT_EQ(s.g.current_branch_text, "main");
  EXPECT_FALSE(s.g.git_failure_dialog);
  EXPECT_EQ(s.take(), Lines{"status: branch switch failed: error: Your local changes would be overwritten"});

  // Without a folder every action says so.
  Desk none;
  none.ask.folder.reset();
  none.open();
  EXPECT_EQ(none.g.branch_error.value_or(NoticeText()).render(ui::kEnglish), "No Git workspace for this Session");
  none.send(msg::BranchPull("main"));
  EXPECT_EQ(none.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "No Git workspace for this Session");
  EXPECT_TRUE(none.git->jobs.empty());
}

TEST(GitHandlers, PushReadsWhatItCarriesThenAsksForTheSummary) {
  Desk d;
  d.open();
  d.send(msg::BranchPush("main"));
  ASSERT_EQ(d.git->jobs.size(), 1u);
  EXPECT_EQ(d.git->jobs[0].op, GitOpKind::Summary);
  EXPECT_TRUE(d.git->jobs[0].is_current);
  EXPECT_EQ(d.g.pending_push, (PendingPush{"/repo", "main", true}));
  // While what it carries is read, the panel says "Pushing…": a summary is not known to be needed yet.
  EXPECT_EQ(d.g.branch_op, GitOpKind::Push);
  d.take();

  GitTaskOutcome read;
  read.op = GitOpKind::Summary;
  read.branch = "main";
  read.dir = "/repo";
  read.summary_system = "SYSTEM";
  read.summary_user = "USER";
  d.finish(read);
  EXPECT_EQ(d.g.branch_op, GitOpKind::Summary);
  EXPECT_TRUE(d.g.pending_push);
  auto asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.system, "SYSTEM");
  EXPECT_EQ(asked[0].request.prompt, "USER");
  EXPECT_EQ(asked[0].request.reasoning_effort, "low");
  EXPECT_EQ(d.take(), (Lines{"status: summarizing changes…", "complete: git-summary 700 anthropic/claude"}));
  // A pull while the summary is written is ignored.
  d.send(msg::BranchPull("main"));
  EXPECT_EQ(d.git->jobs.size(), 1u);

  Context ctx{d.facts, d.ask, d.services, d.effects, d.overlay};
  git::push_change_summary(d.g, ctx, "\n  Adds the parser.  \n", false);
  EXPECT_EQ(d.ask.clipboard, Lines{"Adds the parser."});
  EXPECT_EQ(d.g.push_summary, "Adds the parser.");
  ASSERT_EQ(d.git->jobs.size(), 2u);
  EXPECT_EQ(d.git->jobs[1], (GitJob{GitOpKind::Push, "/repo", "main", true}));
  EXPECT_EQ(d.g.branch_op, GitOpKind::Push);
  EXPECT_EQ(d.take(), (Lines{"status: AI summary copied; pushing…", "task"}));
  // A second completion finds no pending push.
  git::push_change_summary(d.g, ctx, "again", false);
  EXPECT_EQ(d.git->jobs.size(), 2u);

  // Nothing to summarise: the push goes at once. No model: nothing is pushed.
  for (bool with_model : {true, false}) {
    Desk e;
    if (!with_model) e.facts.completion_model.reset();
    e.open();
    e.send(msg::BranchPush("feature"));
    GitTaskOutcome empty;
    empty.op = GitOpKind::Summary;
    empty.branch = "feature";
    empty.dir = "/repo";
    if (!with_model) {
      empty.summary_system = "S";
      empty.summary_user = "U";
    }
    e.finish(empty);
    if (with_model) {
      ASSERT_EQ(e.git->jobs.size(), 2u);
      EXPECT_EQ(e.git->jobs[1], (GitJob{GitOpKind::Push, "/repo", "feature", false}));
      EXPECT_EQ(e.g.branch_op, GitOpKind::Push);
    } else {
      EXPECT_EQ(e.git->jobs.size(), 1u);
      EXPECT_EQ(e.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "No AI model is configured for a change summary");
      EXPECT_EQ(e.g.branch_op, std::nullopt);
      EXPECT_FALSE(e.g.pending_push);
      // The panel offers the push without a summary; it goes out once, as asked.
      ASSERT_TRUE(e.g.push_unsummarised);
      e.send(msg::BranchPushWithoutSummary());
      ASSERT_EQ(e.git->jobs.size(), 2u);
      EXPECT_EQ(e.git->jobs[1], (GitJob{GitOpKind::Push, "/repo", "feature", false}));
      EXPECT_FALSE(e.g.push_unsummarised);
      e.send(msg::BranchPushWithoutSummary());
      EXPECT_EQ(e.git->jobs.size(), 2u);
    }
  }

  // A failed read says why, cut to 180 characters, and pushes nothing.
  Desk f;
  f.open();
  f.send(msg::BranchPush("main"));
  f.take();
  f.finish(failed(GitOpKind::Summary, "main", std::string(300, 'e')));
  EXPECT_EQ(f.take(), Lines{"status: could not read push changes: " + std::string(180, 'e') + "…"});
  EXPECT_EQ(f.g.branch_op, std::nullopt);
  EXPECT_FALSE(f.g.git_failure_dialog);
  EXPECT_TRUE(f.g.push_unsummarised) << "a failed read still leaves the push to the user";
}

// A failure dialog put away leaves a way back to it: the line under the composer says where, the
// branch panel's "Show why" opens the dialog again as it was, and a new operation forgets it.
TEST(GitHandlers, AClosedFailureDialogOpensAgainFromTheBranchPanel) {
  Desk d;
  d.open();
  d.send(msg::BranchPull("main"));
  d.take();
  d.finish(failed(GitOpKind::Pull, "main", "fatal: unable to access 'https://forge.example/app.git/': Could not resolve host"));
  ASSERT_TRUE(d.g.git_failure_dialog);
  d.take();
  d.send(msg::GitErrorClose());
  EXPECT_FALSE(d.g.git_failure_dialog);
  const effect::Status* said = nullptr;
  for (const auto& e : d.effects.effects())
    if (const auto* s = std::get_if<effect::Status>(&e)) said = s;
  ASSERT_TRUE(said && said->notice) << "the line pointing at the closed dialog stayed";
  EXPECT_EQ(said->notice->text.render(ui::kEnglish), "The Git action failed; Branches shows why again.");
  EXPECT_EQ(said->notice->text.render(ui::kChinese), "Git 操作失败；可在“分支”中再次查看原因。");
  ASSERT_TRUE(d.g.closed_failure);
  d.take();
  d.send(msg::GitErrorReopen());
  ASSERT_TRUE(d.g.git_failure_dialog) << "Show why did not open the dialog again";
  EXPECT_EQ(d.g.git_failure_dialog->operation, GitOpKind::Pull);
  EXPECT_NE(d.g.git_failure_dialog->error.find("Could not resolve host"), std::string::npos);
  EXPECT_FALSE(d.g.closed_failure);
  d.send(msg::GitErrorClose());
  ASSERT_TRUE(d.g.closed_failure);
  d.send(msg::BranchPull("main"));  // a new operation: the old failure is forgotten
  EXPECT_FALSE(d.g.closed_failure);
}

TEST(GitHandlers, FailedJobOpensTheDialogAndAsksForADiagnosisWithoutSecrets) {
  Desk d;
  d.open();
  d.send(msg::BranchPush("main"));
  d.take();
  GitTaskOutcome read;
  read.op = GitOpKind::Summary;
  read.branch = "main";
  read.dir = "/repo";
  d.finish(read);  // nothing to summarise: pushes
  d.take();
  const std::string error =
      "fatal: could not read Username for 'https://alice:s3cret@forge.example': terminal prompts disabled";
  d.finish(failed(GitOpKind::Push, "main", error));
  {
    // Under the composer one line points to the dialog; the status line keeps git's words.
    const effect::Status* said = nullptr;
    for (const auto& e : d.effects.effects())
      if (const auto* s = std::get_if<effect::Status>(&e)) said = s;
    ASSERT_TRUE(said && said->notice);
    EXPECT_EQ(said->notice->text.render(ui::kEnglish), "The Git action failed; the dialog shows why and what to do.");
    EXPECT_EQ(said->notice->text.render(ui::kChinese), "Git 操作失败；对话框说明了原因和处理办法。");
    EXPECT_TRUE(said->notice->error);
    EXPECT_EQ(said->text.render(ui::kEnglish).rfind("branch action failed: fatal: could not read Username", 0), 0u);
  }
  ASSERT_TRUE(d.g.git_failure_dialog);
  const auto& dialog = *d.g.git_failure_dialog;
  EXPECT_EQ(dialog.operation, GitOpKind::Push);
  EXPECT_EQ(dialog.kind, ::veknative::git::GitFailureKind::HttpsCredentials);
  EXPECT_FALSE(dialog.ai_help);
  EXPECT_TRUE(git::shown_help(dialog, ui::kEnglish).needs_credentials);
  EXPECT_TRUE(dialog.is_current);
  EXPECT_EQ(dialog.ssh_url, "git@forge.example:team/app.git");
  EXPECT_EQ(dialog.username, "");  // never taken from the URL
  EXPECT_TRUE(dialog.diagnosis_pending);
  // The panel's one line says it failed; git's words are the dialog's and the status line's, where
  // the password is gone and the user name stays.
  EXPECT_EQ(d.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "The Git action failed.");
  {
    const NoticeText* status = d.effects.last_status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->render(ui::kEnglish), "branch action failed: fatal: could not read Username for 'https://alice@forge.example': "
                                            "terminal prompts disabled");
  }
  auto asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].purpose, "git-diagnosis:1");
  EXPECT_EQ(asked[0].request.max_tokens, 900u);
  EXPECT_EQ(asked[0].request.prompt.find("s3cret"), std::string::npos);
  EXPECT_NE(asked[0].request.prompt.find("Operation: Push\nBranch: main\nCurrently checked out: true\n"), std::string::npos);
  d.take();

  // A retry that fails again keeps the dialog, reclassifies and asks again.
  d.send(msg::GitErrorRetry());
  EXPECT_TRUE(d.g.git_failure_dialog->busy);
  EXPECT_EQ(d.git->jobs.back(), (GitJob{GitOpKind::Push, "/repo", "main", true}));
  d.take();
  d.finish(failed(GitOpKind::Push, "main", " ! [rejected] main -> main (fetch first)"));
  EXPECT_FALSE(d.g.git_failure_dialog->busy);
  EXPECT_EQ(d.g.git_failure_dialog->kind, ::veknative::git::GitFailureKind::Diverged);
  EXPECT_EQ(git::shown_help(*d.g.git_failure_dialog, ui::kEnglish).commands.back(), "git push origin main");
  EXPECT_EQ(d.completions().back().purpose, "git-diagnosis:2");

  // An answer for the earlier request is dropped; the current one replaces the help.
  git::diagnosis_answered(d.g, "git-diagnosis:1", R"({"cause":"old"})", false);
  EXPECT_TRUE(d.g.git_failure_dialog->diagnosis_pending);
  git::diagnosis_answered(d.g, "git-diagnosis:2",
                          "```json\n{\"cause\":\"Remote moved on\",\"explanation\":\"Pull first.\",\"steps\":[\"Pull\"],"
                          "\"commands\":[\"git pull --rebase\"],\"needs_credentials\":false,\"suggest_ssh\":false,"
                          "\"needs_upstream\":false}\n```",
                          false);
  EXPECT_FALSE(d.g.git_failure_dialog->diagnosis_pending);
  for (ui::UiLanguage language : {ui::kEnglish, ui::UiLanguage::Chinese}) {  // the AI's words as they came
    EXPECT_EQ(git::shown_help(*d.g.git_failure_dialog, language).title, "Remote moved on");
    EXPECT_EQ(git::shown_help(*d.g.git_failure_dialog, language).commands, Lines{"git pull --rebase"});
  }

  // A success of the same operation and branch closes the dialog.
  d.send(msg::GitErrorRetry());
  GitTaskOutcome ok;
  ok.op = GitOpKind::Push;
  ok.branch = "main";
  ok.dir = "/repo";
  d.finish(ok);
  EXPECT_FALSE(d.g.git_failure_dialog);
  EXPECT_EQ(d.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "pushed main");

  // A failed refresh never opens the dialog; nor does anything without a model ask the Host.
  Desk r;
  r.facts.completion_model.reset();
  r.open();
  r.send(msg::BranchRefreshRemotes());
  r.finish(failed(GitOpKind::Refresh, "main", "fatal: unable to access"));
  EXPECT_FALSE(r.g.git_failure_dialog);
  EXPECT_EQ(r.g.branch_notice.value_or(NoticeText()).render(ui::kEnglish), "remote refresh failed: fatal: unable to access");
  r.finish(failed(GitOpKind::Pull, "main", "There is no tracking information for the current branch."));
  ASSERT_TRUE(r.g.git_failure_dialog);
  EXPECT_FALSE(r.g.git_failure_dialog->diagnosis_pending);
  EXPECT_EQ(r.g.git_failure_dialog->diagnosis_error.value_or(NoticeText()).render(ui::kEnglish),
            "AI diagnosis is unavailable; showing built-in steps.");
  EXPECT_TRUE(r.completions().empty());
}

TEST(GitHandlers, DialogRepairsHandTheirInputsToOneJob) {
  Desk d;
  d.open();
  d.finish(failed(GitOpKind::Pull, "main", "fatal: Authentication failed for 'https://forge.example/team/app.git/'"));
  d.take();
  // Credentials: both needed; typed inner spaces, quotes and letters go exactly.
  d.send(msg::GitUsernameEdited("  "));
  d.send(msg::GitTokenEdited("tok"));
  d.send(msg::GitErrorRetryWithCredentials());
  EXPECT_EQ(d.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish), "Enter both the username and the access token.");
  EXPECT_TRUE(d.git->jobs.empty());
  d.send(msg::GitUsernameEdited(" José \"Q\" "));
  d.send(msg::GitTokenEdited(" a b'c\" "));
  d.send(msg::GitErrorRetryWithCredentials());
  ASSERT_EQ(d.git->jobs.size(), 1u);
  EXPECT_EQ(d.git->jobs[0].username, "José \"Q\"");
  EXPECT_EQ(d.git->jobs[0].password, "a b'c\"");
  EXPECT_EQ(d.git->jobs[0].op, GitOpKind::Pull);
  EXPECT_TRUE(d.g.git_failure_dialog->busy);
  d.send(msg::GitErrorRetry());  // busy: nothing more
  EXPECT_EQ(d.git->jobs.size(), 1u);
  d.finish(failed(GitOpKind::Pull, "main", "fatal: Authentication failed"));

  // Switch to SSH: the remote and the SSH form go to the job's first step.
  d.send(msg::GitErrorSwitchToSsh());
  ASSERT_EQ(d.git->jobs.size(), 2u);
  EXPECT_EQ(d.git->jobs[1].step, GitJobStep::RemoteToSsh);
  EXPECT_EQ(d.git->jobs[1].remote, "origin");
  EXPECT_EQ(d.git->jobs[1].target, "git@forge.example:team/app.git");
  EXPECT_FALSE(d.git->jobs[1].password);
  GitTaskOutcome over_ssh = failed(GitOpKind::Pull, "main", "Permission denied (publickey).");
  over_ssh.step = GitJobStep::RemoteToSsh;
  d.finish(over_ssh);
  EXPECT_EQ(d.g.git_failure_dialog->url, "git@forge.example:team/app.git");
  EXPECT_FALSE(d.g.git_failure_dialog->ssh_url);
  d.send(msg::GitErrorSwitchToSsh());
  EXPECT_EQ(d.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish), "No SSH URL can be derived from this remote.");
  EXPECT_EQ(d.git->jobs.size(), 2u);

  // Set upstream: remote/branch; a failed step says so and leaves the dialog usable.
  d.send(msg::GitErrorSetUpstream());
  ASSERT_EQ(d.git->jobs.size(), 3u);
  EXPECT_EQ(d.git->jobs[2].step, GitJobStep::SetUpstream);
  EXPECT_EQ(d.git->jobs[2].target, "origin/main");
  GitTaskOutcome step_failed;
  step_failed.op = GitOpKind::Pull;
  step_failed.branch = "main";
  step_failed.step = GitJobStep::SetUpstream;
  step_failed.step_error = "fatal: the requested upstream branch 'origin/main' does not exist";
  d.finish(step_failed);
  EXPECT_FALSE(d.g.git_failure_dialog->busy);
  EXPECT_EQ(d.g.branch_op, std::nullopt);
  EXPECT_EQ(d.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish),
            "Could not set upstream: fatal: the requested upstream branch 'origin/main' does not exist");

  // A delete retried with typed credentials ignores them.
  Desk del;
  del.open();
  del.finish(failed(GitOpKind::Delete, "old", "error: the branch 'old' is not fully merged."));
  EXPECT_EQ(del.g.git_failure_dialog->kind, ::veknative::git::GitFailureKind::NotMerged);
  del.send(msg::GitUsernameEdited("u"));
  del.send(msg::GitTokenEdited("t"));
  del.send(msg::GitErrorRetryWithCredentials());
  ASSERT_EQ(del.git->jobs.size(), 1u);
  EXPECT_FALSE(del.git->jobs[0].username);
  EXPECT_FALSE(del.git->jobs[0].password);

  // Any white space at the ends goes (pasted: no-break, full-width, line separators), none inside;
  // a field of white space only is empty.
  struct Typed {
    std::string username, token;
    std::optional<std::string> sent_username, sent_token;
  };
  for (const Typed& t : {Typed{"\u00a0alice\u3000", "\u2028tok en\u00a0", "alice", "tok en"},
                         Typed{"\u3000bob", "\u205fx\u3000y\u2003", "bob", "x\u3000y"},
                         Typed{"\u3000", "tok", std::nullopt, std::nullopt}}) {
    Desk r;
    r.open();
    r.finish(failed(GitOpKind::Push, "main", "fatal: Authentication failed for 'https://forge.example/team/app.git/'"));
    r.send(msg::GitUsernameEdited(t.username));
    r.send(msg::GitTokenEdited(t.token));
    r.send(msg::GitErrorRetryWithCredentials());
    if (!t.sent_username) {
      EXPECT_TRUE(r.git->jobs.empty()) << t.username;
      EXPECT_EQ(r.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish),
                "Enter both the username and the access token.");
      continue;
    }
    ASSERT_EQ(r.git->jobs.size(), 1u) << t.username;
    EXPECT_EQ(r.git->jobs[0].username, t.sent_username);
    EXPECT_EQ(r.git->jobs[0].password, t.sent_token);
  }
}

TEST(GitHandlers, CopyCommandsAndOpenTerminal) {
  Desk d;
  d.open();
  d.finish(failed(GitOpKind::Delete, "old", "error: the branch 'old' is not fully merged."));
  d.take();
  d.g.git_failure_dialog->ai_help = ::veknative::git::GitFailureHelp{};  // an answer without commands
  d.send(msg::GitErrorCopyCommands());
  EXPECT_EQ(d.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish), "The AI has not suggested any commands yet.");
  EXPECT_TRUE(d.ask.clipboard.empty());
  d.g.git_failure_dialog->ai_help->commands = {"git status", "git branch -d old"};
  d.ask.clipboard_error = "no display";
  d.send(msg::GitErrorCopyCommands());
  EXPECT_EQ(d.g.git_failure_dialog->status.value_or(NoticeText()).render(ui::kEnglish), "Clipboard unavailable: no display");
  d.ask.clipboard_error.reset();
  d.send(msg::GitErrorCopyCommands());
  EXPECT_EQ(d.ask.clipboard, Lines{"git status\ngit branch -d old"});
  EXPECT_FALSE(d.g.git_failure_dialog->status);
  EXPECT_EQ(d.take(), Lines{"status: commands copied"});

  d.send(msg::GitErrorOpenTerminal());
  EXPECT_FALSE(d.g.git_failure_dialog);
  EXPECT_EQ(d.take(), (Lines{"status: commands copied", "task"}));  // the pane opens
  d.finish(failed(GitOpKind::Delete, "old", "error: the branch 'old' is not fully merged."));
  d.facts.terminal_pane_open = true;
  d.take();
  d.send(msg::GitErrorOpenTerminal());
  EXPECT_EQ(d.take(), Lines{"status: commands copied"});
}

TEST(GitHandlers, SshFormOfRemoteUrls) {
  struct Row {
    const char* url;
    std::optional<std::string> ssh;
  };
  for (const Row& row : {Row{"https://host/owner/repo.git", "git@host:owner/repo.git"},
                         // A web server's own port names no SSH server: no switch is offered.
                         Row{"https://user@host:8443/owner/repo.git", std::nullopt},
                         Row{"http://127.0.0.1:9/team/app.git", std::nullopt},
                         Row{"https://host:22/owner/repo.git", std::nullopt},
                         // The scheme's default port, written out, is the same address.
                         Row{"https://host:443/owner/repo.git", "git@host:owner/repo.git"},
                         Row{"http://host:80/owner/repo.git", "git@host:owner/repo.git"},
                         Row{"http://host:443/owner/repo.git", std::nullopt},
                         Row{"https://[::1]/x.git", "git@[::1]:x.git"}, Row{"https://[::1]:8443/x.git", std::nullopt},
                         Row{"  http://u:p@host//owner/repo/ ", "git@host:owner/repo/"},
                         Row{"ssh://git@host/x.git", std::nullopt}, Row{"https://host", std::nullopt},
                         Row{"https://host/", std::nullopt}, Row{"https://:22/x", std::nullopt},
                         Row{"https://host:abc/x", "git@host:abc:x"}}) {
    EXPECT_EQ(git::ssh_url_from_remote(row.url), row.ssh) << row.url;
  }
}

}  // namespace git_handlers_test
}  // namespace veknative::app
