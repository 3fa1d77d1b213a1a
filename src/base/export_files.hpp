// Where exported and downloaded files go, how they are written, and how their paths are shown.
// All of it runs on the caller's thread and keeps no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::base {

// The user's Downloads folder: HOME (or, only when HOME is not set at all, USERPROFILE) joined
// with "Downloads"; the system's temporary folder when the variable read is empty or neither is
// set. The folder is neither created nor checked.
std::filesystem::path downloads_dir();

// The first name of "{stem}.{ext}", "{stem}-1.{ext}", "{stem}-2.{ext}"… in `folder` at which no
// file system entry can be inspected. `ext` has no dot and is not empty.
std::filesystem::path unique_file_path(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view ext);

// Writes a finished export: creates the missing folders above `path`, then writes `bytes` through a
// temporary file in the same folder that is renamed over `path`, so a failed write leaves no partial
// file and keeps an older file of that name whole. With `keep_existing` an entry that already sits
// at `path` is never replaced (the write fails instead). The error is "{folder}: {cause}" when the
// folders cannot be made and "{path}: {cause}" when the file cannot be written.
Status write_export_file(std::string_view bytes, const std::filesystem::path& path, bool keep_existing = false);

// The path as status lines show it: "~/" and the rest when it lies inside the home folder (read as
// downloads_dir reads it; whole components are compared), else the path unchanged.
std::string tilde_path(const std::filesystem::path& path);

}  // namespace veknative::base
