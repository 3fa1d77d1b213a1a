// The paths a guest names in the room's read-only file views: trimmed for display, and confined to
// the room's folder with the repository's own files kept out of reach.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "collab/guest_server/guest_http.hpp"

namespace veknative::collab {

// Trimmed, then every "/" at both ends removed.
std::string normalize_guest_path(std::string_view path);

// Whether one piece of a path names a repository's ".git" (its folder, or a worktree's pointer
// file) on some file system: any case, trailing dots and spaces (which Windows drops), an
// alternate data stream (".git:x"), the 8.3 short name "git~1", and the code points HFS+ ignores.
bool is_git_path_piece(std::string_view piece);

// The canonical path of `requested` inside `root`: no absolute path, no ".." piece, no ".git"
// piece (as requested or as resolved), no link out.
std::variant<GuestApiError, std::filesystem::path> confine_guest_path(const std::filesystem::path& root,
                                                                     std::string_view requested);

}  // namespace veknative::collab
