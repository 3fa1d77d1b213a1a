// Real repositories: room worktrees on their branches, --no-ff merges and conflicts, the files
// changed, project traits, and the pre-merge check run through the shell.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "collab/owner/worktree.hpp"
#include "git/git_scratch.hpp"
#include "git/runner.hpp"
#include "host/test_support.hpp"

namespace veknative::collab {
namespace {

namespace fs = std::filesystem;
using vektest::GitScratch;

std::string git_out(const fs::path& dir, std::vector<std::string> args) {
  auto r = run_worktree_git(dir.string(), args);
  EXPECT_TRUE(r) << (r ? std::string() : r.error().text());
  return r ? *r : std::string();
}

TEST(CollabWorktree, NamesAreNormalisedOrRefused) {
  const std::string sixty(60, 'a');
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {{" Room-1 ", "room-1"}, {sixty, sixty},     {"", std::nullopt},        {"-a", std::nullopt},
               {"a-", std::nullopt},   {"a_b", std::nullopt}, {"é", std::nullopt}, {sixty + "a", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(normalize_worktree_name(c.in), c.out) << c.in;
  for (const char* ref : {"-x", " --output=/tmp/x", "-"}) EXPECT_FALSE(safe_base_ref(ref)) << ref;
  for (const char* ref : {"", "main", "HEAD~1", "a-b"}) EXPECT_TRUE(safe_base_ref(ref)) << ref;
}

TEST(CollabWorktree, ReadinessNeedsAWorkTreeWithACommit) {
  GitScratch g;
  const fs::path repo = g.repo("r");
  const fs::path empty = g.path() / "empty";
  fs::create_directories(empty);
  g.sh(empty, "/usr/bin/git init -q");
  const fs::path plain = g.path() / "plain";
  fs::create_directories(plain);
  EXPECT_TRUE(repo_has_commit(repo.string()));
  EXPECT_FALSE(repo_has_commit(empty.string()));
  EXPECT_FALSE(repo_has_commit(plain.string()));
  auto made = create_room_worktree(empty.string(), "sp-1", std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, CollabFailure::GitFailed) << made.error();
  EXPECT_EQ(made.error().text().rfind("git rev-parse failed: ", 0), 0u) << made.error();
}

TEST(CollabWorktree, CreatesUnderTheTopLevelAndReusesABranchWithoutItsFolder) {
  GitScratch g;
  const fs::path repo = g.repo("r");
  fs::create_directories(repo / "sub");
  const std::string head = git_out(repo, {"rev-parse", "HEAD"});
  auto wt = create_room_worktree((repo / "sub").string(), "Sp-A1", std::optional<std::string>("  "));
  ASSERT_TRUE(wt) << wt.error();
  EXPECT_EQ(wt->worktree, repo / ".agents" / "worktrees" / "sp-a1");
  EXPECT_EQ(wt->branch, "vek/collab/sp-a1");
  EXPECT_EQ(wt->base_commit, head);
  EXPECT_EQ(vektest::read_text_file(repo / ".agents" / "worktrees" / ".gitignore"), "*\n");
  // A commit on the room branch, then the worktree goes but the branch stays.
  g.sh(wt->worktree, "echo two > g.txt && /usr/bin/git add g.txt && /usr/bin/git commit -qm two");
  // An existing branch with its folder present is refused.
  auto again = create_room_worktree(repo.string(), "sp-a1", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "worktree " + wt->worktree.string() + " already exists; stop or remove the old room first");
  ASSERT_TRUE(remove_room_worktree(repo.string(), wt->worktree.string(), wt->branch, false));
  EXPECT_FALSE(fs::exists(wt->worktree));
  auto reused = create_room_worktree(repo.string(), "sp-a1", std::nullopt);
  ASSERT_TRUE(reused) << reused.error();
  EXPECT_TRUE(fs::exists(reused->worktree / "g.txt"));  // the earlier commits are there
  // The ignore file is not rewritten.
  std::ofstream(repo / ".agents" / "worktrees" / ".gitignore") << "*\nkeep\n";
  ASSERT_TRUE(remove_room_worktree(repo.string(), reused->worktree.string(), reused->branch, true));
  EXPECT_FALSE(git::git_ref_exists(repo.string(), "refs/heads/vek/collab/sp-a1"));
  ASSERT_TRUE(create_room_worktree(repo.string(), "sp-b", std::nullopt));
  EXPECT_EQ(vektest::read_text_file(repo / ".agents" / "worktrees" / ".gitignore"), "*\nkeep\n");
  // A failed removal keeps the branch even when its deletion was asked for.
  auto gone = remove_room_worktree(repo.string(), (repo / "nowhere").string(), "vek/collab/sp-b", true);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text().rfind("git worktree remove failed: ", 0), 0u);
  EXPECT_TRUE(git::git_ref_exists(repo.string(), "refs/heads/vek/collab/sp-b"));
}

TEST(CollabWorktree, MergesWithNoFfAbortsConflictsAndRefusesADirtyCheckout) {
  GitScratch g;
  const fs::path repo = g.repo("r");
  auto wt = create_room_worktree(repo.string(), "sp-m", std::nullopt);
  ASSERT_TRUE(wt) << wt.error();
  // Nothing new: already up to date, the head unchanged.
  const std::string head = git_out(repo, {"rev-parse", "HEAD"});
  auto none = merge_room_branch(repo.string(), wt->branch);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->already_up_to_date);
  EXPECT_EQ(none->merge_commit, head);

  g.sh(wt->worktree, "echo guest > f.txt && /usr/bin/git commit -qam guest && echo new > n.txt && /usr/bin/git add n.txt && /usr/bin/git commit -qm n");
  auto files = changed_files_between(repo.string(), wt->base_commit, git_out(wt->worktree, {"rev-parse", "HEAD"}));
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{"f.txt", "n.txt"}));

