// Why an owner's collaboration operation failed: a code the window words in the user's language,
// the parts that come from outside (git's message, a path, the Host's reason, the check's output)
// and the step it failed in. `text()` is the English wording the phone bridge, state.json and the
// logs carry, which peers read. A plain value: no other header of the service is needed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace veknative::collab {

enum class CollabFailure : std::uint8_t {
  Other = 0,     // a: a text from outside, as it is
  NotAvailable,  // the build has no collaboration service
  Disabled,      // switched off in the settings (before anything ran)
  DisabledNow,   // switched off while the space was made
  BadBaseRef,    // a: the reference
  TooManySpaces,
  LinkLifetime,
  GuestServerMissing,
  ServiceStopping,      // the worker could not start: the service is going
  RoomServiceStopping,  // the room's set-up was cut short: the service is going
  WorkerStopped,
  ForkTimedOut,
  CreateTimedOut,
  EnterWorktreeTimedOut,
  WrongWorktree,  // a: where the Host went, b: the worktree
  NotShared,
  NoBranch,
  NoWorktree,
  NoProjectDir,
  WorktreeDirty,
  CheckFailed,    // b: the check's output
  CheckTimedOut,  // b: the check's output
  OwnerDirty,
  Conflict,      // a: git's text
  MergeFailed,   // a: git's text
  RemoveFailed,  // a: git's text
  StopConflict,
  StopUnmerged,
  ReadOnlyNoEditor,
  GuestGone,
  AuditDisabled,
  BadWorktreeName,
  CannotCreate,          // a: the path, b: the reason
  CannotWrite,           // a: the path, b: the reason
  WorktreeExists,        // a: the path
  GitNotRun,             // a: the reason
  GitFailed,             // a: git's command, b: git's text
  FullAccessDisabled,    // full access asked for while the settings do not allow it
  FullAccessNeedsWrite,  // full access asked for on a read-only room
  UnknownAction,         // a: the quick action's id
};
inline constexpr std::uint8_t kCollabFailureCount = static_cast<std::uint8_t>(CollabFailure::UnknownAction) + 1;

// The step an error came from, which its text names first.
enum class CollabStep : std::uint8_t {
  None = 0,
  CreateWorktree,
  InspectWorktree,
  ReadTarget,
  ReadHead,
  StartListener,
  SpawnWorker,
  ExportAudit,
  Task,  // a background task of the window that ended by an exception
};
inline constexpr std::uint8_t kCollabStepCount = static_cast<std::uint8_t>(CollabStep::Task) + 1;

struct CollabError {
  CollabFailure code = CollabFailure::Other;
  std::string a, b;
  CollabStep step = CollabStep::None;

  std::string text() const;
  friend bool operator==(const CollabError&, const CollabError&) = default;
};

inline CollabError collab_error(CollabFailure code, std::string a = {}, std::string b = {}) {
  return CollabError{code, std::move(a), std::move(b), CollabStep::None};
}
// The error as the failure of `step` (an error that names a step already keeps it).
inline CollabError in_step(CollabStep step, CollabError e) {
  if (e.step == CollabStep::None) e.step = step;
  return e;
}

// The English template of a code or a step, with "{a}" and "{b}" (a step's with "{a}" for the
// error it wraps).
const char* collab_failure_template(CollabFailure code);
const char* collab_step_template(CollabStep step);

std::ostream& operator<<(std::ostream& out, const CollabError& e);

}  // namespace veknative::collab
