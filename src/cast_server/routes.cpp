#include "cast_server/routes.hpp"

#include <charconv>
#include <limits>
#include <future>

#include "net/host_check.hpp"

namespace veknative::cast_server {

namespace {

bool has(std::string_view path, std::string_view part) { return path.find(part) != std::string_view::npos; }

Route post_route(std::string_view p) {
  if (p == "/api/cast/media") return Route::Media;
  if (p == "/api/cast/render") return Route::Render;
  if (p == "/api/cast/grants") return Route::OpenGrant;
  if (p == "/api/cast/consent") return Route::OpenConsent;
  if (p == "/api/cast/sessions") return Route::CreateSession;
  if (p == "/api/devices/approve") return Route::ApproveDevice;
  if (p.ends_with("/targets")) return Route::Targets;
  if (p.ends_with("/adopt")) return Route::Adopt;
  if (has(p, "/annotations") && !has(p, "/annotations/")) return Route::AddStroke;
  if (p == "/api/cast/displays") return Route::RegisterDisplay;
  if (p.size() > 18 && p.starts_with(kSessionsPrefix) && p.ends_with("/control")) return Route::Control;
  if (p.size() > 23 && p.starts_with("/api/cast/grants/") && p.ends_with("/renew")) return Route::RenewGrant;
  return Route::NotFound;
}

Route get_route(std::string_view p) {
  if (p == "/api/devices") return Route::ListDevices;
  if (p == "/api/cast/grants") return Route::ListGrants;
  if (p == "/api/cast/consent") return Route::ConsentStatus;
  if (p == "/api/cast/sessions") return Route::ListSessions;
  if (p == "/api/cast/grants/active") return Route::ActiveGrant;
  if (p.size() > 17 && p.starts_with("/api/cast/grants/")) return Route::GetGrant;
  if (has(p, "/annotations") && !has(p, "/annotations/")) return Route::ListStrokes;
  if (p.size() > 18 && p.starts_with(kSessionsPrefix) && has(p, "/pages/")) return Route::PageImage;
  if (p == "/api/cast/displays") return Route::ListDisplays;
  if (p.size() > 18 && p.starts_with(kSessionsPrefix) && p.ends_with("/document")) return Route::Document;
  if (p.size() > 18 && p.starts_with(kSessionsPrefix)) return Route::GetSession;
  return Route::NotFound;
}

std::optional<std::size_t> declared_length(const net::HeaderList& headers) {
  auto v = net::find_header(headers, "Content-Length");
  if (!v) return std::nullopt;
  std::size_t n = 0;
  auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ptr != v->data() + v->size()) return std::nullopt;
  // A number of digits too long to count is past every limit.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::size_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return n;
}

std::string_view too_large_code(Route r) {
  return r == Route::Render || r == Route::Media || r == Route::CreateSession ? "too_large" : "payload_too_large";
}

// The credential a route asks beyond the bearer check, before its body is read.
std::optional<net::Response> route_credential(Route r, const Caller& c) {
  switch (r) {
    case Route::OpenGrant:
    case Route::OpenConsent:
    case Route::Render:
    case Route::Targets:
    case Route::RevokeGrant:
    case Route::RenewGrant:
    case Route::ApproveDevice:  // the desktop approves; a guest must not mint itself a device
      if (!c.owner) return reply_error(403, "owner_only");
      break;
    case Route::RegisterDisplay:
      if (!c.owner && !c.device) return reply_error(403, "owner_only");
      break;
    case Route::Adopt:
      if (!c.owner_or_ticket()) return reply_error(403, "owner_only");
      break;
    case Route::CreateSession:
    case Route::Media:
      if (!c.owner && !c.grant_guest()) return reply_error(401, "unauthorized");
      break;
    default: break;
  }
  return std::nullopt;
}

std::size_t route_body_limit(Route r, const Caller& c) {
  switch (r) {
    case Route::CreateSession: return c.owner ? kOwnerPagesBody : kGuestPagesBody;
    case Route::Media: return kMediaBody;
    case Route::Render: return kMarkdownBody;
    case Route::Control: return kControlBody;
    default: return kSmallBody;
  }
}

bool route_takes_body(Route r) {
  switch (r) {
    case Route::OpenDeviceLogin:
    case Route::ClaimGrant:
    case Route::ApproveDevice:
    case Route::OpenGrant:
    case Route::OpenConsent:
    case Route::RegisterDisplay:
    case Route::CreateSession:
    case Route::Render:
    case Route::Media:
    case Route::AddStroke:
    case Route::Targets:
    case Route::Control: return true;
    default: return false;
  }
}

// The owner's token is never ambient (no cookie carries it), so a page of another site cannot
// send it: a request that shows it skips the Origin policy, as the relay link's requests do (they
// carry the phone's page's Origin to this computer's own Host).
std::optional<net::Response> host_refusal(const net::Request& head, const CastServerState& state) {
  std::optional<std::string> refused;
  if (auto host = head.header("Host")) {
    // The host name is known to the network only on the LAN listener; the control listener is
    // this computer's alone.
    const bool lan = state.loopback_port && head.local_port != state.loopback_port->load();
    if (!net::host_names_this_computer(*host, head.local_port, head.local_address, {},
                                       lan ? net::ListenerReach::Lan : net::ListenerReach::Loopback))
      refused = "unknown Host\n";
    else if (!shows_owner_token(head.headers, state))
      refused = net::check_origin_policy(head.headers);
  } else if (state.loopback_port || head.header("Origin")) {
    refused = "missing Host header\n";
  }
  if (!refused) return std::nullopt;
  return reply_error(403, refused->starts_with("unknown Host") || refused->starts_with("missing Host") ? "unknown_host"
                                                                                                       : "cross_site");
}

struct Checked {
  Route route = Route::NotFound;
  Caller caller;
  HeadDecision decision;
};

Checked check_head(const net::Request& head, const CastServerState& state) {
  Checked out;
  auto target = split_raw_target(head.target);
  out.route = cast_route(head.method, target.path);
  // On every listener: the Host names this computer (no rebound name) and any Origin matches it
  // (no page of another site). A server on sockets always has a Host; requests built in memory
  // (tests, tools) may come without one.
  if (auto refused = host_refusal(head, state)) {
    out.decision.refuse = std::move(refused);
    return out;
  }
  if (route_needs_token(out.route)) {
    out.caller = identify_caller(head, state);
    if (!out.caller.authorized()) {
      out.decision.refuse = reply_error(401, "unauthorized");
      return out;
    }
    if (auto refused = route_credential(out.route, out.caller)) {
      out.decision.refuse = std::move(refused);
      return out;
    }
  }
  out.decision.body_limit = route_body_limit(out.route, out.caller);
  auto length = declared_length(head.headers);
  if (length && *length > out.decision.body_limit) {
    out.decision.refuse = reply_error(413, too_large_code(out.route));
  } else if (!length && head.header("Transfer-Encoding")) {
    // The listener bounds a body by the largest limit of any cast route; a body of unknown length
    // would get that bound on a small route, so its length must be declared.
    out.decision.refuse = reply_error(411, "length_required");
  } else if (route_takes_body(out.route) && net::media_type_of(head.headers) != "application/json") {
    // A body is JSON: a page of another site can post a form or plain text without asking
    // first, never JSON.
    out.decision.refuse = reply_error(415, "unsupported_media_type");
  }
  return out;
}
}  // namespace

