#include "git/branches.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::git {

namespace {

RunOptions plain_run() {
  RunOptions o;
  o.no_terminal_prompt = false;
  return o;
}

}  // namespace

BranchListing branch_listing_from(const std::string& output, const std::optional<std::string>& current) {
  BranchListing listing;
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = base::trim_unicode(rest.substr(0, nl));
    if (!line.empty()) listing.names.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::stable_sort(listing.names.begin(), listing.names.end());
  if (listing.names.empty()) {
    listing.problem = BranchListing::Problem::NoLocalBranches;
    return listing;
  }
  if (current) {
    auto it = std::find(listing.names.begin(), listing.names.end(), *current);
    if (it != listing.names.end()) std::rotate(listing.names.begin(), it, it + 1);
  }
  return listing;
}

BranchListing list_local_branches(const std::string& dir, const std::optional<std::string>& current) {
  auto ran = run_git(dir, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}, plain_run());
  BranchListing failed;
  failed.problem = BranchListing::Problem::GitFailed;
  if (!ran) {
    // The start failure reads "git for-each-ref: …"; the panel names it "git branches: …".
    const std::string text = ran.error();
    failed.error = "git branches: " + text.substr(text.find(": ") == std::string::npos ? 0 : text.find(": ") + 2);
    return failed;
  }
  if (ran->exit_code != 0) {
    failed.error = trimmed_text(ran->err);
    return failed;
  }
  return branch_listing_from(base::utf8_lossy(ran->out), current);
}

Done switch_branch(const std::string& dir, const std::string& branch) {
  auto ran = VEK_TRY(run_git(dir, {"switch", "--", branch}, plain_run()));
  if (ran.exit_code != 0) {
    auto e = trimmed_text(ran.err);
    return err(e.empty() ? fmt::format("git switch exited with exit code: {}", ran.exit_code) : e);
  }
  return {};
}

Done create_and_switch_branch(const std::string& dir, const std::string& name_in) {
  const std::string name(base::trim_unicode(name_in));
  if (name.empty() || name.front() == '-') return err(std::string(kInvalidBranchName));
  auto checked = VEK_TRY(run_git(dir, {"check-ref-format", "--branch", name}));
  if (checked.exit_code != 0) return err(std::string(kInvalidBranchName));
  return run_git_checked(dir, {"switch", "-c", name});
}

Done delete_branch_task(const std::string& dir, const std::string& branch) {
  return run_git_checked(dir, {"branch", "-d", "--", branch});
}

Done fetch_all_task(const std::string& dir) { return run_git_checked(dir, {"fetch", "--all", "--prune", "--quiet"}); }

Done pull_task(const std::string& dir, const std::string& branch, bool is_current,
               const std::optional<GitCredentials>& credentials) {
  return git_pull_or_fetch(dir, branch, is_current, credentials);
}

Done push_task(const std::string& dir, const std::string& branch, bool is_current,
               const std::optional<GitCredentials>& credentials) {
  return git_push(dir, branch, is_current, credentials);
}

}  // namespace veknative::git
