// The git work behind a room's isolated branch: a worktree under the repository's
// ".agents/worktrees" on the branch "vek/collab/<name>", its removal, the merge of that branch
// into the owner's checkout, the files changed between two commits, the project's traits, and the
// pre-merge check command. Blocking calls without state, meant for a background task.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "collab/common/failure.hpp"

namespace veknative::collab {

using GitResult = Result<std::string, CollabError>;

// git -C DIR ARGS… with GIT_TERMINAL_PROMPT=0: the trimmed standard output, or GitNotRun / GitFailed
// (the first argument, the trimmed standard error).
GitResult run_worktree_git(const std::string& dir, const std::vector<std::string>& args);

// A work tree with at least one commit.
bool repo_has_commit(const std::string& dir);

// The trimmed, lower-cased name when it is 1-60 of a-z, 0-9 and '-', not starting or ending with '-'.
std::optional<std::string> normalize_worktree_name(std::string_view name);

struct RoomWorktree {
  std::filesystem::path worktree;
  std::string branch, base_commit;
};
Result<RoomWorktree, CollabError> create_room_worktree(const std::string& project_dir, std::string_view name,
                                                       const std::optional<std::string>& base_ref);
Result<void, CollabError> remove_room_worktree(const std::string& project_dir, const std::string& worktree,
                                               const std::string& branch, bool delete_branch);

struct MergeResult {
  std::string merge_commit;
  bool already_up_to_date = false;
};
// The committer of a merge where git has no identity of the user's.
inline constexpr const char* kMergeCommitterName = "VEKNative";
inline constexpr const char* kMergeCommitterEmail = "veknative@localhost.invalid";
// A failure that is a conflict is Conflict; the owner's checkout is back as it was.
Result<MergeResult, CollabError> merge_room_branch(const std::string& checkout, const std::string& branch);

Result<std::vector<std::string>, CollabError> changed_files_between(const std::string& dir, const std::string& from,
                                                                    const std::string& to);

struct ProjectTraits {
  bool git = false, node = false, tests = false;
};
ProjectTraits probe_project_traits(const std::filesystem::path& dir);

// A base reference a guest or the phone gave: refused when it could reach git as an option.
bool safe_base_ref(std::string_view ref);

struct CheckResult {
  std::string outcome;  // "passed", "failed" or "timed_out"
  std::string output;   // standard output then standard error, trimmed, its last 4000 characters
};
// Runs `/bin/sh -c COMMAND` in the folder in a process group of its own; once `limit` has passed
// the whole group is killed, so a child left running cannot hold the call past it.
CheckResult run_check_command(const std::string& dir, const std::string& command, std::chrono::milliseconds limit);
// The same with a limit in seconds, as the settings give it (0 counts as 1 s).
inline CheckResult run_check_command(const std::string& dir, const std::string& command, std::uint64_t timeout_secs) {
  return run_check_command(dir, command, std::chrono::seconds(timeout_secs == 0 ? 1 : timeout_secs));
}

}  // namespace veknative::collab
