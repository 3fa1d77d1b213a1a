#include "app/files/file_errors.hpp"

#include "ui/text_keys/files.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace {

namespace K = ui::text_key;
using F = project_files::FileFault;

// The text of each failure; its placeholders are filled from the error's fields.
ui::UiTextKey fault_key(F fault) {
  switch (fault) {
    case F::OutsideProject: return K::PathOutsideProjectFolder;
    case F::RootUnreadable: return K::CannotReadProjectFolder;
    case F::InvalidPath: return K::InvalidPathPath;
    case F::FolderUnreachable: return K::FolderMissingOrNot;
    case F::RootItself: return K::ProjectFolderItselfCannot;
    case F::NotFolder: return K::NotFolderPath;
    case F::FileExists: return K::FileNameAlreadyExists;
    case F::CreateFileFailed: return K::CouldNotCreateFile;
    case F::EntryExists: return K::EntryNameAlreadyExists;
    case F::CreateFolderFailed: return K::CouldNotCreateFolder;
    case F::RenameFailed: return K::CouldNotRenamePath;
    case F::Unreadable: return K::CannotReadPathReason;
    case F::LinkNotCopied: return K::CopyingSymbolicLinksNot;
    case F::CopyFailed: return K::CannotCopyPathTarget;
    case F::MakeFolderFailed: return K::CannotCreateFolderPath;
    case F::CopyIntoItself: return K::FolderCannotCopiedInto;
    case F::MoveIntoItself: return K::FolderCannotMovedInto;
    case F::MoveFailed: return K::CouldNotMovePathTarget;
    case F::CrossMoveFailed: return K::MovingAnotherDiskFailed;
    case F::SourceNotRemoved: return K::CopiedTargetButCould;
    case F::TrashFailed: return K::CouldNotMovePathTrashReason;
    case F::NoTrash: return K::CouldNotMovePathTrashNo;
    case F::NothingToDelete: return K::NothingDelete;
    case F::NothingToTrash: return K::NothingMoveTrash;
    case F::RestoreOccupied: return K::EntryNameAtOriginal;
    case F::TrashedMissing: return K::EntryNotFoundIn;
    case F::InvalidFormerPath: return K::InvalidOriginalPathPath;
    case F::RestoreFailed: return K::CouldNotRestorePathReason;
    case F::RestoreCopyFailed: return K::CouldNotRestorePathWhile;
    case F::TrashCopyNotCleaned: return K::RestoredPathButCould;
    case F::Inaccessible: return K::CannotAccessPathReason;
    case F::FolderUnreadable: return K::CannotReadFolderPath;
    case F::PermissionsNotCopied: return K::CannotCopyPermissionsPath;
    case F::TrashUnsupported: return K::SystemTrashNotAvailable;
    case F::BadName: break;
  }
  return K::InvalidPathPath;
}

}  // namespace

NoticeText name_problem_notice(project_files::NameProblem problem, const std::string& name) {
  using P = project_files::NameProblem;
  switch (problem) {
    case P::Dots: return NoticeText(K::NameDotsInvalid, {{"name", name}});
    case P::Empty: return K::NameEmpty;
    case P::WhiteSpace: return K::NameOnlyWhiteSpace;
    case P::TooLong: return NoticeText(K::NameTooLong, {{"count", std::to_string(project_files::kMaxEntryNameBytes)}});
    case P::Slash: return K::NameHasSlash;
    case P::Backslash: return K::NameHasBackslash;
    case P::Nul: return K::NameHasNul;
    case P::Control: return K::NameHasControl;
    case P::TrailingSpaceOrDot: return K::NameEndsSpaceOrDot;
    case P::Reserved: return NoticeText(K::NameReservedBySystem, {{"name", name}});
  }
  return K::NameEmpty;
}

NoticeText file_error_notice(const project_files::FileError& error) {
  if (error.fault == F::BadName)
    return name_problem_notice(error.name_problem.value_or(project_files::NameProblem::Empty), error.path);
  NoticeText text(fault_key(error.fault), {{"path", error.path}, {"target", error.target}});
  if (error.fault == F::TrashUnsupported) return text;
  // A failure beneath this one stands where the system's message would.
  if (error.cause) {
    text = std::move(text).with("reason", file_error_notice(*error.cause));
  } else {
    text.args.emplace_back("reason", error.reason);
  }
  // The project's file operations report in Chinese whatever the interface language.
  return kept_in(ui::kChinese, text);
}

std::string file_error_text(ui::UiLanguage language, const project_files::FileError& error) {
  return file_error_notice(error).render(language);
}

}  // namespace veknative::app
