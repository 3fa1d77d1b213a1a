// Handlers of the branch panel and the git failure dialog. Git never runs here: every git call is
// a job of the git port on the blocking pool, and its outcome comes back as GitTaskFinished.
#include "app/git/update.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/core/services.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/tasks.hpp"
#include "app/git/failure_help.hpp"
#include "app/git/messages.hpp"
#include "app/git/views.hpp"
#include "app/git/payloads.hpp"
#include "app/git/texts.hpp"
#include "app/terminal/messages.hpp"
#include "base/text.hpp"
#include "git/branches.hpp"
#include "git/remote.hpp"
#include "git/summary.hpp"
#include "ui/helpers.hpp"
#include "ui/text_keys/git.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::git {

namespace {

using ui::UiTextKey;
namespace text_key = ui::text_key;

constexpr const char* kBranchInput = "branch-name-input";

std::string cut(std::string_view text) { return ui::truncate_chars(text, 180); }

// A job runs, or the panel's listing: the panel's actions wait for both.
bool busy(const GitSlice& g) { return g.branch_op.has_value() || g.branch_listing; }

void notice(GitSlice& g, bool ok, NoticeText text) {
  g.branch_notice = std::move(text);
  g.branch_notice_ok = ok;
}

// An outcome shows in the panel and on the window's status line, about the session on screen;
// the notice under the composer may say it shorter (`window`, one line) where git's own words are
// shown elsewhere.
void tell(GitSlice& g, Context& ctx, NoticeText text, bool ok, std::optional<NoticeText> window = std::nullopt) {
  notice(g, ok, text);
  StatusNotice n;
  n.text = window ? std::move(*window) : text;
  n.session_id = ctx.facts.selected_session;
  n.error = !ok;
  ctx.effects.notice(std::move(n), std::move(text));
}
void refused(GitSlice& g, Context& ctx, NoticeText text, std::optional<NoticeText> window = std::nullopt) {
  tell(g, ctx, std::move(text), false, std::move(window));
}

void no_folder_notice(GitSlice& g) { notice(g, false, text_key::NoGitWorkspaceSession); }

// Hands the job to the git port: the panel is busy with it and its outcome line is cleared.
void start_job(GitSlice& g, Context& ctx, GitJob job) {
  g.branch_op = job.op;
  g.branch_notice.reset();
  if (job.op != GitOpKind::List && job.op != GitOpKind::Summary) g.closed_failure.reset();
  ctx.effects.task(ctx.services.git->job_task(std::move(job)));
}

GitJob job_for(GitOpKind op, std::string dir, std::string branch, bool is_current = false) {
  GitJob job;
  job.op = op;
  job.dir = std::move(dir);
  job.branch = std::move(branch);
  job.is_current = is_current;
  return job;
}

// Lists the panel's folder on the blocking pool; the list shown so far stays until the answer.
void list_local_branches(GitSlice& g, Context& ctx) {
  if (!g.git_dir) {
    g.branch_list.clear();
    g.branch_listing = false;
    g.branch_error = NoticeText(text_key::NoGitWorkspaceSession);
    return;
  }
  g.branch_listing = true;
  // Never 0, the number of the tick's read.
  if (++g.branch_list_serial == 0) ++g.branch_list_serial;
  ctx.effects.task(list_branches_task(ctx.services.git, *g.git_dir, g.branch_list_serial, true));
}

// The listing's answer: the folder's branches sorted by bytes with the current branch first, or
// the notice that stands in for them. The tick's read (number 0) sets the header's branch only.
void listing_finished(GitSlice& g, Context& ctx, const GitTaskOutcome& outcome) {
  if (outcome.serial == 0) {
    if (g.branch_cwd && *g.branch_cwd == outcome.dir) {
      g.current_branch_text = outcome.branch;  // empty: no repository there, no chip
    }
    return;
  }
  if (outcome.serial != g.branch_list_serial || !g.branch_listing) return;
  g.branch_listing = false;
  if (!overlay_is<overlay::BranchPanel>(ctx.overlay) || !g.git_dir || *g.git_dir != outcome.dir) return;
  if (!outcome.branch.empty()) g.current_branch_text = outcome.branch;
  g.branch_list.clear();
  if (outcome.error) {
    g.branch_error = *outcome.error;
    g.branch_list_scroll = 0;
    return;
  }
  std::vector<std::string> names;
  for (const auto& line : outcome.branches) {
    std::string name = std::string(base::trim_ascii(line));
    if (!name.empty()) names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end());
  if (names.empty()) {
    g.branch_error = NoticeText(text_key::NoLocalBranches);
    g.branch_list_scroll = 0;
    return;
  }
  auto current = std::find(names.begin(), names.end(), g.current_branch_text);
  if (current != names.end()) std::rotate(names.begin(), current, current + 1);
  g.branch_list = std::move(names);
  g.branch_error.reset();
}

// ---- the AI diagnosis ----

void troubleshooter_request(GitSlice& g, Context& ctx) {
  if (!g.git_failure_dialog) return;
  auto& d = *g.git_failure_dialog;
  const ui::UiLanguage language = ctx.facts.language;
  if (!ctx.facts.completion_model) {
    d.diagnosis_pending = false;
    d.diagnosis_error = NoticeText(text_key::AIDiagnosisUnavailableShowing);
    return;
  }
  const auto texts =
      ::veknative::git::troubleshooter_request(op_label(language, d.operation), d.branch, d.is_current, d.url, d.error);
  d.diagnosis_pending = true;
  d.diagnosis_error.reset();
  ++g.diagnosis_serial;
  const auto& model = *ctx.facts.completion_model;
  protocol::cmd::Complete request{
      model.provider,         model.model, texts.user, ::veknative::git::kDiagnosisMaxTokens,
      model.reasoning_effort, texts.system};
  // Without a Host client the request has nowhere to go; the dialog keeps its built-in help.
  if (ctx.facts.host_linked)
    ctx.effects.complete(fmt::format("{}{}", kDiagnosisPurpose, g.diagnosis_serial), std::move(request));
}

// ---- the failure dialog ----

void git_failure_report(GitSlice& g, Context& ctx, const GitTaskOutcome& outcome) {
  const auto op = outcome.op;
  if (op != GitOpKind::Pull && op != GitOpKind::Push && op != GitOpKind::Delete && op != GitOpKind::Create) return;
  GitFailureDialog d;
  d.operation = op;
  d.branch = outcome.branch;
  d.directory = outcome.dir;
  d.error = *outcome.error;
  d.is_current = outcome.branch == g.current_branch_text;
  d.kind = ::veknative::git::classify_git_error(d.error);
  d.remote = outcome.remote.value_or("origin");
  d.url = outcome.url;
  if (d.url) d.ssh_url = ssh_url_from_remote(*d.url);
  // The user name is not taken from the URL: an http(s) URL's user name is often the token.
  d.diagnosis_pending = true;
  g.git_failure_dialog = std::move(d);
  g.closed_failure.reset();
  troubleshooter_request(g, ctx);
}

// A retry failed again: the same dialog with the new failure.
void update_failure_dialog(GitSlice& g, Context& ctx, const std::string& error) {
  auto& d = *g.git_failure_dialog;
  d.error = error;
  d.kind = ::veknative::git::classify_git_error(error);
  d.ai_help.reset();
  d.diagnosis_pending = false;
  d.diagnosis_error.reset();
  d.status.reset();
  troubleshooter_request(g, ctx);
}

// The dialog's operation again, as a job, with `step` first.
void spawn_git_job(GitSlice& g, Context& ctx, std::optional<::veknative::git::GitCredentials> credentials,
                   GitJobStep step = GitJobStep::None, std::string remote = {}, std::string target = {}) {
  if (!g.git_failure_dialog || g.git_failure_dialog->busy || busy(g)) return;
  auto& d = *g.git_failure_dialog;
  d.busy = true;
  d.diagnosis_error.reset();
  d.status.reset();
  GitJob job = job_for(d.operation, d.directory, d.branch, d.is_current);
  if (credentials && (d.operation == GitOpKind::Pull || d.operation == GitOpKind::Push)) {
    job.username = std::move(credentials->username);
    job.password = std::move(credentials->password);
  }
  job.step = step;
  job.remote = std::move(remote);
  job.target = std::move(target);
  g.branch_op = job.op;
  ctx.effects.task(ctx.services.git->job_task(std::move(job)));
}

// The help's commands on the clipboard; false when there were none or the clipboard failed (the
// dialog says why).
bool copy_commands(GitSlice& g, Context& ctx) {
  auto& d = *g.git_failure_dialog;
  std::string joined;
  for (const auto& c : shown_help(d, ctx.facts.language).commands) {
    if (!joined.empty()) joined += '\n';
    joined += c;
  }
  if (joined.empty()) {
    d.status = NoticeText(text_key::AIHasNotSuggested);
    return false;
  }
  if (auto failure = ctx.ask.write_clipboard(joined)) {
    d.status = label_detail(text_key::ClipboardUnavailable, *failure);
    return false;
  }
  d.status.reset();
  ctx.effects.status(text_key::CommandsCopied);
  return true;
}

// ---- outcomes ----

void summary_read(GitSlice& g, Context& ctx, const GitTaskOutcome& outcome) {
  auto pending = std::move(g.pending_push);
  g.pending_push.reset();
  g.branch_op.reset();
  if (!pending) return;
  if (outcome.error) {
    refused(g, ctx, NoticeText(ui::text_key::CouldNotReadPush, {{"error", cut(*outcome.error)}}));
    g.push_unsummarised = std::move(pending);
    return;
  }
  if (!outcome.summary_system || !outcome.summary_user) {
    // Nothing new to describe: the push goes out at once.
    start_job(g, ctx, job_for(GitOpKind::Push, pending->directory, pending->branch, pending->is_current));
    return;
  }
  if (!ctx.facts.completion_model) {
    notice(g, false, text_key::NoAIModelConfigured);
    g.push_unsummarised = std::move(pending);
    return;
  }
  if (!ctx.facts.host_linked) {
    refused(g, ctx, NoticeText(ui::text_key::AIChangeSummaryFailed).with("text", ui::text_key::NoHostConnection));
    g.push_unsummarised = std::move(pending);
    return;
  }
  const auto& model = *ctx.facts.completion_model;
  g.pending_push = std::move(pending);
  g.push_summary.reset();
  g.branch_op = GitOpKind::Summary;
  g.branch_notice.reset();
  ctx.effects.status(text_key::SummarizingChanges);
  ctx.effects.complete(std::string(kSummaryPurpose),
                       protocol::cmd::Complete{model.provider, model.model, *outcome.summary_user,
                                               static_cast<std::uint32_t>(::veknative::git::kSummaryMaxTokens),
                                               model.reasoning_effort, *outcome.summary_system});
}

void switch_finished(GitSlice& g, Context& ctx, const GitTaskOutcome& outcome) {
  g.branch_op.reset();
  if (outcome.error) {
    refused(g, ctx, NoticeText(ui::text_key::BranchSwitchFailedError, {{"error", cut(*outcome.error)}}));
    return;
  }
  g.current_branch_text = outcome.branch;
  g.branch_cwd = outcome.dir;
  ctx.effects.files_changed();
  tell(g, ctx, NoticeText(ui::text_key::SwitchedBranchBranch, {{"branch", outcome.branch}}), true);
}

NoticeText success_text(GitOpKind op, const std::string& branch) {
  switch (op) {
    case GitOpKind::Pull: return NoticeText(ui::text_key::PulledBranch, {{"branch", branch}});
    case GitOpKind::Push: return NoticeText(ui::text_key::PushedBranch, {{"branch", branch}});
    case GitOpKind::Delete: return NoticeText(ui::text_key::DeletedBranchBranch, {{"branch", branch}});
    case GitOpKind::Create: return NoticeText(ui::text_key::CreatedAndSwitchedBranch, {{"branch", branch}});
    case GitOpKind::Refresh: return ui::text_key::RemoteBranchesRefreshed;
    case GitOpKind::Summary: return ui::text_key::AISummaryReady;
    case GitOpKind::Switch: return NoticeText(ui::text_key::SwitchedBranchBranch, {{"branch", branch}});
    case GitOpKind::List: return {};
  }
  return {};
}

}  // namespace

