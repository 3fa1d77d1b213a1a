#include "collab/guest_server/guest_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#if defined(SYS_openat2)
#include <linux/openat2.h>
#endif

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;

namespace {

GuestApiError path_denied() { return guest_api_error(400, "path_denied", "path must stay inside the project"); }
GuestApiError path_not_shared() {
  return guest_api_error(400, "path_denied", "the repository's own files are not shared");
}
GuestApiError path_not_found() { return guest_api_error(404, "not_found", "no such collaboration space"); }

// The code points HFS+ leaves out when it compares names (joiners, direction marks, the BOM).
bool hfs_ignorable(char32_t c) {
  return (c >= 0x200c && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x206a && c <= 0x206f) || c == 0xfeff;
}

bool lies_under(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// Whether a piece of `text` between separators ("/" and "\") names a repository's own files.
bool any_git_piece(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    if (is_git_path_piece(text.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string normalize_guest_path(std::string_view path) {
  std::string_view t = base::trim_unicode(path);
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

bool is_git_path_piece(std::string_view piece) {
  std::string name;
  for (std::size_t pos = 0; pos < piece.size();) {
    const std::size_t from = pos;
    const char32_t c = base::utf8_next(piece, pos);
    if (c == ':') break;  // "name:stream" is the file "name"
    if (!hfs_ignorable(c)) name.append(piece.substr(from, pos - from));
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return base::ascii_iequals(name, ".git") || base::ascii_iequals(name, "git~1");
}

std::variant<GuestApiError, fs::path> confine_guest_path(const fs::path& root, std::string_view requested) {
  const std::string text(base::trim_unicode(requested));
  if (fs::path(text).is_absolute() || text.starts_with('\\')) return path_denied();
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start) == "..") return path_denied();
    start = end + 1;
  }
  if (any_git_piece(text)) return path_not_shared();
  // The system would read a path only up to a zero byte: no file has one in its name.
  if (text.find('\0') != std::string::npos) return path_not_found();
  const fs::path candidate = text.empty() || text == "." ? root : root / text;
  std::error_code ec;
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return path_not_found();
  if (!lies_under(root, real)) return path_denied();
  // A link inside the room that leads into the repository's own files.
  if (any_git_piece(real.lexically_relative(root).generic_string())) return path_not_shared();
  return real;
}

GuestFd& GuestFd::operator=(GuestFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

GuestFd::~GuestFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

GuestFd open_piece_by_piece(int dir, const fs::path& relative, int flags) {
  std::vector<std::string> pieces;
  for (const auto& piece : relative)
    if (!piece.empty() && piece != ".") pieces.push_back(piece.string());
  if (pieces.empty()) return GuestFd(::openat(dir, ".", flags | O_CLOEXEC));
  GuestFd at;
  int from = dir;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    // O_DIRECTORY with O_NOFOLLOW: a link in the way is no folder, and the walk ends there.
    GuestFd next(::openat(from, pieces[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return next;
    at = std::move(next);
    from = at.get();
  }
  GuestFd last(::openat(from, pieces.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  // O_PATH with O_NOFOLLOW opens a link as itself: that is a link in the way as well.
  struct stat st {};
  if (last && (flags & O_PATH) != 0 && ::fstat(last.get(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return GuestFd();
  }
  return last;
}

}  // namespace

GuestFd open_without_links(int dir, const fs::path& relative, int flags, LinkFreeOpen way) {
  for (const auto& piece : relative)
    if (piece == "..") {
      errno = EXDEV;
      return GuestFd();
    }
#if defined(SYS_openat2)
  if (way == LinkFreeOpen::Openat2) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const std::string text = relative.empty() ? std::string(".") : relative.string();
    const long fd = ::syscall(SYS_openat2, dir, text.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return GuestFd(static_cast<int>(fd));
  }
#else
  (void)way;
#endif
  return open_piece_by_piece(dir, relative, flags);
}

std::variant<GuestApiError, GuestFd> open_confined_guest_path(const fs::path& root, const fs::path& confined,
                                                              GuestEntry kind) {
  GuestFd top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top) return path_not_found();
  const fs::path relative = confined.lexically_relative(root);
  if (relative.empty()) return path_not_found();
  // A link where the check found none was swapped in since.
  const auto failed = [] {
    return errno == ELOOP || errno == EXDEV || errno == ENOTDIR ? path_denied() : path_not_found();
  };
  const GuestFd seen = open_without_links(top.get(), relative, O_PATH);
  if (!seen) return failed();
  struct stat st {};
  if (::fstat(seen.get(), &st) != 0) return path_not_found();
  if (kind == GuestEntry::File && !S_ISREG(st.st_mode)) return guest_api_error(400, "not_a_file", "path is not a file");
  if (kind == GuestEntry::Folder && !S_ISDIR(st.st_mode))
    return guest_api_error(400, "not_a_directory", "path is not a directory");
  GuestFd readable = open_without_links(
      top.get(), relative, O_RDONLY | O_NOCTTY | O_NONBLOCK | (kind == GuestEntry::Folder ? O_DIRECTORY : 0));
  if (!readable) return failed();
  struct stat again {};
  // Swapped for another file in between: not what was looked at.
  if (::fstat(readable.get(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)
    return path_not_found();
  return readable;
}

}  // namespace veknative::collab
