// The guest API's reply forms and the small readers every guest endpoint applies to a request: the
// refusal with its trace id, JSON and page replies with their fixed headers, the X-Collab and Origin
// checks, cookies, the client label, the request id, the link query and guest names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "collab/owner/security.hpp"
#include "net/http_message.hpp"

namespace veknative::collab {

inline constexpr std::string_view kSessionCookie = "vekn_collab";
inline constexpr std::string_view kPreSessionCookie = "vekn_collab_pre";
inline constexpr std::size_t kGuestBodyLimit = 4 * 1024 * 1024;
// The body a request without a JSON body may carry, and what the listener reads of one no route
// takes.
inline constexpr std::size_t kGuestSmallBodyLimit = 64 * 1024;
// The most values a guest's request body or socket message holds (a prompt with its images and
// files is a few dozen).
inline constexpr std::size_t kGuestBodyValues = 16384;
// The log target of the guest server's own lines.
inline constexpr std::string_view kGuestServerLog = "VEKNative::collab::server";

// A refused guest request: HTTP status, lower snake-case code, English message and a fresh
// random trace id.
struct GuestApiError {
  int status = 500;
  std::string code, message, trace_id;
};
GuestApiError guest_api_error(int status, std::string code, std::string message);
// The error reply {"code","message","traceId"} the page reads; each is logged at debug level
// ("collab request refused") with its code, status and trace id.
net::Response error_reply(const GuestApiError& error);
// error_reply of a fresh refusal.
net::Response refuse(int status, std::string code, std::string message);

// A random version 4 UUID in its 36-character lower-case form.
std::string random_uuid(const RandomBytes& random = system_random());

// Compact JSON with Content-Type application/json, Connection close and Cache-Control no-store.
net::Response json_reply(int status, const nlohmann::json& value);
// A 200 reply of the bytes; text/html ones also carry the page's security headers.
net::Response html_response(std::string body, std::string_view content_type);
net::Response redirect_response(std::string location);
void add_connection_headers(net::Response& response);

// Pass (none) or the refusal.
std::optional<GuestApiError> check_csrf_header(const net::HeaderList& headers);
std::optional<GuestApiError> check_same_origin(const net::HeaderList& headers);
// The refusal of a body's Content-Type, taken on the head before the body is read.
std::optional<GuestApiError> check_json_content_type(const net::HeaderList& headers);
// The body as JSON (any type), or 400 with the parser's message; 413 for a body of more than
// kGuestBodyValues values, refused before it is parsed.
nlohmann::json parse_json_body(std::string_view body, std::optional<GuestApiError>& error);

std::optional<std::string> cookie_value(const net::HeaderList& headers, std::string_view name);
std::optional<std::string> client_label(const net::HeaderList& headers);
bool is_https_request(const net::HeaderList& headers);
// "requestId" of a body object, trimmed; a fresh UUID when absent or not a string; none (and the
// refusal set) when it is not 1-64 letters, digits, '-' or '_'.
std::optional<std::string> read_request_id(const nlohmann::json& body, std::optional<GuestApiError>& error);
std::string request_id_or_new(const std::optional<std::string>& id);

// The first piece of the query whose raw key is `name`, value decoded ('+' as space, %XX, invalid
// UTF-8 replaced).
std::optional<std::string> query_param(std::string_view query, std::string_view name);
std::string html_escape(std::string_view text);
// Every `from` in the text replaced by `to`, left to right (a replacement is not searched again).
std::string replace_every(std::string text, std::string_view from, std::string_view to);
std::string session_cookie_header(std::string_view name, std::string_view value, std::uint64_t max_age_s, bool secure);
// 1-32 characters after trimming white space, none of them a control character.
bool valid_guest_name(std::string_view name);

// Why an unlock fails, each with the text the guest reads; `TooManyAttempts` carries the
// milliseconds until the next try. `Reopen`: the guest's visit of the invitation link is unknown,
// used up or too old, so only opening the link again helps.
enum class UnlockError { Reopen, WrongSpace, LinkClosed, BadPasscode, TooManyAttempts, BadName, RoomFull };
std::string unlock_error_text(UnlockError kind, std::uint64_t retry_ms = 0);
// Whether every byte is visible ASCII or a tab.
bool visible_ascii(std::string_view value);

}  // namespace veknative::collab