// ---- the panel ----

void close_branch_panel(GitSlice& g, OverlaySlot& slot) {
  close_overlay<overlay::BranchPanel>(slot);
  g.branch_list.clear();
  g.branch_error.reset();
  g.branch_listing = false;
  g.branch_list_scroll = 0;
  g.git_dir.reset();
  g.branch_delete_pending.reset();
  g.branch_notice.reset();
  g.push_summary.reset();
  g.new_branch_input_open = false;
  g.new_branch_name.clear();
}

Task branch_panel_toggle(GitSlice& g, Context& ctx, Message&) {
  const bool was_open = overlay_is<overlay::BranchPanel>(ctx.overlay);
  // Also what another overlay left when it took the panel's place in the slot goes.
  close_branch_panel(g, ctx.overlay);
  if (was_open) return Task::none();
  // The folder's current branch comes with the listing, off the GUI thread.
  g.git_dir = ctx.ask.working_folder();
  list_local_branches(g, ctx);
  // At the pointer; before the pointer was ever seen, near the window's top right corner.
  const toolkit::Point at = ctx.facts.cursor;
  ctx.overlay = overlay::BranchPanel{at.x > 0 || at.y > 0 ? at : toolkit::Point{ctx.facts.window.width - 300, 64}};
  return Task::none();
}

