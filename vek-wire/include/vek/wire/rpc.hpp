// The Host RPC envelope, the remote-mux frames, the Host URL and the reconnect delay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vek/wire/error.hpp"
#include "vek/wire/result.hpp"

namespace vek::wire {

// ---- RPC envelope -------------------------------------------------------------------------------

// A request envelope and the rpcId it carries; the caller keeps the id to check the reply.
struct ClientRequest {
  std::string rpc_id;
  nlohmann::json envelope;  // {"method", "payload": {"args"}, "rpcId", "type": "client-request"}
};

// Builds the envelope of one call with a fresh random rpcId (UUID v4, hyphenated, lower case).
// The arguments are carried unchanged under "payload"."args". Never fails.
ClientRequest client_request_envelope(std::string_view method, nlohmann::json args);

// base + "/api/" + method, joined without escaping.
std::string rpc_url(std::string_view base, std::string_view method);

// Reads a decoded reply envelope: the copy of "result"."value" when "result"."ok" is the boolean
// true; otherwise the error "{code}: {message}" from "result"."error" (defaults "gateway/internal"
// and "remote call failed"). A reply whose "rpcId" is not byte-for-byte `rpc_id` fails with
// "rpcId mismatch for {method}".
Result<nlohmann::json, Error> parse_unary_response(const nlohmann::json& reply, std::string_view rpc_id,
                                                   std::string_view method);
// The same, taking the value out of a reply the caller no longer needs.
Result<nlohmann::json, Error> parse_unary_response(nlohmann::json&& reply, std::string_view rpc_id,
                                                   std::string_view method);

// {"endpoint", "payload", "streamId", "type": "open"}; the payload is carried unchanged.
nlohmann::json mux_open_frame(std::string_view stream_id, std::string_view endpoint, nlohmann::json payload);

// {"streamId", "type": "cancel"}.
nlohmann::json mux_cancel_frame(std::string_view stream_id);

// ---- Host endpoint ------------------------------------------------------------------------------

// The Host's launch token, taken from the "token" query pair of its URL.
struct LaunchTokenAuth {
  std::string token;
  friend bool operator==(const LaunchTokenAuth&, const LaunchTokenAuth&) = default;
};

// A user name and password. Never produced by parse_host_url; the Host client does not support it
// (its browser-session exchange refuses any endpoint that is not launch-token authenticated).
struct BasicAuth {
  std::string username;
  std::string password;
  friend bool operator==(const BasicAuth&, const BasicAuth&) = default;
};

// How the client authenticates to the Host: a closed set of kinds.
using HostAuth = std::variant<LaunchTokenAuth, BasicAuth>;

// The launch token of `auth`, or nullptr when it is of another kind.
inline const std::string* launch_token(const HostAuth& auth) {
  const auto* t = std::get_if<LaunchTokenAuth>(&auth);
  return t ? &t->token : nullptr;
}

struct HostEndpoint {
  // The Host's origin: scheme "://" host [":" port], the port only when it is not the scheme's
  // default. No user info, path, query, fragment or trailing slash.
  std::string base;
  HostAuth auth;
  friend bool operator==(const HostEndpoint&, const HostEndpoint&) = default;
};

// Parses the Host's tokened URL. Errors (message of the returned Error):
//   "invalid Host URL {input}"  (the URL parser's error as the cause; token values are masked)
//   "unsupported Host URL scheme {scheme}"
//   "Host URL does not carry a token query parameter"
Result<HostEndpoint, Error> parse_host_url(std::string_view text);

// The remote-mux WebSocket URL of a Host origin: "wss://" for "https://" bases, else "ws://",
// then the rest after the first "://" and "/api/remote.mux".
std::string remote_mux_url(std::string_view base);

// ---- Reconnect delay ----------------------------------------------------------------------------

struct ReconnectPolicy {
  std::uint64_t base_ms = 500;
  std::uint64_t max_ms = 10000;
};

// The delay before reconnect attempt `attempt`, in whole milliseconds: min(base * 2^min(n,5), max)
// scaled by a random factor of 50..100 %. The draw is bytes 8..15 of a random UUID v4.
std::uint64_t reconnect_backoff(const ReconnectPolicy& policy, std::uint32_t attempt);

// The same with the random draw `r` given (the factor is 50 + r % 51).
std::uint64_t reconnect_backoff(const ReconnectPolicy& policy, std::uint32_t attempt, std::uint64_t r);

}  // namespace vek::wire
