// The App's whole git road with real git: the branch panel of the open session on a real
// repository whose origin is an HTTP remote demanding Basic auth (git http-backend behind
// tests/fakes/git_http_server.py). The Host's side is the harness's link: the completion requests
// it records, and the answers injected as the Host would send them. Jobs run through the real git
// port; the program's own askpass mode answers git's prompts.
#include <gtest/gtest.h>

#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/views.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/window/state.hpp"
#include "app_harness.hpp"
#include "fake_server.hpp"
#include "git/remote.hpp"
#include "git/runner.hpp"
#include "../../git/git_scratch.hpp"
#include "test_paths.hpp"

namespace veknative::app {
namespace git_road_test {

namespace fs = std::filesystem;
using testing::commands_of;
using testing::english;

struct Desk {
  vektest::GitScratch scratch;
  fs::path origin = scratch.bare("origin.git");
  fs::path repo = scratch.repo("work");
  fs::path auth_log = scratch.path() / "auth.log";
  std::string user = "dev user";
  std::string token = "tök-\"en\" 42";
  std::unique_ptr<vektest::FakeServerProcess> server;
  testing::Harness h{english()};
  std::shared_ptr<testing::FakeClipboard> clipboard = std::make_shared<testing::FakeClipboard>();

  Desk() {
    scratch.sh(origin, "/usr/bin/git config http.receivepack true");
    scratch.sh(repo, "/usr/bin/git push -q 'file://" + origin.string() + "' main");
    server = std::make_unique<vektest::FakeServerProcess>(
        vektest::system_python(), std::vector<std::string>{vektest::test_source_dir() + "/fakes/git_http_server.py",
                                                           scratch.path().string(), user, token, auth_log.string()});
    scratch.sh(repo, "/usr/bin/git remote add origin '" + server->url("/origin.git") +
                         "' && /usr/bin/git config branch.main.remote origin && /usr/bin/git config branch.main.merge "
                         "refs/heads/main");
    ::veknative::git::set_askpass_program(vektest::veknative_bin());
    h.app().services.git = git::make_git_info();
    h.app().window.clipboard = clipboard;
    testing::connect_chosen(h, {"w1"});
    h.deliver(msg::SessionOpen("s1"));
    model::SessionTranscript t;
    t.session_id = "s1";
    t.cwd = repo.string();
    h.app().session_model.open_session = std::move(t);
    protocol::ModelCatalog catalog;
    catalog.default_ = {"prov", "model-1", std::nullopt};
    h.app().session_model.model_catalog = catalog;
    h.take_commands();
  }
  ~Desk() { ::veknative::git::set_askpass_program(""); }

  GitSlice& git() { return h.app().git; }
  std::vector<protocol::cmd::Complete> completions() { return commands_of<protocol::cmd::Complete>(h.take_commands()); }
  void answer(protocol::HostEvent event) {
    h.inject(std::move(event));
    h.tick();
  }
  void type_credentials() {
    h.deliver(msg::GitUsernameEdited(user));
    h.deliver(msg::GitTokenEdited(token));
    h.deliver(msg::GitErrorRetryWithCredentials());
  }
};

TEST(GitRoad, PullFailsIntoTheDialogThenTypedCredentialsPull) {
  Desk d;
  d.h.deliver(msg::BranchPanelToggle());
  ASSERT_EQ(d.git().branch_list, std::vector<std::string>{"main"});

  d.h.deliver(msg::BranchPull("main"));
  ASSERT_TRUE(d.git().git_failure_dialog);
  const auto& dialog = *d.git().git_failure_dialog;
  EXPECT_NE(dialog.error.find("terminal prompts disabled"), std::string::npos) << dialog.error;
  EXPECT_EQ(dialog.kind, ::veknative::git::GitFailureKind::HttpsCredentials);
  EXPECT_EQ(dialog.remote, "origin");
  EXPECT_EQ(dialog.url, d.server->url("/origin.git"));
  EXPECT_EQ(d.git().branch_op, std::nullopt);

  // The diagnosis request: the facts of the failure, answered by the Host.
  auto asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].max_tokens, 900u);
  EXPECT_NE(asked[0].prompt.find("Operation: Pull\nBranch: main\nCurrently checked out: true\nRemote: http://127.0.0.1:"),
            std::string::npos)
      << asked[0].prompt;
  d.answer(protocol::ev::Completion{
      R"({"cause":"The remote wants a token","explanation":"Type it.","steps":["Type the token"],"commands":["git remote -v"],"needs_credentials":true,"suggest_ssh":false,"needs_upstream":false})",
      asked[0].request_id});
  ASSERT_TRUE(d.git().git_failure_dialog->ai_help);
  EXPECT_EQ(d.git().git_failure_dialog->ai_help->title, "The remote wants a token");
  EXPECT_FALSE(d.git().git_failure_dialog->diagnosis_pending);