std::string_view route_name(Route r) {
  static constexpr std::string_view kNames[] = {"health",
                                                "device-login-status",
                                                "open-device-login",
                                                "claim-grant",
                                                "list-devices",
                                                "approve-device",
                                                "list-grants",
                                                "open-grant",
                                                "active-grant",
                                                "revoke-grant",
                                                "consent-status",
                                                "open-consent",
                                                "list-displays",
                                                "register-display",
                                                "list-sessions",
                                                "create-session",
                                                "render",
                                                "media",
                                                "get-session",
                                                "document",
                                                "page-image",
                                                "list-strokes",
                                                "add-stroke",
                                                "delete-stroke",
                                                "clear-strokes",
                                                "targets",
                                                "adopt",
                                                "control",
                                                "get-grant",
                                                "renew-grant",
                                                "not-found"};
  return kNames[static_cast<std::size_t>(r)];
}

Route cast_route(std::string_view method, std::string_view p) {
  if (p.empty()) p = "/";
  if (method == "GET" && p == "/api/cast/health") return Route::Health;
  if (method == "GET" && p.size() >= 16 && p.starts_with("/api/devices/qr/")) return Route::DeviceLoginStatus;
  if (method == "POST" && p == "/api/cast/grants/claim") return Route::ClaimGrant;
  if (method == "POST" && p == "/api/devices/qr") return Route::OpenDeviceLogin;
  if (method == "DELETE") {
    if (p.size() > 16 && p.starts_with("/api/cast/grants/")) return Route::RevokeGrant;
    if (has(p, "/annotations/")) return Route::DeleteStroke;
    if (has(p, "/annotations")) return Route::ClearStrokes;
    return Route::NotFound;
  }
  if (method == "POST") return post_route(p);
  if (method == "GET") return get_route(p);
  return Route::NotFound;
}

