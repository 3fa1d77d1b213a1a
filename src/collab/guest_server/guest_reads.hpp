// The helpers of the guests' read-only views of a room: its file root, git run inside it, and the
// changed paths of a status listing (the paths themselves: guest_paths.hpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "collab/guest_server/guest_http.hpp"
#include "collab/guest_server/guest_paths.hpp"

namespace veknative::collab {

struct Space;

inline constexpr std::size_t kGuestListingEntries = 500;
inline constexpr std::uintmax_t kGuestPreviewBytes = 524288;
inline constexpr std::size_t kGuestDiffStatChars = 262144;
inline constexpr std::size_t kGuestDiffPaths = 200;

// The paths of porcelain status lines (the first three bytes dropped), at most `most`.
std::vector<std::string> changed_paths_from_status(std::string_view status, std::size_t most);

struct RedactionRules;
// The rows of a terminal screen as guests read them: redacted as one text, rows that the terminal
// wrapped (filled to `cols`) taken together; as many rows as given.
std::vector<std::string> redact_screen_lines(const RedactionRules& labels, const std::vector<std::string>& rows,
                                             std::size_t cols);

// The room's worktree, else the workspace folder when `reuse_rooms`; canonical, a directory.
std::variant<GuestApiError, std::filesystem::path> room_files_root(const Space& space, bool reuse_rooms);
// git -C DIR ARGS…: standard output as text, or 503 "diff_unavailable".
std::variant<GuestApiError, std::string> run_guest_git(const std::filesystem::path& dir,
                                                       const std::vector<std::string>& args);

}  // namespace veknative::collab
