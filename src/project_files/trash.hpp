// Deleting project entries into the system trash, and putting them back. The trash has the
// freedesktop layout: a folder "files" with the trashed entries beside a folder "info" with one
// "NAME.trashinfo" record per entry. Failures are codes the window words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "project_files/errors.hpp"

namespace veknative::project_files {

struct TrashedEntry {
  std::filesystem::path former_path;   // where the entry was, and where restoring puts it
  std::filesystem::path trashed_path;  // where it lies now: TRASH/files/NAME
  bool copied = false;                 // it reached the trash by copy and delete (another volume)
  friend bool operator==(const TrashedEntry&, const TrashedEntry&) = default;
};

// Where the trash folders are looked for; the environment by default.
struct TrashPlaces {
  std::filesystem::path home_trash;  // $XDG_DATA_HOME/Trash, else ~/.local/share/Trash
  bool volume_trashes = true;        // false: another volume's entries are copied to the home trash
  static TrashPlaces from_environment();
};

// Checks every path (inside the project, existing, not the root), then moves each entry into
// the trash: the home trash when it is on the same volume, else that volume's own trash
// (TOP/.Trash/UID or TOP/.Trash-UID), else the home trash by copying and deleting.
Result<std::vector<TrashedEntry>, FileError> trash_entries(const std::filesystem::path& root,
                                                           const std::vector<std::filesystem::path>& paths);
Result<std::vector<TrashedEntry>, FileError> trash_entries(const std::filesystem::path& root,
                                                           const std::vector<std::filesystem::path>& paths,
                                                           const TrashPlaces& places);

// Moves every record's entry back; never over an existing entry. Every record is tried; the
// result is the first failure.
Result<void, FileError> restore_trashed_entry(const std::vector<TrashedEntry>& records);

// Removes the trash's record of an entry that left TRASH/files; failures are ignored.
void remove_trash_info(const std::filesystem::path& trashed_path);

}  // namespace veknative::project_files