Task branch_panel_close(GitSlice& g, Context& ctx, Message&) {
  close_branch_panel(g, ctx.overlay);
  return Task::none();
}

// The list was scrolled: the rows built follow its new position.
Task branch_panel_scrolled(GitSlice& g, Context&, Message& m) {
  g.branch_list_scroll = std::max(0.0f, m.get<kind::BranchPanelScrolled>());
  return Task::none();
}

Task branch_switch(GitSlice& g, Context& ctx, Message& m) {
  if (busy(g)) return Task::none();
  const std::string branch = m.get<kind::BranchSwitch>();
  const std::optional<std::string> dir = g.git_dir;
  close_branch_panel(g, ctx.overlay);
  if (!dir || branch == g.current_branch_text) return Task::none();
  start_job(g, ctx, job_for(GitOpKind::Switch, *dir, branch));
  return Task::none();
}

Task branch_create_toggle(GitSlice& g, Context&, Message&) {
  if (busy(g)) return Task::none();
  g.new_branch_input_open = !g.new_branch_input_open;
  g.branch_delete_pending.reset();
  g.branch_notice.reset();
  if (!g.new_branch_input_open) return Task::none();
  g.new_branch_name.clear();
  return toolkit::focus(kBranchInput);
}

Task branch_name_edited(GitSlice& g, Context&, Message& m) {
  g.new_branch_name = m.get<kind::BranchNameEdited>();
  return Task::none();
}

