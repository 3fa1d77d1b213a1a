#include "host/version.hpp"

#include <charconv>
#include <system_error>
#include <vector>

#include "host/text_util.hpp"

namespace veknative::host {
namespace {

std::optional<std::uint64_t> read_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  auto na = read_u64(a);
  auto nb = read_u64(b);
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  // Both non-numeric: bytewise over the common length, then the shorter is less (an empty
  // identifier therefore sorts first).
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca <=> cb;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
  std::string_view s = trim_unicode(text);
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::optional<std::string> pre;
  std::string_view core = s;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    auto rest = s.substr(dash + 1);
    if (!rest.empty()) pre = std::string(rest);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = read_u64(parts[0]);
  auto mi = read_u64(parts[1]);
  auto pa = read_u64(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  return ParsedVersion{*ma, *mi, *pa, std::move(pre)};
}

std::strong_ordering version_precedence(const ParsedVersion& a, const ParsedVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (!a.pre && !b.pre) return std::strong_ordering::equal;
  if (!a.pre) return std::strong_ordering::greater;
  if (!b.pre) return std::strong_ordering::less;
  auto ia = split(*a.pre, '.');
  auto ib = split(*b.pre, '.');
  size_t n = std::min(ia.size(), ib.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(ia[i], ib[i]); c != 0) return c;
  return ia.size() <=> ib.size();
}

std::string version_text(const ParsedVersion& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (v.pre) out += "-" + *v.pre;
  return out;
}

HostCompat host_version_compat(const std::optional<std::string>& text) {
  if (!text) return HostCompat::Unknown;
  auto v = parse_version(*text);
  if (!v) return HostCompat::Unknown;
  if (version_precedence(*v, kVerifiedHostMin) < 0) return HostCompat::TooOld;
  if (version_precedence(*v, kVerifiedHostEnd) < 0) return HostCompat::Supported;
  return HostCompat::TooNew;
}

std::string_view host_compat_text(HostCompat c) {
  switch (c) {
    case HostCompat::Supported: return "supported";
    case HostCompat::TooOld: return "too-old";
    case HostCompat::TooNew: return "too-new";
    case HostCompat::Unknown: break;
  }
  return "unknown";
}

std::string supported_host_range() {
  return ">=" + version_text(kVerifiedHostMin) + " <" + version_text(kVerifiedHostEnd);
}

bool node_version_too_old(std::string_view version) {
  auto v = parse_version(version);
  return v && version_precedence(*v, kNodeMinimum) < 0;
}

}  // namespace veknative::host
