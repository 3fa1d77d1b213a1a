// Lower-case hexadecimal: the one table of digits every writer of hex takes its digits from.
#pragma once

#include <string>

namespace vek::sys {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The byte as two lower-case hexadecimal digits, appended to `out`.
inline void append_hex(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 15];
}

}  // namespace vek::sys
