// File operations of a project's file tree: create, rename, copy and move entries, always inside
// the project's root folder and never over an existing entry. Each returns the path it produced or
// why not, as a code the window words. All block the calling thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.hpp"
#include "project_files/errors.hpp"

namespace veknative::project_files {

namespace fs = std::filesystem;

using PathResult = Result<fs::path, FileError>;
using Done = Result<void, FileError>;

// The failure `fault` at `path` (and `target`), with the system's message of `ec` when it is set.
FileError file_error(FileFault fault, const fs::path& path = {}, const std::error_code& ec = {},
                     const fs::path& target = {});
FileError bad_name(NameProblem problem, std::string_view name);

PathResult canonical_project_root(const fs::path& root);
// The existing entry `path` names: its canonical parent joined with its own final name, so a
// link stays the link. Never the root itself, never outside it.
PathResult resolve_project_entry(const fs::path& root, const fs::path& path);
// The canonical folder `folder` names, inside the root.
PathResult resolve_project_dir(const fs::path& root, const fs::path& folder);
// Whether `path` (which need not exist) lies inside the folder `base`, links resolved.
bool is_inside_dir(const fs::path& base, const fs::path& path);
// Whether `path` lies inside `folder`, comparing whole components of two canonical paths.
bool contains_path(const fs::path& folder, const fs::path& path);

PathResult create_file_entry(const fs::path& root, const fs::path& folder, std::string_view name);
PathResult create_folder_entry(const fs::path& root, const fs::path& folder, std::string_view name);
PathResult rename_entry(const fs::path& root, const fs::path& path, std::string_view new_name);

// A path in `folder` at which nothing exists: the name itself, else "stem (n).ext" for n = 1, 2, …
fs::path unique_destination(const fs::path& folder, const fs::path& name);
// Copies a file or a whole folder to `destination`, which must not exist; a link anywhere ends
// the copy. What was created before a failure stays.
Done copy_tree(const fs::path& source, const fs::path& destination);
PathResult copy_entry(const fs::path& root, const fs::path& source, const fs::path& folder);
PathResult move_entry(const fs::path& root, const fs::path& source, const fs::path& folder);

// Whether anything, a dangling link included, is at `path` (links are not followed); `ec` tells
// why not.
bool entry_exists(const fs::path& path, std::error_code& ec);
bool entry_exists(const fs::path& path);
// Shared with the trash: a rename failing because the two paths lie on different volumes.
bool crosses_devices(const std::error_code& ec);
// Renames without ever replacing what exists at `to` (where the system can promise it).
void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& ec);
// Removes what `path` names: a folder (not a link) with all it holds, anything else alone.
void remove_entry(const fs::path& path, std::error_code& ec);

}  // namespace veknative::project_files
