// Every git call goes through here: `git -C DIR ARGS…`, without a terminal to prompt on, input
// closed, both outputs captured. Plain blocking calls with no state; errors are texts for people.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace veknative::git {

struct GitOutput {
  int exit_code = -1;  // 0 is success; a signal shows as 128 + its number
  std::string out;     // bytes as written
  std::string err;
};

using Args = std::vector<std::string>;
using Done = Result<void, std::string>;

// How a run is started beyond the directory and the arguments.
struct RunOptions {
  bool no_terminal_prompt = true;                        // GIT_TERMINAL_PROMPT=0
  Args before;                                           // arguments before "-C DIR"
  std::vector<std::pair<std::string, std::string>> env;  // set on the child only
};

Result<GitOutput, std::string> run_git(const std::string& dir, const Args& args, const RunOptions& options = {});
// Standard output when git exited with 0, else git's trimmed error ("git ARG failed" when empty).
Result<std::string, std::string> git_output_text(const std::string& dir, const Args& args);
// The same, reading at most `limit` bytes past which the rest does not matter: once git has
// written more, it is stopped and the first `limit` + 1 bytes are the answer (a success).
Result<std::string, std::string> git_output_head(const std::string& dir, const Args& args, std::size_t limit);
Done run_git_checked(const std::string& dir, const Args& args);
bool git_ref_exists(const std::string& dir, const std::string& ref);
std::optional<std::string> git_config_get(const std::string& dir, const std::string& key);
std::optional<std::string> current_branch(const std::string& dir);

// The error text of a failed run: trimmed standard error, else trimmed standard output, else
// "git ARG exited with exit code: N".
std::string failure_text(const GitOutput& output, const std::string& first_arg);
// Bytes as text, every invalid UTF-8 sequence as U+FFFD, white space trimmed at both ends.
std::string trimmed_text(const std::string& bytes);

}  // namespace veknative::git
