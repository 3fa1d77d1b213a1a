#include "startup/version.hpp"

#include "startup/text.hpp"

namespace veknative::startup {

namespace {

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
  std::string t = trim_unicode(text);
  std::string_view s = t;
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  ParsedVersion v;
  std::string_view core = s;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    std::string_view pre = s.substr(dash + 1);
    if (!pre.empty()) v.pre = std::string(pre);
  }
  std::uint64_t parts[3];
  for (int k = 0; k < 3; ++k) {
    auto dot = core.find('.');
    std::string_view piece = k < 2 ? core.substr(0, dot) : core;
    if (k < 2 && dot == std::string_view::npos) return std::nullopt;
    auto n = parse_u64(piece);
    if (!n) return std::nullopt;
    parts[k] = *n;
    if (k < 2) core = core.substr(dot + 1);
  }
  v.major = parts[0];
  v.minor = parts[1];
  v.patch = parts[2];
  return v;
}

}  // namespace veknative::startup