  d.type_credentials();
  EXPECT_FALSE(d.git().git_failure_dialog) << d.git().git_failure_dialog->error;
  EXPECT_EQ(d.git().branch_notice.value_or(NoticeText()).render(ui::kEnglish), "pulled main");
  EXPECT_NE(vektest::read_text_file(d.auth_log).find("Basic "), std::string::npos);
  // The typed token is never stored: the configuration holds no trace of its first word, which git
  // would keep as it stands even where it quotes the rest (its number alone could be the remote's port).
  EXPECT_EQ(vektest::read_text_file(d.repo / ".git" / "config").find("tök-"), std::string::npos);
  EXPECT_EQ(std::getenv("VEK_GIT_ASKPASS_PASSWORD"), nullptr);
  EXPECT_EQ(d.scratch.shim_log().find("pass=" + d.token), d.scratch.shim_log().rfind("pass=" + d.token));  // one run
}

TEST(GitRoad, PushAsksForTheSummaryCopiesItAndPushesWithCredentials) {
  Desk d;
  d.scratch.sh(d.repo, "echo two >> f.txt && /usr/bin/git commit -qam 'second change'");
  d.h.deliver(msg::BranchPanelToggle());
  d.h.deliver(msg::BranchPush("main"));
  EXPECT_EQ(d.git().branch_op, GitOpKind::Summary);
  EXPECT_EQ(d.h.app().session_model.status_line, "summarizing changes…");
  auto asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].max_tokens, 700u);
  EXPECT_EQ(asked[0].provider, "prov");
  EXPECT_NE(asked[0].prompt.find("second change"), std::string::npos);
  EXPECT_NE(asked[0].prompt.find("Diff:\n"), std::string::npos);

  // The summary arrives: on the clipboard, then the push, which the remote refuses without a token.
  d.answer(protocol::ev::Completion{"Appends a line to f.txt.\n", asked[0].request_id});
  EXPECT_EQ(d.clipboard->written, std::vector<std::string>{"Appends a line to f.txt."});
  EXPECT_EQ(d.git().push_summary, "Appends a line to f.txt.");
  ASSERT_TRUE(d.git().git_failure_dialog);
  EXPECT_EQ(d.git().git_failure_dialog->operation, GitOpKind::Push);
  EXPECT_EQ(d.git().git_failure_dialog->kind, ::veknative::git::GitFailureKind::HttpsCredentials);
  asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);  // the diagnosis; answered as failed, it leaves the built-in help
  d.answer(protocol::ev::Error{"llm/complete", "E", "model offline", asked[0].request_id});
  EXPECT_EQ(d.git().git_failure_dialog->diagnosis_error.value_or(NoticeText()).render(ui::kEnglish),
            "AI diagnosis failed: model offline");

  d.type_credentials();
  EXPECT_FALSE(d.git().git_failure_dialog);
  EXPECT_EQ(d.git().branch_notice.value_or(NoticeText()).render(ui::kEnglish), "pushed main");
  auto remote_head = ::veknative::git::git_output_text(d.origin.string(), {"log", "-1", "--format=%s", "main"});
  ASSERT_TRUE(remote_head);
  EXPECT_EQ(*remote_head, "second change\n");

  // An empty summary cancels the next push.
  d.scratch.sh(d.repo, "echo three >> f.txt && /usr/bin/git commit -qam third");
  d.h.deliver(msg::BranchPush("main"));
  asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  d.answer(protocol::ev::Completion{"  ", asked[0].request_id});
  EXPECT_EQ(d.git().branch_notice.value_or(NoticeText()).render(ui::kEnglish), "the AI summary was empty; push cancelled");
  EXPECT_EQ(d.git().branch_op, std::nullopt);
  EXPECT_FALSE(d.git().git_failure_dialog);
}

// A Host that does not know the completion call: the panel and the dialog say so in words, in
// both languages, and no method name reaches the screen; the push can still go without a summary.
TEST(GitRoad, AHostWithoutCompletionsIsToldInWords) {
  struct Refusal {
    std::string code, message;
  } refusals[] = {{"", "unknown method llm/complete"}, {"rpc/unknown-method", "llm/complete"}, {"", "Method not found: llm/complete"}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.code + " " + r.message);
    Desk d;
    d.scratch.sh(d.repo, "echo two >> f.txt && /usr/bin/git commit -qam 'second change'");
    d.h.deliver(msg::BranchPanelToggle());
    d.h.deliver(msg::BranchPush("main"));
    auto asked = d.completions();
    ASSERT_EQ(asked.size(), 1u);
    d.answer(protocol::ev::Error{"llm/complete", r.code, r.message, asked[0].request_id});
    const NoticeText shown = d.git().branch_notice.value_or(NoticeText());
    EXPECT_EQ(shown.render(ui::kEnglish), "AI change summary failed; push cancelled: this Host cannot write AI text (an updated Host can)");
    EXPECT_EQ(shown.render(ui::kChinese), "AI 变更总结失败，已取消推送：此 Host 无法生成 AI 文本（更新 Host 后即可使用）");
    EXPECT_TRUE(d.git().push_unsummarised);
    EXPECT_EQ(d.git().branch_op, std::nullopt);
  }
  // The diagnosis of a failed pull, the same.
  Desk d;
  d.h.deliver(msg::BranchPanelToggle());
  d.h.deliver(msg::BranchPull("main"));
  ASSERT_TRUE(d.git().git_failure_dialog);
  auto asked = d.completions();
  ASSERT_EQ(asked.size(), 1u);
  d.answer(protocol::ev::Error{"llm/complete", "", "unknown method llm/complete", asked[0].request_id});
  const NoticeText why = d.git().git_failure_dialog->diagnosis_error.value_or(NoticeText());
  EXPECT_EQ(why.render(ui::kEnglish), "AI diagnosis failed: this Host cannot write AI text (an updated Host can)");
  EXPECT_EQ(why.render(ui::kChinese).find("llm/"), std::string::npos) << why.render(ui::kChinese);
}

