// The collaboration service's errors in the interface language: each code has a text key whose
// placeholders take the error's outside parts; a step's text wraps the error it failed with.
#include "app/collab/parts.hpp"
#include "ui/text_keys/collab.hpp"

namespace veknative::app::collab_feature {

namespace {

using collab::CollabFailure;
using collab::CollabStep;

struct Wording {
  ui::UiTextKey key;
  const char* a = nullptr;  // the placeholder of the error's first outside part
  const char* b = nullptr;  // and of its second
};

Wording wording(CollabFailure code) {
  using F = CollabFailure;
  switch (code) {
    case F::Other: break;
    case F::NotAvailable: return {K::CollaborationNotAvailableIn};
    case F::Disabled: return {K::CollaborationDisabledInSettings};
    case F::DisabledNow: return {K::CollaborationDisabled};
    case F::BadBaseRef: return {K::InvalidBaseReferenceRef, "ref"};
    case F::TooManySpaces: return {K::TooManyCollaborationSpaces};
    case F::LinkLifetime: return {K::LinkLifetimeMustPositive};
    case F::GuestServerMissing: return {K::GuestServerNotAvailable};
    case F::ServiceStopping: return {K::ServiceStopping};
    case F::RoomServiceStopping: return {K::CollaborationServiceStopping};
    case F::WorkerStopped: return {K::CollaborationWorkerStoppedUnexpectedly};
    case F::ForkTimedOut: return {K::ForkingCollaborationSessionTimed};
    case F::CreateTimedOut: return {K::CreatingCollaborationSessionTimed};
    case F::EnterWorktreeTimedOut: return {K::EnteringCollaborationWorktreeTimed};
    case F::WrongWorktree: return {K::HostEnteredPathNot, "path", "expected"};
    case F::NotShared: return {K::ProjectNotShared};
    case F::NoBranch: return {K::RoomHasNoIsolated};
    case F::NoWorktree: return {K::RoomHasNoWorktree};
    case F::NoProjectDir: return {K::ProjectDirectoryUnknown};
    case F::WorktreeDirty: return {K::CollaborationWorktreeHasUncommitted};
    case F::CheckFailed: return {K::PreMergeCheckFailed, nullptr, "output"};
    case F::CheckTimedOut: return {K::PreMergeCheckTimed, nullptr, "output"};
    case F::OwnerDirty: return {K::OwnerCheckoutHasUncommitted};
    case F::Conflict: return {K::ConflictDetail, "detail"};
    case F::MergeFailed: return {K::GitMergeFailedDetail, "detail"};
    case F::RemoveFailed: return {K::GitWorktreeRemoveFailed, "detail"};
    case F::StopConflict: return {K::CollaborationBranchHasMerge};
    case F::StopUnmerged: return {K::MergeCollaborationBranchBefore};
    case F::ReadOnlyNoEditor: return {K::ReadOnlyRoomCannot};
    case F::GuestGone: return {K::GuestNoLongerIn};
    case F::AuditDisabled: return {K::AuditTrailDisabledIn};
    case F::BadWorktreeName: return {K::WorktreeNameRule};
    case F::CannotCreate: return {K::CannotCreatePathReason, "path", "reason"};
    case F::CannotWrite: return {K::CannotWritePathReason, "path", "reason"};
    case F::WorktreeExists: return {K::WorktreePathAlreadyExists, "path"};
    case F::GitNotRun: return {K::CannotRunGitReason, "reason"};
    case F::GitFailed: return {K::GitCommandFailedReason, "command", "reason"};
    case F::FullAccessDisabled: return {K::FullAccessDisabledIn};
    case F::FullAccessNeedsWrite: return {K::FullAccessRequiresWrite};
    case F::UnknownAction: return {K::UnknownQuickActionId, "id"};
  }
  return {K::CollaborationNotAvailableIn};
}

ui::UiTextKey step_key(CollabStep step) {
  using S = CollabStep;
  switch (step) {
    case S::None: break;
    case S::CreateWorktree: return K::CannotCreateCollaborationWorktree;
    case S::InspectWorktree: return K::CannotInspectWorktreeReason;
    case S::ReadTarget: return K::CannotReadTargetBranch;
    case S::ReadHead: return K::CannotReadCollaborationHead;
    case S::StartListener: return K::CannotStartCollaborationListener;
    case S::SpawnWorker: return K::SpawnCollaborationWorkerReason;
    case S::ExportAudit: return K::CannotExportAuditTrail;
    case S::Task: return K::CollaborationTaskReason;
  }
  return K::CannotStartCollaborationListener;
}

}  // namespace

NoticeText collab_error_notice(const CollabError& e) {
  NoticeText inner(e.a);
  if (e.code != CollabFailure::Other) {
    const Wording w = wording(e.code);
    ui::FillPairs pairs;
    if (w.a) pairs.emplace_back(w.a, e.a);
    if (w.b) pairs.emplace_back(w.b, e.b);
    inner = NoticeText(w.key, pairs);
  }
  if (e.step == CollabStep::None) return inner;
  return NoticeText(step_key(e.step)).with("reason", std::move(inner));
}

std::string collab_error_text(ui::UiLanguage language, const CollabError& e) {
  return collab_error_notice(e).render(language);
}

}  // namespace veknative::app::collab_feature
