// Why a file operation of the project tree failed: a code with what the window needs to word it
// in the user's language (the paths shown, the system's own message, the failure beneath).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "project_files/names.hpp"

namespace veknative::project_files {

enum class FileFault {
  OutsideProject,     // path
  RootUnreadable,     // path, reason
  InvalidPath,        // path
  FolderUnreachable,  // path, reason
  RootItself,
  NotFolder,           // path
  FileExists,          // path
  CreateFileFailed,    // path, reason
  EntryExists,         // path
  CreateFolderFailed,  // path, reason
  RenameFailed,        // path, reason
  Unreadable,          // path, reason
  LinkNotCopied,       // path
  CopyFailed,          // path → target, reason
  MakeFolderFailed,    // path, reason
  CopyIntoItself,
  MoveIntoItself,
  MoveFailed,        // path → target, reason
  CrossMoveFailed,   // cause
  SourceNotRemoved,  // path (the source), target (the copy), reason
  TrashFailed,       // path, reason or cause
  NoTrash,           // path
  NothingToDelete,
  NothingToTrash,
  RestoreOccupied,       // path
  TrashedMissing,        // path
  InvalidFormerPath,     // path
  RestoreFailed,         // path, reason
  RestoreCopyFailed,     // path, cause
  TrashCopyNotCleaned,   // path, reason
  Inaccessible,          // path, reason
  FolderUnreadable,      // path, reason
  PermissionsNotCopied,  // path, reason
  BadName,               // name_problem, path (the name)
  TrashUnsupported,
};

struct FileError {
  FileFault fault = FileFault::InvalidPath;
  std::string path;    // the path shown (the name for BadName)
  std::string target;  // the second path of a copy or move
  std::string reason;  // the system's message
  std::optional<NameProblem> name_problem;
  std::shared_ptr<const FileError> cause;  // the copy failure beneath a move, trash or restore

  friend bool operator==(const FileError& a, const FileError& b);
};

// A failure beneath another: `outer` with `inner` as its cause.
FileError caused_by(FileError outer, FileError inner);

// For test output and logs: the code's number and its fields, not a text for the user.
std::ostream& operator<<(std::ostream& out, const FileError& e);

}  // namespace veknative::project_files
