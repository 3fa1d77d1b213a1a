// Version texts: parsing, ordering and the verdict on a Host version.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::host {

struct ParsedVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::optional<std::string> pre;  // never empty when present

  friend bool operator==(const ParsedVersion&, const ParsedVersion&) = default;
};

// The version this client reports for itself, and the one its outbound user agents carry.
inline constexpr std::string_view kClientVersion = "0.2.54";
inline constexpr std::string_view kAgentVersion = "0.2.51";

inline const ParsedVersion kVerifiedHostMin{0, 2, 0, std::nullopt};
inline const ParsedVersion kVerifiedHostEnd{0, 3, 0, std::nullopt};
// The oldest Node.js that may run a local Host.
inline const ParsedVersion kNodeMinimum{24, 9, 0, std::nullopt};
inline constexpr std::string_view kNodeMinimumText = "24.9.0";

enum class HostCompat : std::uint8_t { Supported = 0, TooOld = 1, TooNew = 2, Unknown = 3 };

std::optional<ParsedVersion> parse_version(std::string_view text);
std::strong_ordering version_precedence(const ParsedVersion& a, const ParsedVersion& b);
std::string version_text(const ParsedVersion& v);
HostCompat host_version_compat(const std::optional<std::string>& text);
std::string_view host_compat_text(HostCompat c);
// ">=0.2.0 <0.3.0"
std::string supported_host_range();

// True when `version` parses and orders below the Node.js minimum.
bool node_version_too_old(std::string_view version);

}  // namespace veknative::host
