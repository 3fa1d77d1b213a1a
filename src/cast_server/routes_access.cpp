// Device sign-in, grants, consent and the display registry.
#include <fmt/format.h>

#include "base/fixed_texts.hpp"
#include "cast/display.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "cast_server/routes.hpp"

namespace veknative::cast_server {

namespace {
bool error_has(const Error& e, std::string_view word) { return e.full_text().find(word) != std::string::npos; }

nlohmann::json device_entry(const cast::PairedDevice& d) {
  return {{"id", d.id}, {"name", d.name}, {"platform", d.platform}, {"approvedAt", d.approved_at}};
}

std::string_view login_state_word(cast::LoginState s) {
  switch (s) {
    case cast::LoginState::Pending: return "pending";
    case cast::LoginState::Approved: return "approved";
    case cast::LoginState::Denied: return "denied";
    case cast::LoginState::Expired: return "expired";
  }
  return "pending";
}

net::Response locked_out() { return reply_error(429, "too_many_attempts"); }

net::Response too_many_sign_ins() {
  auto r = reply_error(429, "too_many_sign_ins");
  r.set_header("Retry-After", "60");
  return r;
}
}  // namespace

net::Response handle_device_login_status(const RouteCall& c) {
  auto code = strip_leading(c.path, "/api/devices/qr/");
  auto poll = cast::poll_device_login(c.state.devices, code);
  if (!poll) return reply_internal_error(poll.error());
  if (!*poll) return reply_error(404, "unknown_code");
  nlohmann::json out{{"state", login_state_word((*poll)->state)}};
  if ((*poll)->state == cast::LoginState::Approved)
    out["device"] = (*poll)->device ? cast::write_paired_device(*(*poll)->device) : nlohmann::json(nullptr);
  return reply_json(200, out);
}

net::Response handle_open_device_login(const RouteCall& c) {
  auto body = cast::read_open_qr_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  if (!c.state.device_opens->take(lockout_key(c.request, c.state))) return too_many_sign_ins();
  auto qr = cast::login_device_qr(c.state.devices, body->name, body->platform);
  if (!qr) {
    if (error_has(qr.error(), "too many sign-ins")) return too_many_sign_ins();
    return reply_internal_error(qr.error());
  }
  return reply_json(200, cast::write_login_qr(*qr));
}

net::Response handle_claim_grant(const RouteCall& c) {
  auto body = cast::read_claim_grant_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  const std::string peer = lockout_key(c.request, c.state);
  if (c.state.grant_codes->locked(peer)) return locked_out();
  auto claim = cast::claim_grant(c.state.grants, body->code, body->name.value_or(std::string(fixed_texts::kVisitor)), std::nullopt);
  if (!claim) {
    const Error& e = claim.error();
    if (error_has(e, "expired")) {
      c.state.grant_codes->failed(peer);
      return reply_error(410, "expired");
    }
    if (error_has(e, "unknown")) {
      c.state.grant_codes->failed(peer);
      return reply_error(404, "unknown_code");
    }
    if (error_has(e, "seats")) return reply_error(409, "full");
    if (error_has(e, "locked")) return reply_error(403, "code_locked");
    return reply_internal_error(e);
  }
  c.state.grant_codes->succeeded(peer);
  return reply_json(200, cast::write_grant_claim(*claim));
}

net::Response handle_list_devices(const RouteCall& c) {
  auto devices = cast::paired_devices(c.state.devices);
  if (!devices) return reply_internal_error(devices.error());
  auto list = nlohmann::json::array();
  for (const auto& d : *devices) list.push_back(device_entry(d));
  return reply_json(200, {{"devices", list}});
}

net::Response handle_approve_device(const RouteCall& c) {
  auto body = cast::read_approve_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  const std::string peer = lockout_key(c.request, c.state);
  if (c.state.device_codes->locked(peer)) return locked_out();
  auto device = cast::approve_device_login(c.state.devices, body->user_code);
  if (!device) {
    const Error& e = device.error();
    if (error_has(e, "expired")) return reply_error(410, "expired");
    if (error_has(e, "unknown")) {
      c.state.device_codes->failed(peer);
      return reply_error(404, "unknown_code");
    }
    return reply_internal_error(e);
  }
  c.state.device_codes->succeeded(peer);
  return reply_json(200, {{"deviceId", device->id}, {"name", device->name}});
}

net::Response handle_list_grants(const RouteCall& c) {
  auto grants = cast::list_grants(c.state.grants);
  if (!grants) return reply_internal_error(grants.error());
  auto list = nlohmann::json::array();
  for (const auto& g : *grants) list.push_back(cast::write_grant_invite(g));
  return reply_json(200, {{"grants", list}});
}

net::Response handle_open_grant(const RouteCall& c) {
  auto body = cast::read_open_grant_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  if (body->display_id.empty() || !display_id_shape_ok(body->display_id))
    return reply_bad_request("displayId must look like <device>/<slot>");
  auto grant = cast::open_grant(c.state.grants, body->display_id, body->minutes.value_or(15), body->max_guests.value_or(1));
  if (!grant) return reply_internal_error(grant.error());
  return reply_json(200, {{"grant", cast::write_grant_invite(*grant)}});
}

net::Response handle_active_grant(const RouteCall& c) {
  auto display = raw_query_value(c.query, "displayId");
  if (!display || display->empty()) return reply_bad_request("displayId is required");
  if (!c.caller.owner && c.caller.device && !display->starts_with(c.caller.device->id + "/"))
    return reply_error(403, "not_your_display");
  auto grant = cast::active_grant_for_display(c.state.grants, *display);
  if (!grant) return reply_internal_error(grant.error());
  return reply_json(200, {{"grant", *grant ? cast::write_grant_invite(**grant) : nlohmann::json(nullptr)}});
}

net::Response handle_revoke_grant(const RouteCall& c) {
  auto id = strip_leading(c.path, "/api/cast/grants/");
  auto grant = cast::revoke_grant(c.state.grants, id);
  if (!grant) {
    if (error_has(grant.error(), "unknown")) return reply_error(404, "unknown_grant");
    return reply_internal_error(grant.error());
  }
  const auto now = cast::now_secs();
  std::uint64_t ended = 0;
  if (auto file = cast::load_sessions(c.state.sessions)) {
    for (const auto& s : file->sessions) {
      if (!cast::session_is_live(s, now) || !s.guest) continue;
      if (std::find(s.targets.begin(), s.targets.end(), grant->display_id) == s.targets.end()) continue;
      auto done = cast::apply_control_request(c.state.sessions, s.id, cast::ControlEnd{}, std::nullopt);
      if (done && done->result == cast::ControlResult::Applied) ++ended;
    }
  }
  return reply_json(200, {{"grant", cast::write_grant_invite(*grant)}, {"endedSessions", ended}});
}

net::Response handle_consent_status(const RouteCall& c) {
  return reply_json(200, {{"acceptUntil", c.state.consent->until.load()},
                          {"pending", c.state.consent->refused.load()},
                          {"acceptWhileLocked", c.state.accept_while_locked}});
}

net::Response handle_open_consent(const RouteCall& c) {
  auto body = cast::read_consent_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  std::uint64_t m = std::clamp<std::uint64_t>(body->minutes.value_or(15), 1, 120);
  cast::open_accept_window(*c.state.consent, m);
  return reply_json(200, {{"acceptUntil", c.state.consent->until.load()}, {"minutes", m}});
}

net::Response handle_list_displays(const RouteCall& c) {
  if (auto pruned = cast::prune_displays(c.state.displays, 86400); !pruned)
    fmt::print(stderr, "[cast] display prune failed: {}\n", pruned.error().message);
  auto registry = cast::load_registry(c.state.displays);
  if (!registry) return reply_internal_error(registry.error());
  const auto now = cast::now_secs();
  std::vector<std::string> live;
  if (auto file = cast::load_sessions(c.state.sessions))
    for (const auto& s : file->sessions)
      if (cast::session_is_live(s, now)) live.push_back(s.id);
  auto list = nlohmann::json::array();
  for (auto d : registry->displays) {
    d.online = d.id == c.state.own_display || now == 0 || (now > d.last_seen ? now - d.last_seen : 0) <= 90;
    d.busy = d.current_session && std::find(live.begin(), live.end(), *d.current_session) != live.end();
    list.push_back(cast::write_display_info(d));
  }
  return reply_json(200, {{"displays", list}});
}

net::Response handle_register_display(const RouteCall& c) {
  auto body = cast::read_register_display_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  cast::DisplayKind kind = cast::DisplayKind::PcWindow;
  if (body->kind == "tv" || body->kind == "tv-main") kind = cast::DisplayKind::TvMain;
  else if (body->kind == "phone") kind = cast::DisplayKind::Phone;
  else if (body->kind == "pad" || body->kind == "tablet") kind = cast::DisplayKind::Pad;
  cast::DisplayInfo d;
  d.id = body->id;
  d.device_id = body->id.substr(0, body->id.find('/'));
  d.name = body->name;
  d.kind = kind;
  d.last_seen = cast::now_secs();
  auto stored = cast::register_display(c.state.displays, std::move(d));
  if (!stored) return reply_bad_request(stored.error().full_text());
  return reply_json(200, {{"display", cast::write_display_info(*stored)}});
}

}  // namespace veknative::cast_server
