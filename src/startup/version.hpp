// Version texts as the command line accepts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::startup {

struct ParsedVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::optional<std::string> pre;  // never empty when present
};

// Accepts "1.2.3", "v1.2.3", pre-release "-rc.1" and build metadata "+x" (dropped), with white
// space around; none for anything else.
std::optional<ParsedVersion> parse_version(std::string_view text);

}  // namespace veknative::startup
