#include "collab/common/failure.hpp"

#include <ostream>

namespace veknative::collab {

namespace {

std::string fill(std::string_view tmpl, const std::string& a, const std::string& b) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl.substr(i, 3) == "{a}" || tmpl.substr(i, 3) == "{b}") {
      out += tmpl[i + 1] == 'a' ? a : b;
      i += 2;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

}  // namespace

const char* collab_failure_template(CollabFailure code) {
  using F = CollabFailure;
  switch (code) {
    case F::Other: return "{a}";
    case F::NotAvailable: return "collaboration is not available in this build";
    case F::Disabled: return "collaboration is disabled in settings";
    case F::DisabledNow: return "collaboration is disabled";
    case F::BadBaseRef: return "invalid base reference {a}";
    case F::TooManySpaces: return "too many collaboration spaces are live";
    case F::LinkLifetime: return "link lifetime must be positive";
    case F::GuestServerMissing: return "the guest server is not available";
    case F::ServiceStopping: return "the service is stopping";
    case F::RoomServiceStopping: return "the collaboration service is stopping";
    case F::WorkerStopped: return "collaboration worker stopped unexpectedly";
    case F::ForkTimedOut: return "forking the collaboration Session timed out";
    case F::CreateTimedOut: return "creating the collaboration session timed out";
    case F::EnterWorktreeTimedOut: return "entering the collaboration worktree timed out";
    case F::WrongWorktree: return "the Host entered {a}, not the collaboration worktree {b}";
    case F::NotShared: return "this project is not shared";
    case F::NoBranch: return "this room has no isolated branch";
    case F::NoWorktree: return "this room has no worktree";
    case F::NoProjectDir: return "the project directory is unknown";
    case F::WorktreeDirty: return "the collaboration worktree has uncommitted changes; commit them first";
    case F::CheckFailed: return "pre-merge check failed: {b}";
    case F::CheckTimedOut: return "pre-merge check timed_out: {b}";
    case F::OwnerDirty: return "the owner checkout has uncommitted changes; commit or stash them first";
    case F::Conflict: return "conflict: {a}";
    case F::MergeFailed: return "git merge failed: {a}";
    case F::RemoveFailed: return "git worktree remove failed: {a}";
    case F::StopConflict: return "the collaboration branch has a merge conflict; resolve and merge it before stopping";
    case F::StopUnmerged:
      return "merge the collaboration branch before stopping the room; the worktree is retained until then";
    case F::ReadOnlyNoEditor: return "a read-only room cannot grant the editor role";
    case F::GuestGone: return "this guest is no longer in the room";
    case F::AuditDisabled: return "the audit trail is disabled in collab.json";
    case F::BadWorktreeName: return "worktree name must be 1-60 lowercase letters, digits or '-'";
    case F::CannotCreate: return "cannot create {a}: {b}";
    case F::CannotWrite: return "cannot write {a}: {b}";
    case F::WorktreeExists: return "worktree {a} already exists; stop or remove the old room first";
    case F::GitNotRun: return "cannot run git: {a}";
    case F::GitFailed: return "git {a} failed: {b}";
    case F::FullAccessDisabled: return "full access is disabled in the settings";
    case F::FullAccessNeedsWrite: return "full access requires the write tier";
    case F::UnknownAction: return "unknown quick action {a}";
  }
  return "{a}";
}

const char* collab_step_template(CollabStep step) {
  using S = CollabStep;
  switch (step) {
    case S::None: return "{a}";
    case S::CreateWorktree: return "cannot create the collaboration worktree: {a}";
    case S::InspectWorktree: return "cannot inspect the worktree: {a}";
    case S::ReadTarget: return "cannot read the target branch: {a}";
    case S::ReadHead: return "cannot read the collaboration head: {a}";
    case S::StartListener: return "cannot start the collaboration listener: {a}";
    case S::SpawnWorker: return "spawn collaboration worker: {a}";
    case S::ExportAudit: return "cannot export the audit trail: {a}";
    case S::Task: return "collaboration task: {a}";
  }
  return "{a}";
}

std::string CollabError::text() const {
  return fill(collab_step_template(step), fill(collab_failure_template(code), a, b), {});
}

std::ostream& operator<<(std::ostream& out, const CollabError& e) { return out << e.text(); }

}  // namespace veknative::collab
