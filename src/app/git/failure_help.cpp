#include "app/git/failure_help.hpp"

#include <fmt/format.h>

#include "ui/text_keys/git.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::git {

::veknative::git::GitFailureHelp git_failure_help(::veknative::git::GitFailureKind kind, const std::string& branch,
                                                  ui::UiLanguage language) {
  using K = ::veknative::git::GitFailureKind;
  ::veknative::git::GitFailureHelp h;
  const auto steps = [&](std::initializer_list<ui::UiTextKey> list) {
    for (ui::UiTextKey k : list) h.steps.emplace_back(ui::ui_text(language, k));
  };
  const auto text = [&](ui::UiTextKey title, ui::UiTextKey explanation) {
    h.title = ui::ui_text(language, title);
    h.explanation = ui::ui_text(language, explanation);
  };
  switch (kind) {
    case K::HttpsCredentials:
      text(ui::text_key::HTTPSRemoteNeedsUsername, ui::text_key::GitRunsWithoutTerminal);
      steps({ui::text_key::ConfirmRemoteHTTPSForge, ui::text_key::UseAccountNamePlus,
             ui::text_key::AlternativelySwitchSSHIf});
      h.commands = {"git remote -v", fmt::format("git push --set-upstream origin {}", branch)};
      h.needs_credentials = true;
      h.suggest_ssh = true;
      break;
    case K::SshAuth:
      text(ui::text_key::SSHAuthenticationFailed, ui::text_key::RemoteUsesSSHBut);
      steps({ui::text_key::CheckSshKeyInTerminal, ui::text_key::AddPublicKeyForge});
      h.commands = {fmt::format("ssh -T git@{}", ::veknative::git::kSshCheckHost)};
      break;
    case K::NoUpstream:
      text(ui::text_key::BranchHasNoUpstream, ui::text_key::PullNeedsRemoteBranch);
      steps({ui::text_key::SetOriginBranchAs});
      h.commands = {fmt::format("git branch --set-upstream-to=origin/{} {}", branch, branch)};
      h.needs_upstream = true;
      break;
    case K::Diverged:
      text(ui::text_key::LocalAndRemoteHistories, ui::text_key::RemoteHasCommitsLocal);
      steps({ui::text_key::PullWithRebaseThen});
      h.commands = {"git pull --rebase --no-edit", fmt::format("git push origin {}", branch)};
      break;
    case K::Conflict:
      text(ui::text_key::MergeOrRebaseHas, ui::text_key::ResolveConflictedFilesIn);
      steps({ui::text_key::ResolveConflictsGitAdd});
      h.commands = {"git status", "git add -A", "git rebase --continue"};
      break;
    case K::RemoteUnreachable:
      text(ui::text_key::RemoteNotAccessible, ui::text_key::URLPermissionOrNetwork);
      steps({ui::text_key::CheckGitRemoteV});
      h.commands = {"git remote -v"};
      h.suggest_ssh = true;
      break;
    case K::RemoteRejected:
      text(ui::text_key::RemoteRejectedPushBecause, ui::text_key::UsePullRequestOr);
      steps({ui::text_key::PushNewBranchAnd});
      break;
    case K::NotMerged:
      text(ui::text_key::BranchHasUnmergedCommits, ui::text_key::GitRefusesDeleteUnmerged);
      steps({ui::text_key::MergeBranchThenDelete});
      h.commands = {fmt::format("git branch -d {}", branch)};
      break;
    case K::Other:
      text(ui::text_key::BranchOperationFailed, ui::text_key::InspectFullErrorIn);
      steps({ui::text_key::OpenTerminalInRepository});
      break;
  }
  return h;
}

::veknative::git::GitFailureHelp shown_help(const GitFailureDialog& dialog, ui::UiLanguage language) {
  return dialog.ai_help ? *dialog.ai_help : git_failure_help(dialog.kind, dialog.branch, language);
}

}  // namespace veknative::app::git