  // An untracked file in the owner's checkout blocks the merge before it runs.
  std::ofstream(repo / "stray.txt") << "x";
  auto dirty = merge_room_branch(repo.string(), wt->branch);
  ASSERT_FALSE(dirty);
  EXPECT_EQ(dirty.error().text(), "the owner checkout has uncommitted changes; commit or stash them first");
  fs::remove(repo / "stray.txt");

  // A conflicting owner commit: the merge is aborted and the checkout is as it was.
  g.sh(repo, "echo owner > f.txt && /usr/bin/git commit -qam owner");
  const std::string before = git_out(repo, {"rev-parse", "HEAD"});
  auto conflict = merge_room_branch(repo.string(), wt->branch);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().code, CollabFailure::Conflict) << conflict.error();
  EXPECT_EQ(conflict.error().text().rfind("conflict: ", 0), 0u) << conflict.error();
  EXPECT_EQ(git_out(repo, {"rev-parse", "HEAD"}), before);
  EXPECT_EQ(git_out(repo, {"status", "--porcelain"}), "");

  // Resolved in the worktree, it merges with a merge commit of two parents.
  g.sh(wt->worktree, "/usr/bin/git merge -q main -X theirs -m sync");
  auto merged = merge_room_branch(repo.string(), wt->branch);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_FALSE(merged->already_up_to_date);
  EXPECT_EQ(merged->merge_commit, git_out(repo, {"rev-parse", "HEAD"}));
  const std::string parents = git_out(repo, {"rev-list", "--parents", "-n1", "HEAD"});
  EXPECT_EQ(std::count(parents.begin(), parents.end(), ' '), 2) << parents;  // a merge commit
}

// On an account whose git knows nobody (no user.name or user.email, nothing to guess from), the
// merge commit goes out under the program's name; a user's own identity is kept where it is set.
TEST(CollabWorktree, AMergeWhereGitHasNoIdentityCarriesTheProgramsName) {
  GitScratch g;
  const fs::path repo = g.repo("r");
  auto wt = create_room_worktree(repo.string(), "sp-i", std::nullopt);
  ASSERT_TRUE(wt) << wt.error();
  g.sh(wt->worktree, "echo guest > g.txt && /usr/bin/git add g.txt && /usr/bin/git commit -qm guest");
  std::ofstream(g.path() / "gitconfig", std::ios::trunc) << "[user]\n\tuseConfigOnly = true\n[init]\n\tdefaultBranch = main\n";
  auto merged = merge_room_branch(repo.string(), wt->branch);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(git_out(repo, {"log", "-1", "--format=%cn <%ce>|%an"}),
            std::string(kMergeCommitterName) + " <" + kMergeCommitterEmail + ">|" + kMergeCommitterName);

  std::ofstream(g.path() / "gitconfig", std::ios::trunc) << "[user]\n\tname = Owner\n\temail = owner@example.invalid\n";
  g.sh(wt->worktree, "echo again > g.txt && /usr/bin/git commit -qam again");
  ASSERT_TRUE(merge_room_branch(repo.string(), wt->branch));
  EXPECT_EQ(git_out(repo, {"log", "-1", "--format=%cn <%ce>"}), "Owner <owner@example.invalid>");
}

