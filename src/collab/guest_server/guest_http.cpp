#include "collab/guest_server/guest_http.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/host_check.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/sys/uuid.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::string random_uuid(const RandomBytes& random) {
  vek::sys::UuidBytes b{};
  random(b.data(), b.size());
  return vek::sys::uuid_hyphenated(vek::sys::as_uuid_v4(b));
}

GuestApiError guest_api_error(int status, std::string code, std::string message) {
  return {status, std::move(code), std::move(message), random_uuid()};
}

void add_connection_headers(net::Response& r) {
  r.headers.emplace_back("Connection", "close");
  r.headers.emplace_back("Cache-Control", "no-store");
}

net::Response json_reply(int status, const json& value) {
  net::Response r;
  r.status = status;
  try {
    r.body = value.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    r.body = "{}";
  }
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  add_connection_headers(r);
  return r;
}

net::Response error_reply(const GuestApiError& e) {
  base::logger(kGuestServerLog)
      ->debug("collab request refused code={} status={} trace_id={}", base::log_escape(e.code), e.status, e.trace_id);
  return json_reply(e.status, json{{"code", e.code}, {"message", e.message}, {"traceId", e.trace_id}});
}

net::Response refuse(int status, std::string code, std::string message) {
  return error_reply(guest_api_error(status, std::move(code), std::move(message)));
}

net::Response html_response(std::string body, std::string_view content_type) {
  net::Response r;
  r.status = 200;
  r.body = std::move(body);
  if (visible_ascii(content_type)) r.headers.emplace_back("Content-Type", std::string(content_type));
  if (content_type.starts_with("text/html")) {
    r.headers.emplace_back("content-security-policy",
                           "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
                           "data: blob:; connect-src 'self'; frame-ancestors 'none'");
    r.headers.emplace_back("referrer-policy", "no-referrer");
    r.headers.emplace_back("x-content-type-options", "nosniff");
    r.headers.emplace_back("x-frame-options", "DENY");
  }
  add_connection_headers(r);
  return r;
}

net::Response redirect_response(std::string location) {
  net::Response r;
  r.status = 302;
  r.headers.emplace_back("Location", std::move(location));
  add_connection_headers(r);
  return r;
}

std::optional<GuestApiError> check_same_origin(const net::HeaderList& headers) {
  // Where a browser sends an Origin it must name this page's own: an opaque one ("null", from a
  // sandboxed frame or a local file), one that is no URL and one of another site are refused.
  if (!net::find_header(headers, "Origin")) return std::nullopt;
  if (!net::check_origin_policy(headers)) return std::nullopt;
  return guest_api_error(403, "origin", "cross-origin request refused");
}

std::optional<GuestApiError> check_csrf_header(const net::HeaderList& headers) {
  auto v = net::find_header(headers, "X-Collab");
  if (!v || !visible_ascii(*v) || *v != "1") return guest_api_error(403, "csrf", "missing X-Collab header");
  return check_same_origin(headers);
}

std::optional<GuestApiError> check_json_content_type(const net::HeaderList& headers) {
  auto v = net::find_header(headers, "Content-Type");
  if (!v || !visible_ascii(*v) || v->size() < 16 || !v->starts_with("application/json"))
    return guest_api_error(415, "content_type", "expected application/json");
  return std::nullopt;
}

json parse_json_body(std::string_view body, std::optional<GuestApiError>& error) {
  // Counted before it is parsed: a body of many small values costs tens of times its bytes.
  if (vek::wire::past_host_json_value_budget(body, kGuestBodyValues)) {
    error = guest_api_error(413, "payload", "request body holds too many values");
    return nullptr;
  }
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    // The reader's text quotes what it read last: the bytes of a body that is not UTF-8 are made
    // readable, so that the refusal can be written out as JSON.
    error = guest_api_error(400, "bad_request", base::utf8_lossy(e.what()));
    return nullptr;
  }
}

std::optional<std::string> cookie_value(const net::HeaderList& headers, std::string_view name) {
  auto v = net::find_header(headers, "Cookie");
  if (!v || !visible_ascii(*v)) return std::nullopt;
  std::string_view rest = *v;
  while (true) {
    auto semi = rest.find(';');
    std::string_view piece = base::trim_ascii(rest.substr(0, semi), base::kHttpSpace);
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (base::trim_ascii(piece.substr(0, eq), base::kHttpSpace) == name)
      return std::string(base::trim_ascii(piece.substr(eq + 1), base::kHttpSpace));
    if (semi == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semi + 1);
  }
}

std::optional<std::string> client_label(const net::HeaderList& headers) {
  auto v = net::find_header(headers, "x-collab-client");
  if (!v || !visible_ascii(*v)) return std::nullopt;
  auto t = base::trim_ascii(*v, base::kHttpSpace);
  if (t.empty()) return std::nullopt;
  return std::string(t.substr(0, 64));
}

bool is_https_request(const net::HeaderList& headers) {
  auto v = net::find_header(headers, "x-forwarded-proto");
  return v && visible_ascii(*v) && base::ascii_iequals(*v, "https");
}

std::optional<std::string> read_request_id(const json& body, std::optional<GuestApiError>& error) {
  const json* id = nullptr;
  if (body.is_object()) {
    auto it = body.find("requestId");
    if (it != body.end()) id = &*it;
  }
  if (!id || !id->is_string()) return random_uuid();
  std::string_view t = base::trim_unicode(id->get_ref<const std::string&>());
  bool ok = !t.empty() && t.size() <= 64;
  for (char c : t)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  if (!ok) {
    error = guest_api_error(400, "bad_request", "requestId must be 1-64 letters, digits, '-' or '_'");
    return std::nullopt;
  }
  return std::string(t);
}

std::string request_id_or_new(const std::optional<std::string>& id) { return id ? *id : random_uuid(); }

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    if (!piece.empty() && key == name) {
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      std::string bytes;
      for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
          bytes.push_back(' ');
        } else if (c == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2])));
          i += 2;
        } else {
          bytes.push_back(c);
        }
      }
      return base::utf8_lossy(bytes);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string session_cookie_header(std::string_view name, std::string_view value, std::uint64_t max_age_s, bool secure) {
  auto out = fmt::format("{}={}; Path=/; HttpOnly; SameSite=Lax; Max-Age={}", name, value, max_age_s);
  if (secure) out += "; Secure";
  return out;
}

std::string unlock_error_text(UnlockError kind, std::uint64_t retry_ms) {
  switch (kind) {
    case UnlockError::Reopen: return "open the invitation link again";
    case UnlockError::WrongSpace: return "ticket belongs to another space";
    case UnlockError::LinkClosed: return "this collaboration link is closed";
    case UnlockError::BadPasscode: return "passcode is incorrect";
    case UnlockError::TooManyAttempts: return fmt::format("too many attempts; retry in {} ms", retry_ms);
    case UnlockError::BadName: return "enter a name of 1-32 characters";
    case UnlockError::RoomFull: return "this collaboration room is full";
  }
  return "open the invitation link again";
}

bool valid_guest_name(std::string_view name) {
  std::string_view t = base::trim_unicode(name);
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    char32_t c = base::utf8_next(t, pos);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return false;
    ++count;
  }
  return count >= 1 && count <= 32;
}

}  // namespace veknative::collab
