// The gateway's work on HTTP heads, without sockets (the Host and Origin checks are net/host_check.hpp):
// the heads it forwards, the upstream's response head and chunk size lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/http_message.hpp"

namespace veknative::lan_gateway {

bool wants_upgrade(const net::HeaderList& headers);
// A WebSocket handshake: GET, Connection naming "upgrade" and Upgrade naming "websocket". The only
// upgrade the gateway turns into a tunnel; other Upgrade headers are dropped.
bool is_websocket_upgrade(std::string_view method, const net::HeaderList& headers);

// The request target with its path normalised ("." and ".." segments resolved, percent-escapes of
// unreserved characters such as "%2e" decoded), query kept; none for a target that is not a path
// with an optional query (an absolute URL, "*", a broken escape).
std::optional<std::string> normalized_target(std::string_view target);

struct ForwardHead {
  std::string method, target;
  const net::HeaderList* headers = nullptr;
  std::string authority;
  std::optional<std::string> origin;  // sent only when the phone sent an Origin
  // The route's token in place of the phone's credential: its Authorization and Cookie go no
  // further.
  std::optional<std::string> bearer;
  bool upgrade = false;
  std::optional<std::string> caller;  // the "X-VEK-Caller" value; the client's own never passes
};
std::string build_forward_request_head(const ForwardHead& f);

// The token of an "Authorization: Bearer …" header (the scheme in any case); none without one.
std::optional<std::string_view> bearer_of(const net::HeaderList& headers);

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

// The size of a chunk size line (CR LF included or not): hexadecimal digits only, then nothing but
// well-formed extensions (";" name ["=" token or quoted string], blanks only around ";" and "=";
// no blank before or after the size, no CR, LF, NUL or other control character), which are passed
// on unread; at most 2^64 - 3 so that the data and its CR LF stay countable.
Result<std::uint64_t> parse_chunk_size(std::string_view line);

// Whether a trailer line (its CR LF included) is a field line: a token, ":", then a value of no
// control character but the tab. A line folded onto the one before (beginning with a blank) is not.
bool valid_trailer_line(std::string_view line);

// Whether more of a chunked body is still to come after `bytes`, its start: false once its last
// chunk and trailer are in, and false for framing that does not read (the copy then says why).
bool chunked_body_incomplete(std::string_view bytes);

}  // namespace veknative::lan_gateway
