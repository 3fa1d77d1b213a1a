#include "net/web_url.hpp"

#include <array>
#include <vector>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::net {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t dot = s.find('.', from);
    parts.push_back(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) return parts;
    from = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x" ("0x"
// alone is 0). Values past 2^32 are reported as 2^32: too large for any part either way.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = std::min<std::uint64_t>(value * radix + static_cast<unsigned>(d), std::uint64_t{1} << 32);
  }
  return value;
}

// Whether a host is meant as an IPv4 address: its last part (a final empty part aside) is a number.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

Result<std::string, std::string> ipv4_address(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  auto bad = err(std::string("invalid IPv4 address"));
  if (parts.size() > 4) return bad;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return bad;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return bad;
  const std::size_t head = numbers.size() - 1;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (4 - head)))) return bad;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i < head; ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

// Eight groups in lower-case hexadecimal, the longest run of two or more zero groups (the first
// of equal runs) written "::".
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
  std::array<unsigned, 8> g{};
  for (std::size_t i = 0; i < 8; ++i) g[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", g[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace

bool is_web_scheme(std::string_view s) { return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp"; }

Result<std::string, std::string> web_host(std::string_view written) {
  if (written.starts_with('[')) {
    if (!written.ends_with(']')) return err(std::string("invalid IPv6 address"));
    auto a = boost::urls::parse_ipv6_address(written.substr(1, written.size() - 2));
    if (!a) return err(std::string("invalid IPv6 address"));
    return "[" + ipv6_text(a->to_bytes()) + "]";
  }
  std::string host;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '%' && i + 2 < written.size() && hex_value(written[i + 1]) >= 0 &&
        hex_value(written[i + 2]) >= 0) {
      host.push_back(static_cast<char>(hex_value(written[i + 1]) * 16 + hex_value(written[i + 2])));
      i += 2;
    } else {
      host.push_back(written[i]);
    }
  }
  if (host.empty()) return err(std::string("empty host"));
  // The decoded bytes are read as UTF-8, as a browser reads them: a byte that is not (a lone
  // "%CC") would become U+FFFD, which no domain may hold.
  if (!base::utf8_valid(host)) return err(std::string("invalid UTF-8 in host"));
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  for (char c : host) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || kForbidden.find(c) != std::string_view::npos)
      return err(std::string("forbidden character in host"));
  }
  host = base::ascii_lower(host);
  if (ends_in_a_number(host)) return ipv4_address(host);
  return host;
}

Result<WebAuthority, std::string> web_authority(std::string_view url) {
  auto u = boost::urls::parse_uri(url);
  if (!u) return err(u.error().message());
  WebAuthority a;
  a.scheme = base::ascii_lower(u->scheme());
  std::string_view port(u->port().data(), u->port().size());
  if (!is_web_scheme(a.scheme)) {
    a.host = std::string(u->encoded_host().data(), u->encoded_host().size());
  } else {
    // The authority as written, up to the path, query or fragment: the generic grammar would end
    // the host "1.2.3.4.5" after "1.2.3.4" and take the rest for a path.
    std::string_view rest = url.substr(url.find(':') + 1);
    if (!rest.starts_with("//")) return err(std::string("empty host"));
    rest.remove_prefix(2);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    port = {};
    std::size_t colon = rest.find(':', rest.starts_with('[') ? rest.find(']') : 0);
    if (colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    a.host = VEK_TRY(web_host(host));
  }
  if (!port.empty()) {
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return err(std::string("invalid port"));
    std::uint64_t n = 0;
    for (char c : port) {
      n = n * 10 + static_cast<unsigned>(c - '0');
      if (n > 65535) return err(std::string("port out of range"));
    }
    a.port = static_cast<std::uint16_t>(n);
  } else if (a.scheme == "http" || a.scheme == "ws") {
    a.port = 80;
  } else if (a.scheme == "https" || a.scheme == "wss") {
    a.port = 443;
  } else if (a.scheme == "ftp") {
    a.port = 21;
  }
  return a;
}

}  // namespace veknative::net
