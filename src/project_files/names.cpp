#include "project_files/names.hpp"

#include <array>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::project_files {

namespace {

bool only_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = base::unicode_space_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool has_control_character(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = base::utf8_next(s, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// Device names that no file may take on Windows, whatever follows their first dot.
bool reserved_device_name(std::string_view name) {
  std::string_view head = name.substr(0, name.find('.'));
  while (!head.empty()) {
    // Trailing white space goes; leading white space stays.
    std::size_t last = head.size();
    std::size_t start = last - 1;
    while (start > 0 && (static_cast<unsigned char>(head[start]) & 0xC0) == 0x80) --start;
    if (base::unicode_space_at(head, start) != last - start) break;
    head.remove_suffix(last - start);
  }
  std::string upper(head);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto r : kPlain)
    if (upper == r) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::optional<NameProblem> entry_name_problem(std::string_view name) {
  using P = NameProblem;
  if (name == "." || name == "..") return P::Dots;
  if (name.empty()) return P::Empty;
  if (only_white_space(name)) return P::WhiteSpace;
  if (name.size() > kMaxEntryNameBytes) return P::TooLong;
  if (name.find('/') != std::string_view::npos) return P::Slash;
  if (name.find('\\') != std::string_view::npos) return P::Backslash;
  if (name.find('\0') != std::string_view::npos) return P::Nul;
  if (has_control_character(name)) return P::Control;
  if (name.back() == ' ' || name.back() == '.') return P::TrailingSpaceOrDot;
  if (reserved_device_name(name)) return P::Reserved;
  return std::nullopt;
}

}  // namespace veknative::project_files
