// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::base {

// Writes `bytes` to a new temporary file with a unique name in the folder of `path` (created when
// missing), flushes it to disk, then renames it over `path`. On failure the old file is untouched,
// the temporary file is removed, and the error names the path and the cause. The new file keeps
// the permissions of the one it replaces (else 0666 less the umask), unless `mode` (such as 0600
// for a file that holds a secret) is given: then it gets exactly that mode, and a private mode
// (nothing for group or others) creates missing folders 0700.
Status atomic_write_file(const std::filesystem::path& path, std::string_view bytes, int mode = -1);

// The same write into a folder that already exists, reporting only the system's error number
// (0 on success). With `keep_existing` an entry already at `path` is never replaced: the write
// fails with EEXIST and leaves it as it was.
int write_file_whole(const std::filesystem::path& path, std::string_view bytes, bool keep_existing, int mode = -1);

// The name of a temporary file that a write of `target_name` fills before it takes the target's
// place: ".<target name>.<process id>-<12 hex digits>.tmp", unique to this write.
std::string temporary_file_name(std::string_view target_name);
// Removes from `dir` (not its subfolders) the temporary files that writers stopped mid-write left:
// those of a process that no longer runs, and those of a name without a process id (written by an
// older build) not changed for an hour. Gives how many went.
std::size_t sweep_temporary_files(const std::filesystem::path& dir);

// Creates the missing folders of `dir` with mode 0700 (folders that exist keep their mode).
Status create_private_folders(const std::filesystem::path& dir);

// Takes the rights of group and others off an existing file or folder that has any, keeping at
// most `mode` (0700 for a folder, 0600 for a file); a link is left alone. Returns the system's
// error number, 0 when nothing needed doing or the change was made.
int keep_to_owner(const std::filesystem::path& path, unsigned mode);

// Reads a whole file; the error names the path and the cause.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace veknative::base
