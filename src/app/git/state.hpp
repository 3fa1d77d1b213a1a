// The branch panel and the git error dialog: the feature's own record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core.hpp"

namespace veknative::app {

// The diagnosis dialog of a failed remote git operation.
struct GitErrorDialog {
  std::string operation;  // "push", "pull", ...
  std::string branch;
  std::string message;    // git's own error text
  bool retrying = false;
  bool diagnosing = false;
};

struct GitSlice {
  // The branch panel of the session header: open (1) or closed (0), the branches of its folder
  // (or why there are none), the new-branch input, the branch waiting for its delete confirmation
  // and the panel's notices.
  std::uint8_t branch_panel_open = 0;
  std::vector<std::string> branch_list;
  std::optional<std::string> branch_list_error;
  std::optional<std::string> git_workdir;
  bool new_branch_input_open = false;
  std::string new_branch_name;
  std::optional<std::string> branch_delete_pending;
  std::optional<std::string> branch_notice;
  std::optional<std::string> push_summary;
  toolkit::Point branch_panel_anchor;
  // The branch of the working folder as the header chip shows it, and the folder it was read for.
  std::string current_branch_text = "main";
  std::optional<std::string> branch_cwd;
  std::optional<std::uint8_t> git_busy;                 // the branch panel's operation in flight
  std::optional<std::string> push_waiting_for_summary;  // the folder of the push that waits
  std::optional<GitErrorDialog> git_error_dialog;
};

}  // namespace veknative::app
