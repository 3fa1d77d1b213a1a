// Push, pull and fetch on real remotes: the command lines git is given, credentials that reach
// one child only, branches named like options, real failures, and typed credentials answered by
// the program's own askpass mode against an HTTP remote that demands them.
#include <gtest/gtest.h>

#include "git/branches.hpp"
#include "git/failure.hpp"
#include "git/remote.hpp"
#include "fake_server.hpp"
#include "git_scratch.hpp"
#include "test_paths.hpp"

namespace veknative::git {
namespace {

using vektest::GitScratch;
using vektest::read_text_file;
namespace fs = std::filesystem;

// The shim's log line of the last git run.
std::string last_line(const std::string& log) {
  if (log.empty()) return {};
  const std::size_t end = log.size() - 1;
  const std::size_t start = log.rfind('\n', end - 1);
  return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

class GitRemote : public ::testing::Test {
 protected:
  GitScratch s_;
  fs::path origin_ = s_.bare("origin.git");
  fs::path repo_ = s_.repo("work");
  std::string dir_ = repo_.string();
  void SetUp() override { s_.sh(repo_, "/usr/bin/git remote add origin 'file://" + origin_.string() + "'"); }
};

TEST_F(GitRemote, PushAndFetchCommandLines) {
  s_.clear_shim_log();
  ASSERT_TRUE(git_push(dir_, "main", true, std::nullopt));
  EXPECT_EQ(last_line(s_.shim_log()),
            "[-C][" + dir_ + "][push][--set-upstream][origin][refs/heads/main:refs/heads/main] askpass= mode= user= "
            "pass= require= prompt=0");
  EXPECT_TRUE(git_ref_exists(origin_.string(), "refs/heads/main"));
  EXPECT_EQ(git_config_get(dir_, "branch.main.remote"), "origin");
  ASSERT_TRUE(git_push(dir_, "main", true, std::nullopt));
  EXPECT_TRUE(last_line(s_.shim_log()).starts_with("[-C][" + dir_ + "][push] "));

  s_.sh(repo_, "/usr/bin/git branch b");
  ASSERT_TRUE(git_push(dir_, "b", false, std::nullopt));
  EXPECT_TRUE(last_line(s_.shim_log()).starts_with("[-C][" + dir_ + "][push][origin][refs/heads/b:refs/heads/b] "));
  EXPECT_EQ(git_config_get(dir_, "branch.b.remote"), std::nullopt);  // no upstream set

  ASSERT_TRUE(git_pull_or_fetch(dir_, "main", true, std::nullopt));
  EXPECT_TRUE(last_line(s_.shim_log()).starts_with("[-C][" + dir_ + "][pull][--no-edit] "));
  ASSERT_TRUE(git_pull_or_fetch(dir_, "b", false, std::nullopt));
  EXPECT_TRUE(last_line(s_.shim_log())
                  .starts_with("[-C][" + dir_ + "][fetch][--end-of-options][origin][refs/heads/b:refs/heads/b] "));
  s_.sh(repo_, "/usr/bin/git branch work && /usr/bin/git config branch.work.merge refs/heads/main");
  (void)git_pull_or_fetch(dir_, "work", false, std::nullopt);
  EXPECT_NE(last_line(s_.shim_log()).find("[origin][refs/heads/main:refs/heads/work]"), std::string::npos);
  s_.sh(repo_, "/usr/bin/git config branch.work.merge main && /usr/bin/git config branch.work.remote elsewhere");
  (void)git_pull_or_fetch(dir_, "work", false, std::nullopt);
  EXPECT_NE(last_line(s_.shim_log()).find("[elsewhere][refs/heads/work:refs/heads/work]"), std::string::npos);
}

TEST_F(GitRemote, CredentialsReachTheOneChildOnly) {
  set_askpass_program("/bin/false");
  s_.clear_shim_log();
  const GitCredentials typed{"ü ser \"q\"", "tok en'$(x)"};
  (void)run_git_remote(dir_, {"ls-remote", "origin"}, typed);
  EXPECT_EQ(last_line(s_.shim_log()), "[-c][credential.helper=][-C][" + dir_ +
                                          "][ls-remote][origin] askpass=/bin/false mode=1 user=ü ser \"q\" "
                                          "pass=tok en'$(x) require=force prompt=0");
  (void)run_git_remote(dir_, {"ls-remote", "origin"}, std::nullopt);
  EXPECT_EQ(last_line(s_.shim_log()),
            "[-C][" + dir_ + "][ls-remote][origin] askpass= mode= user= pass= require= prompt=0");
  for (const char* name : {"GIT_ASKPASS", "VEK_GIT_ASKPASS_MODE", "VEK_GIT_ASKPASS_USERNAME", "VEK_GIT_ASKPASS_PASSWORD"})
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  set_askpass_program("");
}

// A local branch named like an option never makes git run a program.
TEST_F(GitRemote, BranchesNamedLikeOptionsStayBranches) {
  const fs::path marker = s_.path() / "marker-ran";
  const fs::path program = s_.path() / "marker";
  std::ofstream(program) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(git_push(dir_, "main", true, std::nullopt));
  for (const std::string option : {"--receive-pack=", "--upload-pack="}) {
    const std::string name = option + program.string();
    SCOPED_TRACE(name);
    s_.sh(repo_, "/usr/bin/git update-ref 'refs/heads/" + name + "' HEAD");
    (void)git_push(dir_, name, false, std::nullopt);
    (void)git_pull_or_fetch(dir_, name, false, std::nullopt);
    (void)git_ref_exists(dir_, name);
    (void)delete_branch_task(dir_, name);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(git_ref_exists(dir_, "refs/heads/" + name));  // deleted as the branch it is
  }
  EXPECT_EQ(create_and_switch_branch(dir_, "--upload-pack=x").error(), "invalid branch name");
}

TEST_F(GitRemote, RealFailuresAreClassified) {
  ASSERT_TRUE(git_push(dir_, "main", true, std::nullopt));
  // Another clone moves the remote on; the local commit then diverges.
  s_.sh(s_.path(), "/usr/bin/git clone -q 'file://" + origin_.string() + "' other && cd other && echo b > b.txt && "
                   "/usr/bin/git add b.txt && /usr/bin/git commit -qm b && /usr/bin/git push -q origin main");
  s_.sh(repo_, "echo c > c.txt && /usr/bin/git add c.txt && /usr/bin/git commit -qm c");
  auto diverged = git_push(dir_, "main", true, std::nullopt);
  ASSERT_FALSE(diverged);
  EXPECT_EQ(classify_git_error(diverged.error()), GitFailureKind::Diverged) << diverged.error();

  s_.sh(repo_, "/usr/bin/git switch -q -c lonely");
  auto no_upstream = git_pull_or_fetch(dir_, "lonely", true, std::nullopt);
  ASSERT_FALSE(no_upstream);
  EXPECT_EQ(classify_git_error(no_upstream.error()), GitFailureKind::NoUpstream) << no_upstream.error();

  std::ofstream(origin_ / "hooks" / "pre-receive") << "#!/bin/sh\necho 'no pushes today' >&2\nexit 1\n";
  fs::permissions(origin_ / "hooks" / "pre-receive", fs::perms::owner_all);
  auto declined = git_push(dir_, "lonely", true, std::nullopt);
  ASSERT_FALSE(declined);
  EXPECT_EQ(classify_git_error(declined.error()), GitFailureKind::RemoteRejected) << declined.error();

  s_.sh(repo_, "echo d > d.txt && /usr/bin/git add d.txt && /usr/bin/git commit -qm d && /usr/bin/git switch -q main");
  auto unmerged = delete_branch_task(dir_, "lonely");
  ASSERT_FALSE(unmerged);
  EXPECT_EQ(classify_git_error(unmerged.error()), GitFailureKind::NotMerged);

  s_.sh(repo_, "/usr/bin/git remote set-url origin 'file://" + (s_.path() / "gone.git").string() + "'");
  auto unreachable = git_pull_or_fetch(dir_, "main", true, std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(classify_git_error(unreachable.error()), GitFailureKind::RemoteUnreachable) << unreachable.error();
}

// An HTTP remote that answers 401 until the right user and token arrive (tests/fakes/git_http_server.py).
TEST_F(GitRemote, TypedCredentialsAnsweredByTheProgramItself) {
  const std::string user = "dev user";
  const std::string token = "tök-\"en\" 42";
  const fs::path log = s_.path() / "auth.log";
  vektest::FakeServerProcess server(vektest::system_python(), {vektest::test_source_dir() + "/fakes/git_http_server.py",
                                                              s_.path().string(), user, token, log.string()});
  s_.sh(origin_, "/usr/bin/git config http.receivepack true");
  s_.sh(repo_, "/usr/bin/git remote set-url origin '" + server.url("/origin.git") + "'");

  auto refused = git_push(dir_, "main", true, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("terminal prompts disabled"), std::string::npos) << refused.error();
  EXPECT_EQ(classify_git_error(refused.error()), GitFailureKind::HttpsCredentials);

  set_askpass_program(vektest::veknative_bin());
  auto pushed = git_push(dir_, "main", true, GitCredentials{user, token});
  set_askpass_program("");
  ASSERT_TRUE(pushed) << pushed.error();
  EXPECT_TRUE(git_ref_exists(origin_.string(), "refs/heads/main"));
  const std::string seen = read_text_file(log);
  EXPECT_NE(seen.find("Basic "), std::string::npos) << seen;
  // Nothing of the token stays in the repository or in the program's environment.
  // (The remote's URL holds a port number, so the token is looked for by its letters.)
  const std::string config = read_text_file(repo_ / ".git" / "config");
  for (const char* part : {"tök", "t%C3%B6k", "t%c3%b6k", "\"en\""}) EXPECT_EQ(config.find(part), std::string::npos) << part;
  EXPECT_EQ(std::getenv("VEK_GIT_ASKPASS_PASSWORD"), nullptr);
  auto again = git_pull_or_fetch(dir_, "main", true, std::nullopt);
  ASSERT_FALSE(again);  // no stored credential either
  EXPECT_EQ(classify_git_error(again.error()), GitFailureKind::HttpsCredentials);
}

}  // namespace
}  // namespace veknative::git
