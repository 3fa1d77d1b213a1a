// The git feature's handlers: each takes the feature's record, the handler context and the
// message. Each entry X(Kind, function) registers `git::function` for `kind::Kind`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/completion_answer.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "ui/language.hpp"

#define VEK_GIT_HANDLERS(X) \
  X(GitChangeSummary, change_summary_answered) \
  X(BranchPanelToggle, branch_panel_toggle) \
  X(BranchPanelClose, branch_panel_close) \
  X(BranchSwitch, branch_switch) \
  X(BranchCreateToggle, branch_create_toggle) \
  X(BranchNameEdited, branch_name_edited) \
  X(BranchCreate, branch_create) \
  X(BranchDeleteAsk, branch_delete_ask) \
  X(BranchDeleteCancel, branch_delete_cancel) \
  X(BranchDeleteConfirm, branch_delete_confirm) \
  X(BranchPull, branch_pull) \
  X(BranchPush, branch_push) \
  X(BranchRefreshRemotes, branch_refresh_remotes) \
  X(GitTaskFinished, git_task_finished) \
  X(GitErrorClose, git_error_close) \
  X(GitUsernameEdited, git_username_edited) \
  X(GitTokenEdited, git_token_edited) \
  X(GitErrorRetry, git_error_retry) \
  X(GitErrorRetryWithCredentials, git_error_retry_with_credentials) \
  X(GitErrorSwitchToSsh, git_error_switch_to_ssh) \
  X(GitErrorSetUpstream, git_error_set_upstream) \
  X(GitErrorDiagnose, git_error_diagnose) \
  X(GitErrorCopyCommands, git_error_copy_commands) \
  X(GitErrorOpenTerminal, git_error_open_terminal) \
  X(BranchPanelScrolled, branch_panel_scrolled) \
  X(BranchPushWithoutSummary, branch_push_without_summary) \
  X(GitErrorReopen, git_error_reopen)

namespace veknative::app {
class GitInfo;
struct GitTaskOutcome;
}  // namespace veknative::app

namespace veknative::app::git {

using toolkit::Task;

#define VEK_DECLARE_GIT_HANDLER(Kind, fn) Task fn(GitSlice& state, Context& context, Message& message);
VEK_GIT_HANDLERS(VEK_DECLARE_GIT_HANDLER)
#undef VEK_DECLARE_GIT_HANDLER

// The header's branch with the open session's folder (none without one).
struct FollowRoom {
  GitSlice& git;
  std::optional<std::string> cwd;
};
#define VEK_GIT_FOLLOW_HANDLERS(X) X(GitModelFollow, model_follow)
Task model_follow(FollowRoom& room, Context& context, Message& message);

// Closes the branch panel and forgets what it listed.
void close_branch_panel(GitSlice& state, OverlaySlot& slot);

// The purposes that name the completion requests of this feature, so that each answer reaches
// the request that asked for it. A diagnosis carries its dialog's serial number after the colon.
inline constexpr std::string_view kSummaryPurpose = "git-summary";
inline constexpr std::string_view kDiagnosisPurpose = "git-diagnosis:";

// The AI change summary of the waiting push arrived (or failed): copies it to the clipboard and
// starts the push, or cancels it.
void push_change_summary(GitSlice& state, Context& context, const std::string& text, bool failed,
                         bool unknown_method = false);
// Logs that the Host answered a completion of the panel's with "unknown method" (`words`, its failure).
void log_host_lacks_completions(std::string_view words);
// A completion for the diagnosis request named by `purpose`: the failure dialog shows it, or
// why there is none. Answers for a dialog that was replaced since are dropped.
void diagnosis_answered(GitSlice& state, const std::string& purpose, const std::string& text, bool failed,
                        bool unknown_method = false);
// The answers this feature registered for (host_events.def): a diagnosis goes to its dialog, the
// change summary to the waiting push (as this feature's message, handled after the Host event).
void diagnosis_answered(GitSlice& state, const CompletionAnswer& answer);
void summary_answered(GitSlice& state, EffectSink& effects, const CompletionAnswer& answer);

// The git port the window uses: real git, jobs on the blocking pool.
std::shared_ptr<GitInfo> make_git_info();

// The listing job: the folder's current branch and, `with_list`, its local branches, read
// through `port` on the blocking pool; it answers with one GitTaskFinished of op List carrying
// `serial` (a job that throws answers "git task: …"). `read_branches` is its work.
toolkit::Task list_branches_task(std::shared_ptr<GitInfo> port, std::string dir, std::uint32_t serial, bool with_list);
GitTaskOutcome read_branches(const GitInfo& port, const std::string& dir, std::uint32_t serial, bool with_list);

// The SSH form of an http(s) remote URL ("git@host:path", over the default SSH port); none when
// the URL is not http(s), has no path, or names a port other than its scheme's (a web server's
// port, which says nothing of the host's SSH port).
std::optional<std::string> ssh_url_from_remote(const std::string& url);

}  // namespace veknative::app::git