Task branch_create(GitSlice& g, Context& ctx, Message&) {
  if (busy(g)) return Task::none();
  // Trimmed as git's side trims it, white space of any script: the name checked is the one made.
  const std::string name(base::trim_unicode(g.new_branch_name));
  if (name.empty()) {
    notice(g, false, text_key::EnterBranchName);
    return toolkit::focus(kBranchInput);
  }
  if (std::find(g.branch_list.begin(), g.branch_list.end(), name) != g.branch_list.end()) {
    notice(g, false, NoticeText(ui::text_key::BranchNameAlreadyExists, {{"name", name}}));
    return toolkit::focus(kBranchInput);
  }
  if (!g.git_dir) {
    no_folder_notice(g);
    return Task::none();
  }
  start_job(g, ctx, job_for(GitOpKind::Create, *g.git_dir, name));
  return Task::none();
}

Task branch_delete_ask(GitSlice& g, Context&, Message& m) {
  const std::string& branch = m.get<kind::BranchDeleteAsk>();
  if (busy(g) || branch == g.current_branch_text) return Task::none();
  if (std::find(g.branch_list.begin(), g.branch_list.end(), branch) == g.branch_list.end()) return Task::none();
  g.branch_delete_pending = branch;
  g.new_branch_input_open = false;
  g.branch_notice.reset();
  return Task::none();
}

Task branch_delete_cancel(GitSlice& g, Context&, Message&) {
  g.branch_delete_pending.reset();
  return Task::none();
}

