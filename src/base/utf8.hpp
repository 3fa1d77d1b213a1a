// UTF-8 helpers. Text lengths and cuts in the program count Unicode scalar values ("characters"),
// never bytes, and a cut never splits a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veknative::base {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool utf8_valid(std::string_view text);

// Decodes the character that starts at byte `pos` and advances `pos` past it. A malformed byte
// decodes as U+FFFD and advances by one byte, so a walk over any input always terminates.
char32_t utf8_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void utf8_append(std::string& out, char32_t c);

// `bytes` as UTF-8 text: every malformed byte becomes U+FFFD (well-formed input is returned as it is).
std::string utf8_lossy(std::string_view bytes);

// Number of characters of `text` (a malformed byte counts as one character).
std::size_t utf8_count(std::string_view text);

// Byte offset of the start of character number `n` (the byte size when the text has fewer).
std::size_t utf8_offset_of_char(std::string_view text, std::size_t n);

// The first `n` characters of `text`.
std::string_view utf8_prefix(std::string_view text, std::size_t n);

// The last `n` characters of `text`.
std::string_view utf8_suffix(std::string_view text, std::size_t n);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The ellipsis appended by every cutting function: U+2026.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace veknative::base
