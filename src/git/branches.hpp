// The branch panel's git work: listing local branches, switching, creating, deleting, fetching
// all remotes, and the pull and push jobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/remote.hpp"

namespace veknative::git {

// The local branches as the panel shows them: sorted by their bytes, the current one first.
struct BranchListing {
  enum class Problem { None, NoLocalBranches, GitFailed };
  std::vector<std::string> names;
  Problem problem = Problem::None;
  std::string error;  // git's text when GitFailed
};

BranchListing list_local_branches(const std::string& dir, const std::optional<std::string>& current);
// The listing made from for-each-ref's output: lines trimmed, empty ones dropped.
BranchListing branch_listing_from(const std::string& output, const std::optional<std::string>& current);

Done switch_branch(const std::string& dir, const std::string& branch);
// The error of a name that git does not take for a branch.
inline constexpr std::string_view kInvalidBranchName = "invalid branch name";
// Refuses an empty name or one starting with "-" before git runs, and one that git's
// check-ref-format refuses, with kInvalidBranchName.
Done create_and_switch_branch(const std::string& dir, const std::string& name);
// Never forced: git refuses an unmerged branch.
Done delete_branch_task(const std::string& dir, const std::string& branch);
Done fetch_all_task(const std::string& dir);
Done pull_task(const std::string& dir, const std::string& branch, bool is_current,
               const std::optional<GitCredentials>& credentials);
Done push_task(const std::string& dir, const std::string& branch, bool is_current,
               const std::optional<GitCredentials>& credentials);

}  // namespace veknative::git
