#include "relay/error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strict_json.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"
#include "relay/json_lookup.hpp"

namespace veknative::relay {

namespace {

std::string json_quoted(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

bool code_has_auth_word(const std::string& lower) {
  return base::contains(lower, "auth") || base::contains(lower, "token") || base::contains(lower, "credential") ||
         base::contains(lower, "login");
}

}  // namespace

std::string RelayError::display() const {
  switch (kind) {
    case Kind::NotConfigured: return fmt::format("relay client not configured: {}", text);
    case Kind::Unauthorized: return fmt::format("relay authentication failed: {}", text);
    case Kind::Forbidden: return fmt::format("relay request forbidden: {}", text);
    case Kind::RateLimited: return "relay control plane is rate limiting";
    case Kind::Server: return fmt::format("relay control plane error ({}): {}", status, text);
    case Kind::Client: return fmt::format("relay control plane rejected the request ({}): {}", status, text);
    case Kind::Rejected: return fmt::format("relay control plane error: {}", text);
    case Kind::Network: return fmt::format("relay network error: {}", text);
    case Kind::Decode: return fmt::format("relay response decode error: {}", text);
    case Kind::Tunnel: return fmt::format("relay tunnel error: {}", text);
    case Kind::Cancelled: return "relay client stopped";
    case Kind::Io: return fmt::format("relay I/O error: {}", io.message());
  }
  return text;
}

std::string RelayError::debug() const {
  switch (kind) {
    case Kind::NotConfigured: return fmt::format("NotConfigured({})", json_quoted(text));
    case Kind::Unauthorized: return fmt::format("Unauthorized({})", json_quoted(text));
    case Kind::Forbidden: return fmt::format("Forbidden({})", json_quoted(text));
    case Kind::RateLimited: return "RateLimited";
    case Kind::Server: return fmt::format("Server {{ status: {}, message: {} }}", status, json_quoted(text));
    case Kind::Client: return fmt::format("Client {{ status: {}, message: {} }}", status, json_quoted(text));
    case Kind::Rejected:
      return fmt::format("Rejected {{ code: {}, message: {} }}", json_quoted(code), json_quoted(text));
    case Kind::Network: return fmt::format("Network({})", json_quoted(text));
    case Kind::Decode: return fmt::format("Decode({})", json_quoted(text));
    case Kind::Tunnel: return fmt::format("Tunnel({})", json_quoted(text));
    case Kind::Cancelled: return "Cancelled";
    case Kind::Io: return fmt::format("Io({})", json_quoted(io.message()));
  }
  return text;
}

RelayError relay_network_error(const net::HttpError& error) {
  using K = net::HttpError::Kind;
  if (error.kind == K::TimedOut) return RelayError::network(fmt::format("request timed out: {}", error.text));
  if (error.kind == K::Connect) return RelayError::network(fmt::format("connection failed: {}", error.text));
  if (error.kind == K::Transport && !error.got_status &&
      (base::contains(error.text, "connect") || base::contains(error.text, "resolve") ||
       base::contains(error.text, "Connection refused")))
    return RelayError::network(fmt::format("connection failed: {}", error.text));
  return RelayError::network(error.text);
}

RelayError relay_http_error(long status, const nlohmann::json* body, std::string_view body_text,
                            std::string_view what) {
  std::string code, message;
  if (body != nullptr) {
    code = reply_str(*body, {"code", "error.code", "data.code"}).value_or("");
    message = reply_str(*body, {"message", "error.message", "data.message", "error"}).value_or("");
  }
  if (message.empty()) {
    std::string cut(base::first_code_points(base::trim_unicode(body_text), 160));
    message = cut.empty() ? fmt::format("HTTP {}", status) : fmt::format("HTTP {}: {}", status, cut);
  }
  std::string text =
      code.empty() ? fmt::format("{}: {}", what, message) : fmt::format("{}: {} ({})", what, message, code);
  auto s = static_cast<std::uint16_t>(status < 0 ? 0 : (status > 65535 ? 65535 : status));
  if (status == 401) return RelayError::unauthorized(std::move(text));
  if (status == 403) return RelayError::forbidden(std::move(text));
  if (status == 429) return RelayError::rate_limited();
  if (status >= 500 && status <= 599) return RelayError::server(s, std::move(text));
  return RelayError::client(s, std::move(text));
}

RelayError relay_reply_error(const nlohmann::json& body, std::string_view what) {
  std::string code = reply_str(body, {"code", "error.code", "data.code"}).value_or("error");
  std::string message = reply_str(body, {"message", "error.message", "data.message"}).value_or("");
  std::string text =
      message.empty() ? fmt::format("{}: {}", what, code) : fmt::format("{}: {} ({})", what, message, code);
  std::string lower = base::ascii_lower(code);
  if (code_has_auth_word(lower)) return RelayError::unauthorized(std::move(text));
  if (base::contains(lower, "forbid") || base::contains(lower, "permission"))
    return RelayError::forbidden(std::move(text));
  if (base::contains(lower, "rate")) return RelayError::rate_limited();
  return RelayError::rejected(std::move(code), std::move(text));
}

Result<nlohmann::json, RelayError> read_control_plane_reply(long status, std::string_view body,
                                                            std::string_view label) {
  auto parsed = base::parse_json_strict(body);
  const nlohmann::json* value = parsed ? &*parsed : nullptr;
  if (status >= 200 && status <= 299) {
    if (!value)
      return err(RelayError::decode(fmt::format("{}: expected a JSON response ({} bytes)", label, body.size())));
    if (value->is_object()) {
      auto ok = value->find("ok");
      if (ok != value->end() && ok->is_boolean() && !ok->get<bool>()) return err(relay_reply_error(*value, label));
    }
    return std::move(*parsed);
  }
  return err(relay_http_error(status, value, body, label));
}

bool is_auth_rejection(const RelayError& e) {
  if (e.kind == RelayError::Kind::Unauthorized) return true;
  return e.kind == RelayError::Kind::Rejected && code_has_auth_word(base::ascii_lower(e.code));
}

bool is_forbidden_rejection(const RelayError& e) {
  if (e.kind == RelayError::Kind::Forbidden) return true;
  return e.kind == RelayError::Kind::Rejected && base::contains(base::ascii_lower(e.code), "forbidden");
}

bool is_host_not_found(const RelayError& e) {
  if (e.kind == RelayError::Kind::Client && e.status == 404) return true;
  if (e.kind != RelayError::Kind::Rejected) return false;
  std::string lower = base::ascii_lower(e.code);
  return lower == "unknown_host" || lower == "no_such_host" || lower == "host_not_found";
}

bool is_transient_failure(const RelayError& e) {
  switch (e.kind) {
    case RelayError::Kind::RateLimited:
    case RelayError::Kind::Network: return true;
    case RelayError::Kind::Server: return e.status >= 500;
    case RelayError::Kind::Client: return e.status == 408;
    default: return false;
  }
}

std::string cut_error_text(std::string_view text) {
  if (base::code_point_count(text) <= 400) return std::string(text);
  return fmt::format("{}…", base::first_code_points(text, 400));
}

}  // namespace veknative::relay