TEST(CollabWorktree, ProjectTraits) {
  GitScratch g;
  const fs::path d = g.path() / "p";
  fs::create_directories(d);
  auto t = probe_project_traits(d);
  EXPECT_FALSE(t.git || t.node || t.tests);
  std::ofstream(d / ".git") << "gitdir: elsewhere\n";  // a file named .git counts
  std::ofstream(d / "package.json") << R"({"scripts": {"test": "jest"}})";
  t = probe_project_traits(d);
  EXPECT_TRUE(t.git && t.node && t.tests);
  std::ofstream(d / "package.json") << R"({"name": "x"})";
  EXPECT_FALSE(probe_project_traits(d).tests);
  fs::create_directories(d / "test");
  EXPECT_TRUE(probe_project_traits(d).tests);
}

TEST(CollabWorktree, CheckCommandOutcomesAndOutput) {
  GitScratch g;
  const std::string dir = g.path().string();
  const std::string tenk(10000, 'x');
  const struct {
    std::string command, outcome, output;
  } cases[] = {
      {"true", "passed", ""},
      {"printf a; printf b >&2", "passed", "a\nb"},
      {"echo bad; exit 1", "failed", "bad"},
      {"printf '%s' " + tenk + "; printf END", "passed", std::string(3997, 'x') + "END"},
      {"pwd", "passed", dir},
  };
  for (const auto& c : cases) {
    const auto r = run_check_command(dir, c.command, 5);
    EXPECT_EQ(r.outcome, c.outcome) << c.command;
    EXPECT_EQ(r.output, c.output) << c.command;
  }
  // At the deadline the command and a child it left running (holding the pipes) are killed, with
  // what was printed until then.
  const auto slow = run_check_command(dir, "echo started; sleep 300 & sleep 300", 0);
  EXPECT_EQ(slow.outcome, "timed_out");
  EXPECT_EQ(slow.output, "started");
}

// A command that ends but leaves a child running (which holds the output pipes) does not hold
// the merge for as long as that child lives: the child is ended with the command, what the
// command printed is kept and its own exit status decides.
TEST(CollabWorktree, ACheckEndsWhatItLeftRunning) {
  GitScratch g;
  const std::string dir = g.path().string();
  const struct {
    std::string command, outcome;
  } cases[] = {
      {"echo hi; sleep 300 & echo $!", "passed"},
      {"echo hi; sleep 300 & echo $!; exit 3", "failed"},
      {"echo hi; (sleep 300; echo late) & echo $!", "passed"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_check_command(dir, c.command, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.command;
    EXPECT_EQ(r.outcome, c.outcome) << c.command;
    const auto nl = r.output.find('\n');
    ASSERT_NE(nl, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(0, nl), "hi");
    const pid_t left = std::stoi(r.output.substr(nl + 1));
    EXPECT_TRUE(vektest::wait_until([&] { return vektest::process_gone(left); }, std::chrono::seconds(10))) << c.command;
    if (!vektest::process_gone(left)) ::kill(left, SIGKILL);
  }
  // A program that left the command's group keeps the pipes open past the command's end: the
  // check still returns soon, with what was printed.
  const fs::path pid_file = g.path() / "escaped.pid";
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_check_command(
      dir, "echo hi; setsid sh -c 'echo $$ > escaped.pid; exec sleep 300' & while [ ! -s escaped.pid ]; do sleep 0.05; done",
      60);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.outcome, "passed");
  EXPECT_EQ(r.output, "hi");
  std::ifstream in(pid_file);
  pid_t escaped = 0;
  ASSERT_TRUE(in >> escaped);
  ::kill(escaped, SIGKILL);
}

// A command whose end cannot be read (children not kept: nothing can wait for it) is a failure
// that says so before what it printed, not a pass on an unknown status.
TEST(CollabWorktree, ACheckThatCannotBeWaitedForFails) {
  GitScratch g;
  struct sigaction ignore {}, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  const auto r = run_check_command(g.path().string(), "printf a; printf b >&2; exit 0", 5);
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_EQ(r.outcome, "failed");
  EXPECT_EQ(r.output, "cannot wait for check: No child processes (os error " + std::to_string(ECHILD) + ")\na\nb");
}

}  // namespace
}  // namespace veknative::collab