TEST(GitRoad, RepairsOnRealRepositories) {
  Desk d;
  d.h.deliver(msg::BranchPanelToggle());
  // An unmerged branch refuses to go.
  d.scratch.sh(d.repo, "/usr/bin/git switch -q -c side && echo s > s.txt && /usr/bin/git add s.txt && "
                       "/usr/bin/git commit -qm side && /usr/bin/git switch -q main");
  d.h.deliver(msg::BranchPanelToggle());
  d.h.deliver(msg::BranchPanelToggle());
  d.h.deliver(msg::BranchDeleteAsk("side"));
  d.h.deliver(msg::BranchDeleteConfirm());
  ASSERT_TRUE(d.git().git_failure_dialog);
  EXPECT_EQ(d.git().git_failure_dialog->kind, ::veknative::git::GitFailureKind::NotMerged);
  d.h.deliver(msg::GitErrorClose());
  d.completions();

  // A branch without upstream: set it and retry (the file:// remote needs no credentials).
  d.scratch.sh(d.repo, "/usr/bin/git remote set-url origin 'file://" + d.origin.string() +
                           "' && /usr/bin/git push -q origin side && /usr/bin/git switch -q side");
  d.h.deliver(msg::BranchPanelToggle());
  d.h.deliver(msg::BranchPanelToggle());
  EXPECT_EQ(d.git().current_branch_text, "side");
  d.h.deliver(msg::BranchPull("side"));
  ASSERT_TRUE(d.git().git_failure_dialog);
  EXPECT_EQ(d.git().git_failure_dialog->kind, ::veknative::git::GitFailureKind::NoUpstream)
      << d.git().git_failure_dialog->error;
  d.h.deliver(msg::GitErrorSetUpstream());
  EXPECT_FALSE(d.git().git_failure_dialog);
  EXPECT_EQ(::veknative::git::git_config_get(d.repo.string(), "branch.side.merge"), "refs/heads/side");

  // A remote on a web server's own port offers no switch: its SSH port is unknown.
  d.scratch.sh(d.repo, "/usr/bin/git remote set-url origin http://127.0.0.1:9/team/app.git");
  d.h.deliver(msg::BranchPull("side"));
  ASSERT_TRUE(d.git().git_failure_dialog);
  EXPECT_FALSE(d.git().git_failure_dialog->ssh_url);
  EXPECT_FALSE(git::offers_ssh(*d.git().git_failure_dialog));
  d.h.deliver(msg::GitErrorSwitchToSsh());
  EXPECT_EQ(::veknative::git::git_config_get(d.repo.string(), "remote.origin.url"), "http://127.0.0.1:9/team/app.git");
  d.h.deliver(msg::GitErrorClose());
  d.completions();

  // Switch to SSH rewrites the remote's URL (a closed loopback port, and an SSH command that
  // fails at once: both attempts fail fast).
  d.scratch.sh(d.repo, "/usr/bin/git config core.sshCommand false && "
                       "/usr/bin/git remote set-url origin https://127.0.0.1/team/app.git");
  d.h.deliver(msg::BranchPull("side"));
  ASSERT_TRUE(d.git().git_failure_dialog);
  EXPECT_EQ(d.git().git_failure_dialog->ssh_url, "git@127.0.0.1:team/app.git");
  d.h.deliver(msg::GitErrorSwitchToSsh());
  EXPECT_EQ(::veknative::git::git_config_get(d.repo.string(), "remote.origin.url"), "git@127.0.0.1:team/app.git");
  ASSERT_TRUE(d.git().git_failure_dialog);  // the retry over SSH fails too here
  EXPECT_EQ(d.git().git_failure_dialog->url, "git@127.0.0.1:team/app.git");
  EXPECT_FALSE(d.git().git_failure_dialog->ssh_url);
}

}  // namespace git_road_test
}  // namespace veknative::app
