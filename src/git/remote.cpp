#include "git/remote.hpp"

#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/process.hpp"

namespace veknative::git {

namespace {

std::mutex askpass_mutex;
std::string askpass_override;

Result<std::string, std::string> askpass_program() {
  {
    std::lock_guard lock(askpass_mutex);
    if (!askpass_override.empty()) return askpass_override;
  }
  auto exe = VEK_TRY(base::own_executable());
  return exe.string();
}

}  // namespace

void set_askpass_program(std::string path) {
  std::lock_guard lock(askpass_mutex);
  askpass_override = std::move(path);
}

std::string branch_ref(const std::string& branch) { return "refs/heads/" + branch; }

Done run_git_remote(const std::string& dir, const Args& args, const std::optional<GitCredentials>& credentials) {
  RunOptions options;
  if (credentials) {
    auto exe = askpass_program();
    if (!exe) return err(fmt::format("locate askpass executable: {}", exe.error()));
    // An empty helper clears the configured ones: the typed token serves this run only.
    options.before = {"-c", "credential.helper="};
    options.env = {{"GIT_ASKPASS", *exe},
                   {"GIT_ASKPASS_REQUIRE", "force"},
                   {"VEK_GIT_ASKPASS_MODE", "1"},
                   {"VEK_GIT_ASKPASS_USERNAME", credentials->username},
                   {"VEK_GIT_ASKPASS_PASSWORD", credentials->password}};
  }
  auto ran = VEK_TRY(run_git(dir, args, options));
  if (ran.exit_code != 0) return err(failure_text(ran, args.front()));
  return {};
}

Done git_push(const std::string& dir, const std::string& branch, bool is_current,
              const std::optional<GitCredentials>& credentials) {
  const std::string refspec = branch_ref(branch) + ":" + branch_ref(branch);
  if (is_current) {
    auto upstream = run_git(dir, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
    if (upstream && upstream->exit_code == 0) return run_git_remote(dir, {"push"}, credentials);
    return run_git_remote(dir, {"push", "--set-upstream", "origin", refspec}, credentials);
  }
  return run_git_remote(dir, {"push", "origin", refspec}, credentials);
}

Done git_pull_or_fetch(const std::string& dir, const std::string& branch, bool is_current,
                       const std::optional<GitCredentials>& credentials) {
  if (is_current) return run_git_remote(dir, {"pull", "--no-edit"}, credentials);
  const std::string remote = git_config_get(dir, fmt::format("branch.{}.remote", branch)).value_or("origin");
  std::string source = branch;
  if (auto merge = git_config_get(dir, fmt::format("branch.{}.merge", branch));
      merge && merge->starts_with("refs/heads/"))
    source = merge->substr(std::strlen("refs/heads/"));
  // The remote name comes from the repository's own configuration; the refspec is full refs.
  return run_git_remote(dir, {"fetch", "--end-of-options", remote, branch_ref(source) + ":" + branch_ref(branch)},
                        credentials);
}

}  // namespace veknative::git
