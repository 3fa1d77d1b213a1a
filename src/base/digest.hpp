// SHA-256 digests as the program writes them: 64 lower-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace veknative::base {

// SHA-256 of the bytes, each byte as two lower-case hexadecimal digits, high nibble first.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal of arbitrary bytes (two digits per byte).
std::string hex_lower(std::string_view bytes);

}  // namespace veknative::base