Task branch_delete_confirm(GitSlice& g, Context& ctx, Message&) {
  if (busy(g)) return Task::none();
  auto branch = std::move(g.branch_delete_pending);
  g.branch_delete_pending.reset();
  if (!branch) return Task::none();
  if (!g.git_dir) {
    no_folder_notice(g);
    return Task::none();
  }
  start_job(g, ctx, job_for(GitOpKind::Delete, *g.git_dir, *branch));
  return Task::none();
}

Task branch_pull(GitSlice& g, Context& ctx, Message& m) {
  if (busy(g)) return Task::none();
  if (!g.git_dir) {
    no_folder_notice(g);
    return Task::none();
  }
  const std::string& branch = m.get<kind::BranchPull>();
  start_job(g, ctx, job_for(GitOpKind::Pull, *g.git_dir, branch, branch == g.current_branch_text));
  return Task::none();
}

Task branch_push(GitSlice& g, Context& ctx, Message& m) {
  if (busy(g)) return Task::none();
  if (!g.git_dir) {
    no_folder_notice(g);
    return Task::none();
  }
  const std::string& branch = m.get<kind::BranchPush>();
  // First what the push carries, read off the GUI thread; the outcome decides between pushing at
  // once and asking for the AI change summary.
  const bool is_current = branch == g.current_branch_text;
  g.push_unsummarised.reset();
  g.pending_push = PendingPush{*g.git_dir, branch, is_current};
  GitJob job = job_for(GitOpKind::Summary, *g.git_dir, branch, is_current);
  job.chinese = is_chinese(ctx.facts.language);
  start_job(g, ctx, std::move(job));
  // Until the read says there is something to describe, the panel says what was asked: a push.
  g.branch_op = GitOpKind::Push;
  return Task::none();
}

// The push whose summary failed goes out without one.
Task branch_push_without_summary(GitSlice& g, Context& ctx, Message&) {
  if (busy(g) || !g.push_unsummarised) return Task::none();
  const PendingPush push = std::move(*g.push_unsummarised);
  g.push_unsummarised.reset();
  g.branch_notice.reset();
  start_job(g, ctx, job_for(GitOpKind::Push, push.directory, push.branch, push.is_current));
  return Task::none();
}

Task branch_refresh_remotes(GitSlice& g, Context& ctx, Message&) {
  if (busy(g)) return Task::none();
  if (!g.git_dir) {
    no_folder_notice(g);
    return Task::none();
  }
  start_job(g, ctx, job_for(GitOpKind::Refresh, *g.git_dir, g.current_branch_text));
  return Task::none();
}

