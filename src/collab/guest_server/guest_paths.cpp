#include "collab/guest_server/guest_paths.hpp"

#include <system_error>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;

namespace {

GuestApiError path_denied() { return guest_api_error(400, "path_denied", "path must stay inside the project"); }
GuestApiError path_not_shared() { return guest_api_error(400, "path_denied", "the repository's own files are not shared"); }
GuestApiError path_not_found() { return guest_api_error(404, "not_found", "no such collaboration space"); }

// The code points HFS+ leaves out when it compares names (joiners, direction marks, the BOM).
bool hfs_ignorable(char32_t c) {
  return (c >= 0x200c && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x206a && c <= 0x206f) || c == 0xfeff;
}

bool inside(const fs::path& root, const fs::path& p) {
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
  if (!inside(root, real)) return path_denied();
  // A link inside the room that leads into the repository's own files.
  if (any_git_piece(real.lexically_relative(root).generic_string())) return path_not_shared();
  return real;
}

}  // namespace veknative::collab
