// The scheme, host and port of a URL read as a browser reads a web address: the scheme and a
// domain in lower case, an IPv4 address written in any of its number forms ("127.1", "0x7f.0.0.1",
// "2130706433") as four decimal numbers, an IPv6 address in its shortest form, the scheme's default
// port when none is written. Where the relay and its users name the same computer in different
// spellings, this is the one spelling compared, shown and sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace veknative::net {

// http, https, ws, wss and ftp: the schemes whose URLs must name a computer.
bool is_web_scheme(std::string_view lower_scheme);

// The host of a web-scheme URL as written there (IPv6 in brackets, percent-encoding kept), in the
// form above; an error names what is wrong ("invalid IPv4 address", "forbidden character in host",
// "invalid UTF-8 in host" for percent-encoded bytes that decode to no UTF-8).
// A host holding characters beyond ASCII (an international name) is kept as written, lower-cased.
Result<std::string, std::string> web_host(std::string_view written_host);

struct WebAuthority {
  std::string scheme;                 // lower case
  std::string host;                   // web_host's form for a web scheme, else as written; may be empty
  std::optional<std::uint16_t> port;  // as written, else the scheme's default (80, 443, 21), else none
};

// A URL's authority in that form. An error for a text that is no URL, a web-scheme URL without a
// host or with a host web_host refuses, and a port beyond 65535.
Result<WebAuthority, std::string> web_authority(std::string_view url);

}  // namespace veknative::net
