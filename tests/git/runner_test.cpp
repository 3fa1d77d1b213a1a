// The git runner and the branch panel's local operations on real repositories.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "base/process.hpp"
#include "git/branches.hpp"
#include "git/runner.hpp"
#include "git_scratch.hpp"

namespace veknative::git {
namespace {

using vektest::GitScratch;

TEST(GitRunner, FailureTextsAndQueries) {
  GitScratch s;
  const std::string dir = s.repo("r").string();
  auto silent = run_git_checked(dir, {"config", "--get", "no.such"});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "git config exited with exit code: 1");
  EXPECT_EQ(git_output_text(dir, {"config", "--get", "no.such"}).error(), "git config failed");
  // Text only on standard output.
  s.sh(dir, "echo two >> f.txt");
  auto diff = run_git_checked(dir, {"diff", "--exit-code"});
  ASSERT_FALSE(diff);
  EXPECT_TRUE(diff.error().starts_with("diff --git a/f.txt b/f.txt")) << diff.error();
  EXPECT_EQ(git_output_text(dir, {"diff", "--exit-code"}).error(), "git diff failed");
  auto untrimmed = git_output_text(dir, {"rev-parse", "--abbrev-ref", "HEAD"});
  EXPECT_EQ(*untrimmed, "main\n");

  EXPECT_EQ(current_branch(dir), "main");
  s.sh(dir, "/usr/bin/git config x.empty '' && /usr/bin/git config x.value '  v  '");
  EXPECT_EQ(git_config_get(dir, "x.empty"), std::nullopt);
  EXPECT_EQ(git_config_get(dir, "x.unset"), std::nullopt);
  EXPECT_EQ(git_config_get(dir, "x.value"), "v");
  EXPECT_TRUE(git_ref_exists(dir, "refs/heads/main"));
  EXPECT_FALSE(git_ref_exists(dir, "refs/heads/nope"));
  EXPECT_FALSE(git_ref_exists(dir, "--all"));
  EXPECT_FALSE(git_ref_exists(s.path().string(), "refs/heads/main"));  // not a repository
  EXPECT_EQ(current_branch(s.path().string()), std::nullopt);
  // A repository without commits yet names the branch it starts on.
  s.sh(s.path().string(), "/usr/bin/git init -q -b trunk fresh");
  EXPECT_EQ(current_branch((s.path() / "fresh").string()), "trunk");

  // Every run asks git never to prompt, except the plain branch query.
  s.clear_shim_log();
  (void)run_git(dir, {"status"});
  (void)current_branch(dir);
  const std::string log = s.shim_log();
  EXPECT_NE(log.find("[-C][" + dir + "][status] askpass= mode= user= pass= require= prompt=0\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[-C][" + dir + "][rev-parse][--abbrev-ref][HEAD] askpass= mode= user= pass= require= prompt=\n"),
            std::string::npos)
      << log;
}

// A read that needs only the head of a long output stops git once it has that much: short
// outputs come whole, failures keep their text, and a missing git says so.
TEST(GitRunner, HeadOfALongOutput) {
  GitScratch s;
  const std::string dir = s.repo("r").string();
  s.sh(dir, "python3 -c \"print('y' * 3000000)\" > big.txt && /usr/bin/git add big.txt && /usr/bin/git commit -qm big");
  auto head = git_output_head(dir, {"show", "HEAD"}, 1000);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->size(), 1001u);
  EXPECT_TRUE(head->starts_with("commit ")) << *head;
  auto whole = git_output_head(dir, {"rev-parse", "--abbrev-ref", "HEAD"}, 1000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, "main\n");
  auto failed = git_output_head(dir, {"show", "no-such-rev"}, 1000);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("no-such-rev"), std::string::npos) << failed.error();
  vektest::EnvGuard no_git({{"PATH", (s.path() / "nothing").string()}});
  auto missing = git_output_head(dir, {"show"}, 1000);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "git show: No such file or directory");
}

