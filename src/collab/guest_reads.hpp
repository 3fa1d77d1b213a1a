// The helpers of the guests' read-only views of a room: its file root, paths confined to it, git
// run inside it, and the changed paths of a status listing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collab/guest_http.hpp"

namespace veknative::collab {

struct Space;

inline constexpr std::size_t kGuestListingEntries = 500;
inline constexpr std::uintmax_t kGuestPreviewBytes = 524288;
inline constexpr std::size_t kGuestDiffStatChars = 262144;
inline constexpr std::size_t kGuestDiffPaths = 200;

// Trimmed, then every "/" at both ends removed.
std::string normalize_guest_path(std::string_view path);
// The paths of porcelain status lines (the first three bytes dropped), at most `most`.
std::vector<std::string> changed_paths_from_status(std::string_view status, std::size_t most);

// The room's worktree, else the workspace folder when `reuse_rooms`; canonical, a directory.
std::variant<GuestApiError, std::filesystem::path> room_files_root(const Space& space, bool reuse_rooms);
// The canonical path of `requested` inside `root`: no absolute path, no ".." piece, no link out.
std::variant<GuestApiError, std::filesystem::path> confine_guest_path(const std::filesystem::path& root,
                                                                     std::string_view requested);
// git -C DIR ARGS…: standard output as text, or 503 "diff_unavailable".
std::variant<GuestApiError, std::string> run_guest_git(const std::filesystem::path& dir,
                                                       const std::vector<std::string>& args);

}  // namespace veknative::collab
