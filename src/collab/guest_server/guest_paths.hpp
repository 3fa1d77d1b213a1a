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

// An open descriptor, closed with its holder.
class GuestFd {
 public:
  explicit GuestFd(int fd = -1) noexcept : fd_(fd) {}
  GuestFd(GuestFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  GuestFd& operator=(GuestFd&& other) noexcept;
  GuestFd(const GuestFd&) = delete;
  GuestFd& operator=(const GuestFd&) = delete;
  ~GuestFd();
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_;
};

enum class LinkFreeOpen {
  Openat2,   // one openat2 call beneath the folder; the walk below where the kernel has none
  PerPiece,  // a walk, piece by piece, each opened beneath the last without following a link
};

// `relative` (pieces that are neither empty nor "..", or "." for the folder itself) opened beneath
// the open folder `dir` with `flags`, no link followed on the way, the last piece included: a
// piece that is a link fails the open (ELOOP, ENOTDIR or EXDEV). An invalid descriptor and errno
// on failure.
GuestFd open_without_links(int dir, const std::filesystem::path& relative, int flags,
                           LinkFreeOpen way = LinkFreeOpen::Openat2);

enum class GuestEntry { File, Folder };

// What confine_guest_path returned, opened for reading from the root down with no link followed,
// so that a piece swapped for a link after the check is not followed to what it names (refused as
// leaving the project). It is looked at through a descriptor that reads nothing (O_PATH) first:
// only a regular file (File) or a folder (Folder) is opened for reading, so that a FIFO or a
// device is never opened (400 "not_a_file" / "not_a_directory"); the descriptor read from is
// the same file.
std::variant<GuestApiError, GuestFd> open_confined_guest_path(const std::filesystem::path& root,
                                                              const std::filesystem::path& confined, GuestEntry kind);

}  // namespace veknative::collab
