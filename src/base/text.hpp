// Small text helpers shared by the launcher, the runtime code and the start-up (header only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "vek/sys/hex.hpp"

namespace veknative::base {

// Length of the UTF-8 sequence at `s[i]` when it encodes a Unicode White_Space character, else 0.
inline size_t unicode_space_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
  if (c == 0xe1 && i + 2 < s.size() && b(i + 1) == 0x9a && b(i + 2) == 0x80) return 3;
  if (c == 0xe2 && i + 2 < s.size()) {
    unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) return 3;
    if (c1 == 0x81 && c2 == 0x9f) return 3;
  }
  if (c == 0xe3 && i + 2 < s.size() && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;
  return 0;
}

// ASCII white space: space, tab, LF, VT, FF and CR.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";
// HTTP's optional white space around a header's value and its parts: space and tab.
inline constexpr std::string_view kHttpSpace = " \t";

// Trims the characters of `chars` (ASCII white space unless told) at the start, at the end, or at
// both ends.
inline std::string_view trim_ascii_start(std::string_view s, std::string_view chars = kAsciiSpace) {
  const size_t first = s.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}
inline std::string_view trim_ascii_end(std::string_view s, std::string_view chars = kAsciiSpace) {
  const size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}
inline std::string_view trim_ascii(std::string_view s, std::string_view chars = kAsciiSpace) {
  return trim_ascii_end(trim_ascii_start(s, chars), chars);
}

// Trims Unicode white space at both ends.
inline std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    size_t n = unicode_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last character.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    size_t n = unicode_space_at(s, start);
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

// Position of the first Unicode white-space character at or after `from`, or npos.
inline size_t find_unicode_space(std::string_view s, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (unicode_space_at(s, i) != 0) return i;
  return std::string_view::npos;
}

// An ASCII letter or digit.
inline bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Equal when compared letter by letter with A-Z folded to a-z (header names, schemes, host names).
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Well-formed UTF-8 (the program's one validator).
inline bool valid_utf8(std::string_view s) { return base::utf8_valid(s); }

// The first `n` characters (code points) of a UTF-8 text.
inline std::string_view first_code_points(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    ++count;
  }
  return s.substr(0, i);
}

// How many characters (code points) a UTF-8 text holds.
inline size_t code_point_count(std::string_view s) {
  size_t count = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++count;
  return count;
}

// Keeps at most the last `limit` bytes of `s`, cut at a character boundary.
inline void keep_tail_bytes(std::string& s, size_t limit) {
  if (s.size() <= limit) return;
  size_t cut = s.size() - limit;
  while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xc0) == 0x80) ++cut;
  s.erase(0, cut);
}

// Replaces the value of every "token=" query parameter by "<redacted>", so that texts built
// from Host output or Host URLs can be logged and shown without the access token.
inline std::string redact_token(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t pos = s.find("token=", i);
    if (pos == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    pos += 6;
    out.append(s.substr(i, pos - i));
    size_t end = pos;
    while (end < s.size() && s[end] != '&' && s[end] != '#' && unicode_space_at(s, end) == 0 && s[end] != '"' &&
           s[end] != '\'')
      ++end;
    if (end > pos) out.append("<redacted>");
    i = end;
  }
  return out;
}

// A text as error messages quote a value: between double quotes, with backslash escapes for quotes,
// backslashes, tab, CR, LF and NUL, and "\u{hex}" for the other control characters (C1 included).
inline std::string quoted_debug(std::string_view text) {
  auto hex = [](std::string& out, unsigned char c) {
    out += "\\u{";
    if (c >= 16) out += vek::sys::kHexDigits[c >> 4];
    out += vek::sys::kHexDigits[c & 15];
    out += '}';
  };
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          hex(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          hex(out, static_cast<unsigned char>(text[i + 1]));  // C1
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace veknative::base
