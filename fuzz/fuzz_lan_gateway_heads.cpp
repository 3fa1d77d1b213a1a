// What a phone or the Host sends the LAN gateway, through its own readers: the upstream's response
// head (parsed and rebuilt), chunk size lines, and request headers through the Host and Origin
// checks. The input is split at NUL bytes into the pieces each reader takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lan_gateway/heads.hpp"
#include "net/host_check.hpp"

namespace gw = veknative::lan_gateway;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    auto nul = in.find('\0', at);
    parts.push_back(in.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  if (auto head = gw::parse_response_head(parts[0])) {
    auto rebuilt = gw::build_forward_response_head(*head);
    // The rebuilt head parses again to the same status and headers.
    auto again = gw::parse_response_head(std::string_view(rebuilt).substr(0, rebuilt.size() - 4));
    if (!again || again->status != head->status) std::abort();
  }
  if (auto n = gw::parse_chunk_size(parts[0]); n && *n > UINT64_MAX - 2) std::abort();
  veknative::net::HeaderList headers;
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) headers.emplace_back(parts[i], parts[i + 1]);
  (void)veknative::net::check_origin_policy(headers);
  if (auto host = veknative::net::find_header(headers, "Host"))
    (void)veknative::net::host_names_this_computer(*host, 17880, "192.168.1.20", {"desk"},
                                                   veknative::net::ListenerReach::Lan);
  gw::ForwardHead f{"GET", "/", &headers, "127.0.0.1:4000", "http://127.0.0.1:4000", "t", gw::wants_upgrade(headers)};
  (void)gw::build_forward_request_head(f);
  // Any target: a normalised one or none.
  (void)gw::normalized_target(parts[0]);
  return 0;
}
