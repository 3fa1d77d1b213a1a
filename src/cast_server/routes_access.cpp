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

net::Response with_retry_after(net::Response r, std::chrono::seconds wait) {
  r.set_header("Retry-After", std::to_string(std::max<long long>(1, wait.count())));
  return r;
}
net::Response locked_out(std::chrono::seconds wait) {
  return with_retry_after(reply_error(429, "too_many_attempts"), wait);
}
net::Response too_many_sign_ins(std::chrono::seconds wait) {
  return with_retry_after(reply_error(429, "too_many_sign_ins"), wait);
}

// A grant as the caller may see it. Its code lets anyone who has it cast to that display, so only
// the owner reads every code, and a paired device those of its own displays (the code it shows);
// everyone else (a ticket, a guest, a device for another's display) sees that the grant exists,
// for how long and for how many, but not its code.
nlohmann::json grant_as_seen_by(const Caller& caller, const cast::GrantInvite& g) {
  nlohmann::json invite = cast::write_grant_invite(g);
  const bool own_display = caller.device && g.display_id.starts_with(caller.device->id + "/");
  if (!caller.owner && !own_display) {
    invite.erase("code");
    invite.erase("qrPayload");
    invite.erase("codeLocked");
  }
  return invite;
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
  auto qr = c.state.device_opens->open(
      lockout_key(c.request, c.state), [&] { return cast::waiting_sign_ins(c.state.devices); },
      [&](const std::optional<std::string>& replaced) {
        return cast::login_device_qr(c.state.devices, body->name, body->platform, replaced);
      });
  if (!qr) return too_many_sign_ins(qr.error().retry_after);
  if (!*qr) {
    // The store's own bound: sign-ins written by others fill it; one ends within its lifetime.
    if (error_has(qr->error(), "too many sign-ins"))
      return too_many_sign_ins(std::chrono::seconds(cast::kLoginLifetimeSecs));
    return reply_internal_error(qr->error());
  }
  return reply_json(200, cast::write_login_qr(**qr));
}

net::Response handle_claim_grant(const RouteCall& c) {
  auto body = cast::read_claim_grant_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  const std::string peer = lockout_key(c.request, c.state);
  if (auto wait = c.state.grant_codes->locked_for(peer)) return locked_out(*wait);
  // A grant whose code locked still seats whoever did not guess while it was open; to those who
  // did, its code is as wrong as any other, so a sweep learns nothing from the lock. While one is
  // locked, every claim's code is looked at only in its turn, whatever it is.
  auto locked = cast::any_live_grant_locked(c.state.grants);
  if (!locked) return reply_internal_error(locked.error());
  if (*locked) {
    if (const std::uint64_t wait_ms = c.state.grant_guessers->locked_turn(peer))
      return locked_out(std::chrono::seconds((wait_ms + 999) / 1000));
  }
  auto claim = cast::claim_grant(
      c.state.grants, body->code, body->name.value_or(std::string(fixed_texts::kVisitor)), std::nullopt,
      [&](const cast::Grant& g) { return c.state.grant_guessers->may_claim_locked(peer, g.opened_at_ms()); });
  if (!claim) {
    const Error& e = claim.error();
    const bool expired = error_has(e, "expired");
    if (expired || error_has(e, "unknown") || error_has(e, "locked")) {
      c.state.grant_codes->failed(peer);
      c.state.grant_guessers->guessed(peer);
      return expired ? reply_error(410, "expired") : reply_error(404, "unknown_code");
    }
    if (error_has(e, "seats")) return reply_error(409, "full");
    return reply_internal_error(e);
  }
  c.state.grant_codes->succeeded(peer);
  c.state.grant_guessers->seated(peer);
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
  if (auto wait = c.state.device_codes->locked_for(peer)) return locked_out(*wait);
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

// The active grants, each as the caller may see it.
net::Response handle_list_grants(const RouteCall& c) {
  auto grants = cast::list_grants(c.state.grants);
  if (!grants) return reply_internal_error(grants.error());
  auto list = nlohmann::json::array();
  for (const auto& g : *grants) list.push_back(grant_as_seen_by(c.caller, g));
  return reply_json(200, {{"grants", list}});
}

net::Response handle_open_grant(const RouteCall& c) {
  auto body = cast::read_open_grant_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  if (body->display_id.empty() || !display_id_shape_ok(body->display_id))
    return reply_bad_request("displayId must look like <device>/<slot>");
  auto grant =
      cast::open_grant(c.state.grants, body->display_id, body->minutes.value_or(15), body->max_guests.value_or(1));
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
  return reply_json(200, {{"grant", *grant ? grant_as_seen_by(c.caller, **grant) : nlohmann::json(nullptr)}});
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

// One grant of the owner's, locked or not: a locked one shows it ("codeLocked") beside its code.
net::Response handle_get_grant(const RouteCall& c) {
  if (!c.caller.owner) return reply_error(404, "not_found");  // as before there was such a route
  auto grant = cast::live_grant(c.state.grants, strip_leading(c.path, "/api/cast/grants/"));
  if (!grant) return reply_internal_error(grant.error());
  if (!*grant) return reply_error(404, "unknown_grant");
  return reply_json(200, {{"grant", cast::write_grant_invite(**grant)}});
}

// A new code for a grant in one step (a locked one above all): the new grant in its place.
net::Response handle_renew_grant(const RouteCall& c) {
  auto id = strip_trailing(strip_leading(c.path, "/api/cast/grants/"), "/renew");
  auto grant = cast::renew_grant(c.state.grants, id);
  if (!grant) {
    if (error_has(grant.error(), "unknown")) return reply_error(404, "unknown_grant");
    return reply_internal_error(grant.error());
  }
  return reply_json(200, {{"grant", cast::write_grant_invite(*grant)}});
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
  if (body->id.find('/') == std::string::npos)
    return reply_bad_request(fmt::format("display id {} must be <deviceId>/<slot>", body->id));
  cast::DisplayKind kind = cast::DisplayKind::PcWindow;
  if (body->kind == "tv" || body->kind == "tv-main")
    kind = cast::DisplayKind::TvMain;
  else if (body->kind == "phone")
    kind = cast::DisplayKind::Phone;
  else if (body->kind == "pad" || body->kind == "tablet")
    kind = cast::DisplayKind::Pad;
  cast::DisplayInfo d;
  d.id = body->id;
  d.device_id = body->id.substr(0, body->id.find('/'));
  d.name = body->name;
  d.kind = kind;
  d.last_seen = cast::now_secs();
  auto stored = cast::register_display(c.state.displays, std::move(d));
  // The request was sound: a registry that could not be written is the store's failure (a full
  // disk answers 507, as a session's change does), never the caller's.
  if (!stored) return reply_internal_error(stored.error());
  return reply_json(200, {{"display", cast::write_display_info(*stored)}});
}

}  // namespace veknative::cast_server
