// Small text helpers of the start-up code.
#pragma once

#include <string>
#include <string_view>

namespace veknative::startup {

// Removes white space (the Unicode White_Space characters) from both ends of UTF-8 text.
std::string trim_unicode(std::string_view text);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);

}  // namespace veknative::startup

namespace veknative::startup {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace veknative::startup
