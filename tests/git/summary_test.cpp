// What a push carries, read from real repositories, and the two requests sent to the model.
#include <gtest/gtest.h>

#include "git/remote.hpp"
#include "git/summary.hpp"
#include "git_scratch.hpp"

namespace veknative::git {
namespace {

using vektest::GitScratch;

TEST(GitSummaryRead, WithAnUpstreamOnlyWhatThePushCarries) {
  GitScratch s;
  const auto origin = s.bare("origin.git");
  const auto repo = s.repo("work");
  const std::string dir = repo.string();
  s.sh(repo, "/usr/bin/git remote add origin 'file://" + origin.string() + "'");
  ASSERT_TRUE(git_push(dir, "main", true, std::nullopt));
  auto nothing = git_summary(dir, "main", true);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(summary_is_empty(*nothing));

  s.sh(repo, "echo changed >> f.txt && /usr/bin/git commit -qam 'second change'");
  auto one = git_summary(dir, "main", true);
  ASSERT_TRUE(one);
  EXPECT_FALSE(summary_is_empty(*one));
  EXPECT_EQ(one->commit_count, 1u);
  EXPECT_NE(one->log.find("second change"), std::string::npos);
  EXPECT_NE(one->stat.find("f.txt"), std::string::npos);
  EXPECT_NE(one->diff.find("+changed"), std::string::npos);
  EXPECT_FALSE(one->dirty);
  s.sh(repo, "echo loose > loose.txt");
  EXPECT_TRUE(git_summary(dir, "main", true)->dirty);
  // Another branch is read through its own upstream, and never as dirty.
  s.sh(repo, "/usr/bin/git branch side && /usr/bin/git push -q -u origin side && /usr/bin/git switch -q side && "
             "echo s > s.txt && /usr/bin/git add s.txt && /usr/bin/git commit -qm 'side work' && /usr/bin/git switch -q main");
  auto side = git_summary(dir, "side", false);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->commit_count, 1u);
  EXPECT_NE(side->log.find("side work"), std::string::npos);
  EXPECT_FALSE(side->dirty);
}

TEST(GitSummaryRead, WithoutAnUpstreamTheLastCommits) {
  GitScratch s;
  const auto repo = s.repo("work");
  const std::string dir = repo.string();
  auto few = git_summary(dir, "main", true);
  ASSERT_TRUE(few);
  EXPECT_EQ(few->commit_count, 1u);
  EXPECT_NE(few->stat.find("f.txt"), std::string::npos);  // the last commit's stat
  EXPECT_EQ(few->diff, "");
  // A diff of 100,000 characters is cut at 80,000 and marked.
  s.sh(repo, "for i in $(seq 11); do echo $i >> f.txt; /usr/bin/git commit -qam c$i; done && "
             "python3 -c \"print('x' * 100000)\" > big.txt && /usr/bin/git add big.txt && /usr/bin/git commit -qm big");
  auto many = git_summary(dir, "main", true);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->commit_count, 10u);
  EXPECT_TRUE(many->diff.ends_with("…\n[diff truncated]"));
  EXPECT_EQ(many->diff.size(), kSummaryDiffLimit + std::string("…\n[diff truncated]").size());
  EXPECT_NE(many->stat.find("big.txt"), std::string::npos);
  EXPECT_FALSE(git_summary(s.path().string(), "main", true));  // no repository: the log fails
}

TEST(GitRequests, TextsForTheSummaryAndTheDiagnosis) {
  GitSummary summary{"abc one\n", "f | 1 +\n", "diff text\n", 1, true};
  const auto chinese = change_summary_request(true, "feat", summary);
  EXPECT_NE(chinese.system.find("Reply in Chinese with one short opening sentence"), std::string::npos);
  EXPECT_EQ(chinese.user, "Branch: feat\nCommits (1):\nabc one\n\nDiff stat:\nf | 1 +\n\nDiff:\ndiff text\n\n"
                          "工作区存在未提交改动；它们不属于本次推送。\n");
  summary.dirty = false;
  EXPECT_TRUE(change_summary_request(false, "feat", summary).user.ends_with("\n\nThe working tree is clean.\n"));

  const auto bare = troubleshooter_request("Push", "main", true, std::nullopt, "boom");
  EXPECT_EQ(bare.user, "Operation: Push\nBranch: main\nCurrently checked out: true\nRemote: -\nError:\nboom\n\n"
                       "Return the JSON diagnosis.");
  EXPECT_EQ(bare.system.size(), 437u);
  const std::string long_error = "fatal: https://me:hunter2@h/r " + std::string(10'000, 'e');
  const auto r = troubleshooter_request("拉取", "b", false, "https://me:hunter2@h/r.git", long_error);
  EXPECT_EQ(r.user.find("hunter2"), std::string::npos);
  EXPECT_NE(r.user.find("Remote: https://me@h/r.git\n"), std::string::npos);
  EXPECT_NE(r.user.find("Error:\nfatal: https://me@h/r eee"), std::string::npos);
  EXPECT_NE(r.user.find("e…\n\nReturn"), std::string::npos);
  EXPECT_NE(r.user.find("Currently checked out: false"), std::string::npos);
  // A URL that the cut would split: its password goes before the text is cut.
  const std::string split = std::string(kDiagnosisErrorLimit - 20, 'x') + " https://me:hunter2secret@h/r";
  const auto s2 = troubleshooter_request("Push", "main", true, std::nullopt, split);
  EXPECT_EQ(s2.user.find("hunter"), std::string::npos) << s2.user.substr(s2.user.size() - 80);
}

}  // namespace
}  // namespace veknative::git
