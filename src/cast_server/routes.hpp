// The cast HTTP API's route table: which route a method and a raw path reach (paths are compared
// byte for byte, never decoded or folded), which credential and body limit each route has, the
// check on a request's head before its body is read, and the one entry every request goes
// through. The route bodies live in routes_*.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "cast_server/state.hpp"
#include "net/http_message.hpp"

namespace veknative::cast_server {

enum class Route {
  Health,
  DeviceLoginStatus,
  OpenDeviceLogin,
  ClaimGrant,  // no token
  ListDevices,
  ApproveDevice,
  ListGrants,
  OpenGrant,
  ActiveGrant,
  RevokeGrant,
  ConsentStatus,
  OpenConsent,
  ListDisplays,
  RegisterDisplay,
  ListSessions,
  CreateSession,
  Render,
  Media,
  GetSession,
  Document,
  PageImage,
  ListStrokes,
  AddStroke,
  DeleteStroke,
  ClearStrokes,
  Targets,
  Adopt,
  Control,
  GetGrant,
  RenewGrant,
  NotFound,
};

std::string_view route_name(Route r);
Route cast_route(std::string_view method, std::string_view path);
bool route_needs_token(Route r);

// Raw body limits. A base64 text of n bytes decodes to at most 3n/4; the envelope gets 64 KiB.
inline constexpr std::string_view kSessionsPrefix = "/api/cast/sessions/";
inline constexpr std::size_t kSmallBody = 64 * 1024;
inline constexpr std::size_t kControlBody = 65'536;
inline constexpr std::size_t kMarkdownBody = 4'194'304;
inline constexpr std::size_t kPageBytes = 12'582'912;
inline constexpr std::size_t kOwnerPages = 50;
inline constexpr std::size_t kGuestPages = 5;
constexpr std::size_t base64_size(std::size_t decoded) { return (decoded + 2) / 3 * 4; }
inline constexpr std::size_t kOwnerPagesBody = kOwnerPages * base64_size(kPageBytes) + kSmallBody;
inline constexpr std::size_t kGuestPagesBody = kGuestPages * base64_size(kPageBytes) + kSmallBody;
inline constexpr std::size_t kMediaBody = base64_size(268'435'456) + kSmallBody;
// The largest body any route takes: the listener's own bound.
inline constexpr std::size_t kLargestBody = kOwnerPagesBody;
// The listeners' body rules: bytes a second a body arrives at least, and the bytes of bodies
// held at once across connections.
inline constexpr std::size_t kMinBodyRate = 64 * 1024;
inline constexpr std::size_t kBodiesInFlight = kLargestBody;

// The target's path and query, split without decoding ("" counts as "/").
struct RawTarget {
  std::string_view path;
  std::string_view query;
};
RawTarget split_raw_target(std::string_view target);

// Runs on the head alone: refuses a request that lacks its route's credential (401/403) or whose
// declared length passes its route's limit (413), so neither reaches a body byte. None: read the
// body, at most `body_limit` bytes.
struct HeadDecision {
  std::optional<net::Response> refuse;
  std::size_t body_limit = kSmallBody;
};
HeadDecision check_cast_head(const net::Request& head, const CastServerState& state);

// Answers one request; `reply` is called once, at once or later from a job of the server.
void route_cast_request(net::Request request, const CastServerState& state, Reply reply);
// The same, waiting for the reply (tests and tools without sockets).
net::Response route_cast_request_now(net::Request request, const CastServerState& state);

// The "message" of a refused upload, as the phone and guest pages read and show it (in Chinese,
// the words they have always been given).
std::string upload_refusal_text(const cast::IngestError& error);

// Route bodies (routes_*.cpp). Each gets the request, its raw path and query, and the caller.
struct RouteCall {
  net::Request& request;  // the request's own: a route may take its body
  std::string_view path;
  std::string_view query;
  const Caller& caller;
  const CastServerState& state;
};
net::Response handle_device_login_status(const RouteCall& c);
net::Response handle_open_device_login(const RouteCall& c);
net::Response handle_claim_grant(const RouteCall& c);
net::Response handle_list_devices(const RouteCall& c);
net::Response handle_approve_device(const RouteCall& c);
net::Response handle_list_grants(const RouteCall& c);
net::Response handle_open_grant(const RouteCall& c);
net::Response handle_active_grant(const RouteCall& c);
net::Response handle_get_grant(const RouteCall& c);
net::Response handle_renew_grant(const RouteCall& c);
net::Response handle_revoke_grant(const RouteCall& c);
net::Response handle_consent_status(const RouteCall& c);
net::Response handle_open_consent(const RouteCall& c);
net::Response handle_list_displays(const RouteCall& c);
net::Response handle_register_display(const RouteCall& c);
net::Response handle_list_sessions(const RouteCall& c);
net::Response handle_get_session(const RouteCall& c);
net::Response handle_document(const RouteCall& c);
net::Response handle_page_image(const RouteCall& c);
net::Response handle_list_strokes(const RouteCall& c);
net::Response handle_add_stroke(const RouteCall& c);
net::Response handle_delete_stroke(const RouteCall& c);
net::Response handle_clear_strokes(const RouteCall& c);
net::Response handle_targets(const RouteCall& c);
net::Response handle_adopt(const RouteCall& c);
net::Response handle_control(const RouteCall& c);
net::Response handle_create_session(const RouteCall& c);
void handle_render(const RouteCall& c, Reply reply);
void handle_media(const RouteCall& c, Reply reply);

// Shared by the upload routes: records a new session for the deck, gives it a LAN link when the
// server has one, and points its displays at it. The source is `peer`, else the guest, else the
// owner.
net::Response record_new_session(const CastServerState& state, std::string id, cast::SessionDeck deck,
                                 std::vector<std::string> targets, std::optional<GuestSeat> guest,
                                 std::optional<cast::SessionPeer> peer = std::nullopt);
cast::SessionDeck session_deck_of(const std::string& id, const cast::Deck& deck);

}  // namespace veknative::cast_server