Task git_task_finished(GitSlice& g, Context& ctx, Message& m) {
  const GitTaskOutcome& outcome = m.get<kind::GitTaskFinished>();
  const auto op = outcome.op;
  if (op == GitOpKind::List) {
    listing_finished(g, ctx, outcome);
    return Task::none();
  }
  if (op == GitOpKind::Summary) {
    summary_read(g, ctx, outcome);
    return Task::none();
  }
  if (op == GitOpKind::Switch) {
    switch_finished(g, ctx, outcome);
    return Task::none();
  }
  g.branch_op.reset();
  if (g.git_failure_dialog) g.git_failure_dialog->busy = false;

  if (outcome.step_error) {
    // The dialog's own step failed; the operation did not run again.
    if (g.git_failure_dialog) {
      const UiTextKey what =
          outcome.step == GitJobStep::SetUpstream ? text_key::CouldNotSetUpstream : text_key::CouldNotSwitchSSH;
      g.git_failure_dialog->status = label_detail(what, cut(*outcome.step_error));
    }
    return Task::none();
  }
  if (outcome.step == GitJobStep::RemoteToSsh && g.git_failure_dialog && g.git_failure_dialog->ssh_url) {
    // The remote points at SSH now, whatever the retry over it gave.
    g.git_failure_dialog->url = std::move(g.git_failure_dialog->ssh_url);
    g.git_failure_dialog->ssh_url.reset();
  }

  if (!outcome.error) {
    NoticeText text = success_text(op, outcome.branch);
    switch (op) {
      case GitOpKind::Pull: ctx.effects.files_changed(); break;
      case GitOpKind::Delete:
        g.branch_delete_pending.reset();
        g.branch_list.erase(std::remove(g.branch_list.begin(), g.branch_list.end(), outcome.branch),
                            g.branch_list.end());
        break;
      case GitOpKind::Create:
        ctx.effects.files_changed();
        g.current_branch_text = outcome.branch;
        g.branch_cwd = outcome.dir;
        g.new_branch_input_open = false;
        g.new_branch_name.clear();
        break;
      default: break;
    }
    tell(g, ctx, std::move(text), true);
    if (g.git_failure_dialog && g.git_failure_dialog->operation == op &&
        g.git_failure_dialog->branch == outcome.branch) {
      g.git_failure_dialog.reset();
    }
    g.closed_failure.reset();
    if (overlay_is<overlay::BranchPanel>(ctx.overlay)) list_local_branches(g, ctx);
    return Task::none();
  }

  if (op == GitOpKind::Create && *outcome.error == ::veknative::git::kInvalidBranchName) {
    // The name was refused before git changed anything: said beside the name, nothing to repair.
    refused(g, ctx, NoticeText(text_key::InvalidBranchName));
    return Task::none();
  }
  const std::string why = cut(::veknative::git::redact_url_userinfo(*outcome.error));
  if (op == GitOpKind::Refresh) {
    refused(g, ctx, NoticeText(ui::text_key::RemoteRefreshFailedReason, {{"reason", why}}));
    return Task::none();
  }
  // The failure dialog shows git's output and what to do about it: the line under the composer
  // only says the action failed, on one line, instead of git's words over several.
  refused(g, ctx, NoticeText(ui::text_key::BranchActionFailedReason, {{"reason", why}}),
          NoticeText(text_key::GitActionFailedDialog));
  if (g.git_failure_dialog) {
    update_failure_dialog(g, ctx, *outcome.error);
  } else {
    git_failure_report(g, ctx, outcome);
  }
  // So does the branch panel's line: git's words are the dialog's.
  if (g.git_failure_dialog) notice(g, false, NoticeText(text_key::GitActionFailed));
  return Task::none();
}

// ---- the failure dialog ----

Task git_error_close(GitSlice& g, Context& ctx, Message&) {
  if (!g.git_failure_dialog) return Task::none();
  // The failure stands once the dialog is put away: the branch panel shows it again, and the line
  // under the composer, which pointed at the dialog, now says where to find it.
  g.closed_failure = std::move(g.git_failure_dialog);
  g.git_failure_dialog.reset();
  g.closed_failure->busy = false;
  StatusNotice n;
  n.text = NoticeText(text_key::GitActionFailedBranches);
  n.session_id = ctx.facts.selected_session;
  ctx.effects.notice(std::move(n));
  return Task::none();
}

Task git_error_reopen(GitSlice& g, Context& ctx, Message&) {
  if (!g.closed_failure) return Task::none();
  g.git_failure_dialog = std::move(g.closed_failure);
  g.closed_failure.reset();
  ctx.effects.close_popovers();  // the dialog stands over the window's body, the panel under it
  return Task::none();
}

Task git_username_edited(GitSlice& g, Context&, Message& m) {
  if (g.git_failure_dialog) g.git_failure_dialog->username = m.get<kind::GitUsernameEdited>();
  return Task::none();
}

Task git_token_edited(GitSlice& g, Context&, Message& m) {
  if (g.git_failure_dialog) g.git_failure_dialog->password = m.get<kind::GitTokenEdited>();
  return Task::none();
}

Task git_error_retry(GitSlice& g, Context& ctx, Message&) {
  spawn_git_job(g, ctx, std::nullopt);
  return Task::none();
}

Task git_error_retry_with_credentials(GitSlice& g, Context& ctx, Message&) {
  if (!g.git_failure_dialog) return Task::none();
  auto& d = *g.git_failure_dialog;
  // Pasted credentials often carry a no-break or full-width space at an end.
  std::string username(base::trim_unicode(d.username));
  std::string password(base::trim_unicode(d.password));
  if (username.empty() || password.empty()) {
    d.status = NoticeText(text_key::EnterBothUsernameAnd);
    return Task::none();
  }
  spawn_git_job(g, ctx, ::veknative::git::GitCredentials{std::move(username), std::move(password)});
  return Task::none();
}

