// The relay client's one typed error, the rules that turn control-plane replies and transport
// failures into it, and the classifiers the retry logic asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::net {
struct HttpError;
}

namespace veknative::relay {

// Whether only a new sign-in can mend a failure: none stored that can be used, or the relay kept
// rejecting the one stored.
enum class SignInNeed : std::uint8_t { no, no_session, session_rejected };

struct RelayError {
  enum class Kind : std::uint8_t {
    NotConfigured,
    Unauthorized,
    Forbidden,
    RateLimited,
    Server,
    Client,
    Rejected,
    Network,
    Decode,
    Tunnel,
    Cancelled,
    Io,
  };
  Kind kind = Kind::Network;
  std::string text;          // the payload text; for Server/Client/Rejected the message
  std::uint16_t status = 0;  // Server, Client
  std::string code;          // Rejected
  std::error_code io;        // Io
  SignInNeed sign_in = SignInNeed::no;

  static RelayError not_configured(std::string t) { return {Kind::NotConfigured, std::move(t)}; }
  static RelayError unauthorized(std::string t) { return {Kind::Unauthorized, std::move(t)}; }
  static RelayError forbidden(std::string t) { return {Kind::Forbidden, std::move(t)}; }
  static RelayError rate_limited() { return {Kind::RateLimited, {}}; }
  static RelayError server(std::uint16_t s, std::string m) { return {Kind::Server, std::move(m), s}; }
  static RelayError client(std::uint16_t s, std::string m) { return {Kind::Client, std::move(m), s}; }
  static RelayError rejected(std::string c, std::string m) {
    RelayError e{Kind::Rejected, std::move(m)};
    e.code = std::move(c);
    return e;
  }
  static RelayError network(std::string t) { return {Kind::Network, std::move(t)}; }
  static RelayError decode(std::string t) { return {Kind::Decode, std::move(t)}; }
  static RelayError tunnel(std::string t) { return {Kind::Tunnel, std::move(t)}; }
  static RelayError cancelled() { return {Kind::Cancelled, {}}; }
  static RelayError needing_sign_in(Kind kind, std::string t, SignInNeed why) {
    RelayError e{kind, std::move(t)};
    e.sign_in = why;
    return e;
  }
  static RelayError io_error(std::error_code ec) {
    RelayError e{Kind::Io, {}};
    e.io = ec;
    return e;
  }

  // "relay authentication failed: {}", "relay control plane error ({}): {}", ...
  std::string display() const;
  // The variant name with its payload: `Unauthorized("...")`, `Server { status: 502, message: "..." }`.
  std::string debug() const;
};

// A transport failure of the HTTP client: always Network ("request timed out: {}",
// "connection failed: {}", else the client's own text).
RelayError relay_network_error(const net::HttpError& error);
// A reply whose status is not 2xx (`what` names the request: "login", "register", ...).
RelayError relay_http_error(long status, const nlohmann::json* body, std::string_view body_text, std::string_view what);
// A 2xx JSON object whose `ok` is false.
RelayError relay_reply_error(const nlohmann::json& body, std::string_view what);
// Judges a reply the way every control-plane reply is judged: a 2xx JSON value whose `ok` is not
// false, else the error the status or the body names.
Result<nlohmann::json, RelayError> read_control_plane_reply(long status, std::string_view body, std::string_view label);

bool is_auth_rejection(const RelayError& e);
bool is_forbidden_rejection(const RelayError& e);
// The control plane no longer knows this host id: 404, or a rejection code naming it.
bool is_host_not_found(const RelayError& e);
// Worth another try: rate limiting, network failures, 5xx and 408.
bool is_transient_failure(const RelayError& e);

// At most 400 characters (code points) kept, else the first 400 followed by "…".
std::string cut_error_text(std::string_view text);

}  // namespace veknative::relay
