// SHA-256 digests as the program writes them (64 lower-case hexadecimal digits), and the one
// comparison of secrets every server uses.
#pragma once

#include <string>
#include <string_view>

namespace veknative::base {

// SHA-256 of the bytes, each byte as two lower-case hexadecimal digits, high nibble first.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal of arbitrary bytes (two digits per byte).
std::string hex_lower(std::string_view bytes);

// Whether two secrets (tokens, digests, derived keys) are equal, in time that does not depend on
// where they differ; texts of different lengths are unequal at once (a length is no secret).
bool secure_equal(std::string_view a, std::string_view b);

}  // namespace veknative::base