bool route_needs_token(Route r) {
  return r != Route::Health && r != Route::DeviceLoginStatus && r != Route::OpenDeviceLogin && r != Route::ClaimGrant;
}

RawTarget split_raw_target(std::string_view target) {
  RawTarget t;
  auto q = target.find('?');
  t.path = target.substr(0, q);
  if (q != std::string_view::npos) t.query = target.substr(q + 1);
  if (auto hash = t.query.find('#'); hash != std::string_view::npos) t.query = t.query.substr(0, hash);
  if (t.path.empty()) t.path = "/";
  return t;
}

HeadDecision check_cast_head(const net::Request& head, const CastServerState& state) {
  return check_head(head, state).decision;
}

void route_cast_request(net::Request request, const CastServerState& state, Reply reply) {
  Checked checked = check_head(request, state);
  if (checked.decision.refuse) return reply(std::move(*checked.decision.refuse));
  if (request.body.size() > checked.decision.body_limit) return reply(reply_error(413, too_large_code(checked.route)));
  auto target = split_raw_target(request.target);
  RouteCall c{request, target.path, target.query, checked.caller, state};
  switch (checked.route) {
    case Route::Health: return reply(reply_json(200, {{"ok", true}}));
    case Route::DeviceLoginStatus: return reply(handle_device_login_status(c));
    case Route::OpenDeviceLogin: return reply(handle_open_device_login(c));
    case Route::ClaimGrant: return reply(handle_claim_grant(c));
    case Route::ListDevices: return reply(handle_list_devices(c));
    case Route::ApproveDevice: return reply(handle_approve_device(c));
    case Route::ListGrants: return reply(handle_list_grants(c));
    case Route::OpenGrant: return reply(handle_open_grant(c));
    case Route::ActiveGrant: return reply(handle_active_grant(c));
    case Route::RevokeGrant: return reply(handle_revoke_grant(c));
    case Route::ConsentStatus: return reply(handle_consent_status(c));
    case Route::OpenConsent: return reply(handle_open_consent(c));
    case Route::ListDisplays: return reply(handle_list_displays(c));
    case Route::RegisterDisplay: return reply(handle_register_display(c));
    case Route::ListSessions: return reply(handle_list_sessions(c));
    case Route::CreateSession: return reply(handle_create_session(c));
    case Route::Render: return handle_render(c, std::move(reply));
    case Route::Media: return handle_media(c, std::move(reply));
    case Route::GetSession: return reply(handle_get_session(c));
    case Route::Document: return reply(handle_document(c));
    case Route::PageImage: return reply(handle_page_image(c));
    case Route::ListStrokes: return reply(handle_list_strokes(c));
    case Route::AddStroke: return reply(handle_add_stroke(c));
    case Route::DeleteStroke: return reply(handle_delete_stroke(c));
    case Route::ClearStrokes: return reply(handle_clear_strokes(c));
    case Route::Targets: return reply(handle_targets(c));
    case Route::Adopt: return reply(handle_adopt(c));
    case Route::Control: return reply(handle_control(c));
    case Route::GetGrant: return reply(handle_get_grant(c));
    case Route::RenewGrant: return reply(handle_renew_grant(c));
    case Route::NotFound: break;
  }
  reply(reply_error(404, "not_found"));
}

net::Response route_cast_request_now(net::Request request, const CastServerState& state) {
  auto promise = std::make_shared<std::promise<net::Response>>();
  auto future = promise->get_future();
  route_cast_request(std::move(request), state, [promise](net::Response r) { promise->set_value(std::move(r)); });
  return future.get();
}

}  // namespace veknative::cast_server
