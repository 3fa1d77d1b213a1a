// The gateway's work on HTTP heads, without sockets: the Host and Origin checks, the heads it
// forwards, the upstream's response head and chunk size lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/http_message.hpp"

namespace veknative::lan_gateway {

// Whether a Host header value names this computer on the gateway's port: an address of this
// connection's local end, a loopback address, "localhost", the host name, or one of `names`.
bool host_names_this_computer(std::string_view host_value, std::uint16_t gateway_port, std::string_view local_address,
                              const std::vector<std::string>& names);

// None when the request may pass; else the 403 body ("cross-site request rejected\n", …).
std::optional<std::string> check_origin_policy(const net::HeaderList& headers);

bool wants_upgrade(const net::HeaderList& headers);

struct ForwardHead {
  std::string method, target;
  const net::HeaderList* headers = nullptr;
  std::string authority;
  std::optional<std::string> origin;  // sent only when the phone sent an Origin
  std::optional<std::string> bearer;  // added when the request has no Authorization
  bool upgrade = false;
};
std::string build_forward_request_head(const ForwardHead& f);

struct ResponseHead {
  std::uint16_t status = 0;
  std::string reason;
  net::HeaderList headers;
  std::string raw;  // as received, with the blank line
};
// Errors: "response headers are not UTF-8", "malformed response status".
Result<ResponseHead> parse_response_head(std::string_view block);
std::string build_forward_response_head(const ResponseHead& head);
bool is_chunked(const net::HeaderList& headers);
std::optional<std::uint64_t> content_length(const net::HeaderList& headers);

// The size of a chunk size line (CR LF included or not): hexadecimal digits only, extensions after
// ";" ignored, at most 2^64 - 3 so that the data and its CR LF stay countable.
Result<std::uint64_t> parse_chunk_size(std::string_view line);

}  // namespace veknative::lan_gateway
