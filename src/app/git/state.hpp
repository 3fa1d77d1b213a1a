// The branch panel and the git failure dialog: the feature's own record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/named_values.hpp"
#include "app/core/notice.hpp"
#include "git/failure.hpp"
#include "toolkit/core.hpp"

namespace veknative::app {

// A push that waits for its AI change summary (or, before that, for the read of what it carries).
struct PendingPush {
  std::string directory;
  std::string branch;
  bool is_current = false;
  friend bool operator==(const PendingPush&, const PendingPush&) = default;
};

// The dialog of a failed pull, push, delete or create: the failure, its help, the remote, the
// credentials form and the AI diagnosis. The URL is kept as configured and goes through
// `git::redact_url_userinfo` before it is shown or sent anywhere.
struct GitFailureDialog {
  std::string branch;
  std::string directory;
  std::string error;
  std::string username;
  std::string password;
  // The AI's answer, shown in place of the built-in help (which is worded from `kind` when drawn).
  std::optional<::veknative::git::GitFailureHelp> ai_help;
  std::optional<NoticeText> diagnosis_error;  // worded when drawn
  std::optional<NoticeText> status;           // worded when drawn
  std::optional<std::string> remote;
  std::optional<std::string> url;
  std::optional<std::string> ssh_url;
  bool is_current = false;
  bool diagnosis_pending = false;
  bool busy = false;
  GitOpKind operation = GitOpKind::Pull;
  ::veknative::git::GitFailureKind kind = ::veknative::git::GitFailureKind::Other;
};

struct GitSlice {
  // The branch panel of the session header (open in the overlay slot): the folder it works on, the
  // branches of that folder (or why there are none), the new-branch input, the branch waiting for
  // its delete confirmation, the panel's outcome line and the last AI change summary.
  std::optional<std::string> git_dir;
  std::vector<std::string> branch_list;
  std::optional<NoticeText> branch_error;  // worded when drawn
  // The panel's listing runs on the blocking pool: in flight, and the number of the latest one
  // (an answer with another number is stale and dropped). Number 0 is the tick's read of the
  // current branch alone.
  bool branch_listing = false;
  std::uint32_t branch_list_serial = 0;
  // How far the branch list is scrolled (px from its top), as the list last reported it: the
  // panel builds only the rows near that part of the list.
  float branch_list_scroll = 0;
  bool new_branch_input_open = false;
  std::string new_branch_name;
  std::optional<std::string> branch_delete_pending;
  std::optional<NoticeText> branch_notice;  // worded when drawn
  bool branch_notice_ok = false;
  std::optional<std::string> push_summary;
  // The branch of the working folder as the header chip shows it, and the folder it was read for.
  std::string current_branch_text;  // empty until git names the folder's branch
  std::optional<std::string> branch_cwd;
  // The operation in flight; none when idle. At most one runs at a time.
  std::optional<GitOpKind> branch_op;
  std::optional<PendingPush> pending_push;
  // A push whose change summary could not be written (no model, no Host, the model failed): the
  // panel offers to push it without one.
  std::optional<PendingPush> push_unsummarised;
  std::optional<GitFailureDialog> git_failure_dialog;
  // The dialog of the last failure once closed, while that failure stands: the branch panel's
  // "Show why" opens it again. A new operation, or its success, forgets it.
  std::optional<GitFailureDialog> closed_failure;
  // Numbers the diagnosis requests, so that an answer for a dialog that was replaced since is
  // dropped.
  std::uint32_t diagnosis_serial = 0;
};

}  // namespace veknative::app
