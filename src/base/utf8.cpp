#include "base/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#include "base/lowercase.hpp"
#include "base/text.hpp"

namespace veknative::base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of a well-formed sequence starting at `pos`, or 0 when the bytes there are malformed.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

bool utf8_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII eight bytes at a time.
    for (std::uint64_t word; pos + 8 <= text.size(); pos += 8) {
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
    }
    if (pos >= text.size()) break;
    char32_t c;
    const std::size_t len = valid_sequence_length(text, pos, c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t utf8_next(std::string_view text, std::size_t& pos) {
  char32_t c;
  const std::size_t len = valid_sequence_length(text, pos, c);
  if (len == 0) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return c;
}

void utf8_append(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf8_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8_next(text, pos);
    ++n;
  }
  return n;
}

std::size_t utf8_offset_of_char(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  while (n > 0 && pos < text.size()) {
    utf8_next(text, pos);
    --n;
  }
  return pos;
}

std::string_view utf8_prefix(std::string_view text, std::size_t n) {
  return text.substr(0, utf8_offset_of_char(text, n));
}

std::string_view utf8_suffix(std::string_view text, std::size_t n) {
  const std::size_t total = utf8_count(text);
  if (n >= total) return text;
  return text.substr(utf8_offset_of_char(text, total - n));
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string utf8_lossy(std::string_view bytes) {
  if (utf8_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) utf8_append(out, utf8_next(bytes, pos));
  return out;
}

std::string unicode_lower(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  auto is_letter = [](char32_t c) { return c <= 0x10FFFF && iswalpha_l(static_cast<wint_t>(c), utf8) != 0; };
  char32_t previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8_next(text, pos);
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      std::size_t after = pos;
      const bool ends_word = is_letter(previous) && (after >= text.size() || !is_letter(utf8_next(text, after)));
      utf8_append(out, ends_word ? char32_t{0x3C2} : char32_t{0x3C3});
    } else {
      utf8_append(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)));
    }
    previous = c;
  }
  return out;
}

}  // namespace veknative::base
