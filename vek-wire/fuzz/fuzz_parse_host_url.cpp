// Any bytes as a Host URL: parsing never crashes, and a parsed endpoint is a bare origin.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vek/wire/rpc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = vek::wire::parse_host_url(text);
  if (!r.ok()) {
    (void)r.error().full_text();
    return 0;
  }
  std::string_view base = r->base;
  std::size_t rest;
  if (base.substr(0, 7) == "http://") {
    rest = 7;
  } else if (base.substr(0, 8) == "https://") {
    rest = 8;
  } else {
    __builtin_trap();
  }
  // No path, query, fragment or user info; a host is present.
  if (base.size() == rest || base.find_first_of("/?#@", rest) != std::string_view::npos) {
    __builtin_trap();
  }
  if (vek::wire::launch_token(r->auth) == nullptr) __builtin_trap();
  (void)vek::wire::remote_mux_url(base);
  return 0;
}
