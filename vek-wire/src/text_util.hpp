// Small UTF-8 helpers of the projections (private to vek-wire).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek::wire::detail {

// Decodes the character at `pos` and advances past it; a malformed byte reads as one character
// (U+FFFD) so that any input is walked to its end.
inline char32_t utf8_next(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  auto cont = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(pos + 1)) {
    char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | byte(pos + 1);
    pos += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(pos + 1) && cont(pos + 2)) {
    char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (byte(pos + 1) << 6) | byte(pos + 2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      pos += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
    char32_t c =
        (static_cast<char32_t>(b0 & 0x07) << 18) | (byte(pos + 1) << 12) | (byte(pos + 2) << 6) | byte(pos + 3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      pos += 4;
      return c;
    }
  }
  ++pos;
  return 0xFFFD;
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline std::size_t utf8_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) utf8_next(s, pos);
  return n;
}

// True when `s` is empty or white space only.
inline bool is_blank(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    if (!is_white_space(utf8_next(s, pos))) return false;
  }
  return true;
}

}  // namespace vek::wire::detail
