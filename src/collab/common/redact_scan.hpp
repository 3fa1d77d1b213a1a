// The character tests and scans that the redaction passes share (redact.cpp's text rules and
// redact_files.cpp's file rules).
#pragma once

#include <cstddef>
#include <string_view>

namespace veknative::collab::scan {

inline bool in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }
inline bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool blank(char c) { return c == ' ' || c == '\t'; }
// The first byte at or after `i` that is not a space or a tab.
inline std::size_t blanks_end(std::string_view s, std::size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

}  // namespace veknative::collab::scan
