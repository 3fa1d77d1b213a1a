// The browser-style reader of a URL's host and authority (net/web_url.cpp), on which the relay's
// "is this loopback" decision rests. Whatever the bytes: a host it gives is UTF-8, holds no
// forbidden or control character and no upper-case ASCII letter, and reads again as itself (one
// spelling per computer); an IPv4 result is four decimal numbers of at most 255; an IPv6 result
// is the shortest form the URL library reads back to the same address; a refusal has a text.
// A first byte of 0 reads the rest as a host, else as a URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/url/parse.hpp>

#include "base/utf8.hpp"
#include "net/web_url.hpp"

namespace {

namespace net = veknative::net;

bool dotted_quad(std::string_view h) {
  int parts = 0;
  std::size_t i = 0;
  while (i <= h.size()) {
    std::size_t j = i;
    unsigned v = 0;
    while (j < h.size() && h[j] >= '0' && h[j] <= '9' && j - i < 3) v = v * 10 + static_cast<unsigned>(h[j++] - '0');
    if (j == i || v > 255 || (j - i > 1 && h[i] == '0')) return false;
    ++parts;
    if (j == h.size()) break;
    if (h[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4;
}

void check_host(std::string_view host) {
  if (host.empty()) std::abort();
  if (!veknative::base::utf8_valid(host)) std::abort();
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || (c >= 'A' && c <= 'Z')) std::abort();
    if (std::string_view(" #%/<>?@\\^|").find(c) != std::string_view::npos) std::abort();
  }
  if (host.front() == '[') {
    if (host.back() != ']') std::abort();
    auto a = boost::urls::parse_ipv6_address(host.substr(1, host.size() - 2));
    if (!a) std::abort();
  } else if (host.find_first_of(":[]") != std::string_view::npos) {
    std::abort();
  }
  auto again = net::web_host(host);
  if (!again || *again != host) std::abort();
  // A host whose last part (one final empty part aside) is a number, decimal or hexadecimal, is an
  // IPv4 address: then it is written as one.
  std::string_view named = host;
  if (named.ends_with('.')) named.remove_suffix(1);
  const std::size_t dot = named.rfind('.');
  std::string_view tail = named.substr(dot == std::string_view::npos ? 0 : dot + 1);
  const bool hex = tail.starts_with("0x") && tail.find_first_not_of("0123456789abcdef", 2) == std::string_view::npos;
  const bool number = !tail.empty() && (hex || tail.find_first_not_of("0123456789") == std::string_view::npos);
  if (host.front() != '[' && number && !dotted_quad(host)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 0) {
    auto host = net::web_host(text);
    if (!host) {
      if (host.error().empty()) std::abort();
      return 0;
    }
    check_host(*host);
    return 0;
  }
  auto a = net::web_authority(text);
  if (!a) {
    if (a.error().empty()) std::abort();
    return 0;
  }
  if (net::is_web_scheme(a->scheme)) {
    check_host(a->host);
    if (!a->port) std::abort();
  }
  return 0;
}