// A helper git leaves running (a credential cache, a connection kept for the next fetch) may hold
// git's pipes for long: a run returns once git has ended and the shipped wait for its output is
// over, with that output, and the helper lives on.
TEST(GitRunner, AHelperGitLeavesRunningHoldsNoRun) {
  GitScratch s;
  const std::string dir = s.repo("r").string();
  const Args leave = {"-c", "alias.leave=!echo hi; sleep 30 & echo $!", "leave"};
  for (const bool head : {false, true}) {
    SCOPED_TRACE(head ? "git_output_head" : "git_output_text");
    const auto start = std::chrono::steady_clock::now();
    auto out = head ? git_output_head(dir, leave, 1000) : git_output_text(dir, leave);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, base::kReadersAfterExit);
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->starts_with("hi\n")) << *out;
    const pid_t helper = std::stoi(out->substr(3));
    EXPECT_EQ(::kill(helper, 0), 0) << "the helper was ended";
    ::kill(helper, SIGKILL);
  }
}

TEST(GitRunner, AMissingGitIsATextAndNoAnswer) {
  GitScratch s;
  const std::string dir = s.repo("r").string();
  vektest::EnvGuard no_git({{"PATH", (s.path() / "nothing").string()}});
  auto ran = run_git(dir, {"status"});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "git status: No such file or directory");
  EXPECT_FALSE(git_ref_exists(dir, "refs/heads/main"));
  EXPECT_EQ(current_branch(dir), std::nullopt);
  EXPECT_EQ(git_config_get(dir, "user.name"), std::nullopt);
  const auto listing = list_local_branches(dir, "main");
  EXPECT_EQ(listing.problem, BranchListing::Problem::GitFailed);
  EXPECT_EQ(listing.error, "git branches: No such file or directory");
}

TEST(GitBranches, ListingOrderAndProblems) {
  const auto listed = branch_listing_from("b\nmain\n  a  \n\n", "main");
  EXPECT_EQ(listed.names, (std::vector<std::string>{"main", "a", "b"}));
  EXPECT_EQ(listed.problem, BranchListing::Problem::None);
  EXPECT_EQ(branch_listing_from("b\na\n", "zzz").names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(branch_listing_from("\n \n", "main").problem, BranchListing::Problem::NoLocalBranches);

  GitScratch s;
  const std::string dir = s.repo("r").string();
  s.sh(dir, "/usr/bin/git branch b && /usr/bin/git branch a");
  EXPECT_EQ(list_local_branches(dir, "main").names, (std::vector<std::string>{"main", "a", "b"}));
  const auto outside = list_local_branches(s.path().string(), std::nullopt);
  EXPECT_EQ(outside.problem, BranchListing::Problem::GitFailed);
  EXPECT_TRUE(outside.error.starts_with("fatal: not a git repository")) << outside.error;
  s.sh(s.path(), "/usr/bin/git init -q empty");
  EXPECT_EQ(list_local_branches((s.path() / "empty").string(), std::nullopt).problem,
            BranchListing::Problem::NoLocalBranches);
}

TEST(GitBranches, CreateSwitchAndDelete) {
  GitScratch s;
  const std::string dir = s.repo("r").string();
  s.clear_shim_log();
  EXPECT_EQ(create_and_switch_branch(dir, " -x").error(), "invalid branch name");
  EXPECT_EQ(create_and_switch_branch(dir, "   ").error(), "invalid branch name");
  EXPECT_EQ(s.shim_log(), "");  // refused before git ran
  auto bad = create_and_switch_branch(dir, "bad..name");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), kInvalidBranchName);  // git's check-ref-format refused it
  ASSERT_TRUE(create_and_switch_branch(dir, " feature "));
  EXPECT_EQ(current_branch(dir), "feature");
  ASSERT_TRUE(switch_branch(dir, "main"));
  EXPECT_EQ(current_branch(dir), "main");
  auto missing = switch_branch(dir, "nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nope"), std::string::npos);

  s.sh(dir, "/usr/bin/git switch -q feature && echo x > g.txt && /usr/bin/git add g.txt && /usr/bin/git commit -qm g "
            "&& /usr/bin/git switch -q main");
  auto unmerged = delete_branch_task(dir, "feature");
  ASSERT_FALSE(unmerged);
  EXPECT_NE(unmerged.error().find("not fully merged"), std::string::npos) << unmerged.error();
  s.sh(dir, "/usr/bin/git branch done");
  ASSERT_TRUE(delete_branch_task(dir, "done"));
  EXPECT_FALSE(git_ref_exists(dir, "refs/heads/done"));
}

}  // namespace
}  // namespace veknative::git