Task git_error_switch_to_ssh(GitSlice& g, Context& ctx, Message&) {
  if (!g.git_failure_dialog) return Task::none();
  auto& d = *g.git_failure_dialog;
  if (!d.remote || !d.ssh_url) {
    d.status = NoticeText(text_key::NoSSHURLCan);
    return Task::none();
  }
  spawn_git_job(g, ctx, std::nullopt, GitJobStep::RemoteToSsh, *d.remote, *d.ssh_url);
  return Task::none();
}

Task git_error_set_upstream(GitSlice& g, Context& ctx, Message&) {
  if (!g.git_failure_dialog) return Task::none();
  const auto& d = *g.git_failure_dialog;
  const std::string remote = d.remote.value_or("origin");
  spawn_git_job(g, ctx, std::nullopt, GitJobStep::SetUpstream, remote, fmt::format("{}/{}", remote, d.branch));
  return Task::none();
}

Task git_error_diagnose(GitSlice& g, Context& ctx, Message&) {
  troubleshooter_request(g, ctx);
  return Task::none();
}

Task git_error_copy_commands(GitSlice& g, Context& ctx, Message&) {
  if (g.git_failure_dialog) copy_commands(g, ctx);
  return Task::none();
}

Task git_error_open_terminal(GitSlice& g, Context& ctx, Message&) {
  if (!g.git_failure_dialog) return Task::none();
  copy_commands(g, ctx);
  g.git_failure_dialog.reset();
  if (!ctx.facts.terminal_pane_open) ctx.effects.task(deliver(msg::TerminalPaneToggle()));
  return Task::none();
}

// ---- completions ----

// The answer to the summary the push waits for.
Task change_summary_answered(GitSlice& g, Context& ctx, Message& m) {
  const auto& answer = m.get<kind::GitChangeSummary>();
  if (answer.failed && answer.unknown_method) log_host_lacks_completions(answer.text);
  push_change_summary(g, ctx, answer.text, answer.failed, answer.unknown_method);
  return Task::none();
}

// The current branch of the open session's folder: git is asked once per folder, on the blocking
// pool; the answer sets the header's branch (none when the folder is no repository).
Task model_follow(FollowRoom& room, Context& ctx, Message&) {
  if (!room.cwd || room.cwd->empty()) return Task::unchanged();
  if (room.git.branch_cwd && *room.git.branch_cwd == *room.cwd) return Task::unchanged();
  room.git.branch_cwd = *room.cwd;
  ctx.effects.task(list_branches_task(ctx.services.git, *room.cwd, 0, false));
  return Task::unchanged();
}

void push_change_summary(GitSlice& g, Context& ctx, const std::string& text, bool failed, bool unknown_method) {
  auto pending = std::move(g.pending_push);
  g.pending_push.reset();
  if (!pending || g.branch_op != GitOpKind::Summary) return;
  if (failed) {
    // The panel keeps the model's reason; the line under the composer says what became of the push.
    // A Host without the completion call: the reason in words, the method in the log.
    NoticeText why = unknown_method
                         ? NoticeText(ui::text_key::AIChangeSummaryFailed).with("text", text_key::HostOffersNoAIWriting)
                         : NoticeText(ui::text_key::AIChangeSummaryFailed, {{"text", cut(text)}});
    refused(g, ctx, std::move(why), NoticeText(text_key::NothingPushedAIChange));
    g.branch_op.reset();
    g.push_unsummarised = std::move(pending);
    return;
  }
  // White space of any script is nothing to push with: a reply of ideographic blanks is empty too.
  const std::string summary(base::trim_unicode(text));
  if (summary.empty()) {
    refused(g, ctx, text_key::AISummaryEmptyPush);
    g.branch_op.reset();
    g.push_unsummarised = std::move(pending);
    return;
  }
  const bool copied = !ctx.ask.write_clipboard(summary);
  g.push_summary = summary;
  const auto line = copied ? text_key::AISummaryCopiedPushing : text_key::AISummaryReadyPushing;
  GitJob job = job_for(GitOpKind::Push, pending->directory, pending->branch, pending->is_current);
  g.branch_op = job.op;
  ctx.effects.status(line);
  ctx.effects.task(ctx.services.git->job_task(std::move(job)));
  notice(g, true, line);
}

}  // namespace veknative::app::git
