#include "collab/guest_server/guest_routes.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fixed_texts.hpp"
#include "base/scope_exit.hpp"
#include "base/text.hpp"
#include "base/clock.hpp"
#include "base/digest.hpp"
#include "collab/guest_server/guest_actions.hpp"
#include "collab/guest_server/guest_assets.hpp"
#include "collab/guest_server/guest_reads.hpp"
#include "host/version.hpp"
#include "net/address_group.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

net::Response not_found() { return refuse(404, "not_found", "no such collaboration space"); }
net::Response get_only() { return refuse(405, "method", "GET only"); }
net::Response post_only() { return refuse(405, "method", "POST only"); }
net::Response unauthorized() { return refuse(401, "unauthorized", "open the invitation link"); }
// An unlock without a live visit of the invitation link: only opening the link again helps.
net::Response reopen() { return refuse(401, "unauthorized", unlock_error_text(UnlockError::Reopen)); }
// An endpoint asked with a method not its own.
net::Response other_method(const GuestEndpoint& endpoint) {
  return endpoint.method == "GET" ? get_only() : post_only();
}

std::string_view tier_word(bool write) { return write ? "write" : "read"; }

}  // namespace

GuestRoutes::GuestRoutes(RoomAccess& access, GuestSeams seams)
    : access_(access),
      seams_(std::move(seams)),
      receipts_([&access](const std::function<void(CollabStore*)>& body) { access.with_collab_store(body); },
                [this] { return now_ms(); }) {}

std::uint64_t GuestRoutes::now_ms() const { return seams_.now_ms ? seams_.now_ms() : base::unix_ms_now(); }

std::optional<GuestPath> GuestRoutes::split_guest_path(std::string_view path) {
  if (!path.starts_with("/c/")) return std::nullopt;
  std::string_view rest = path.substr(3);
  GuestPath p;
  auto a = rest.find('/');
  p.slug = std::string(rest.substr(0, a));
  if (a == std::string_view::npos) return p;
  rest.remove_prefix(a + 1);
  auto b = rest.find('/');
  p.second = std::string(rest.substr(0, b));
  if (b != std::string_view::npos) p.remainder = std::string(rest.substr(b + 1));
  return p;
}

net::Response GuestRoutes::handle(const net::Request& request) const {
  std::string_view target = request.target;
  auto q = target.find('?');
  std::string_view path = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  return dispatch(request, path, query);
}

net::Response GuestRoutes::dispatch(const net::Request& request, std::string_view path, std::string_view query) const {
  const std::uint64_t now = now_ms();
  if (path == "/c/healthz") return health(request);
  if (path.size() < 3 || !path.starts_with("/c/")) return not_found();
  if (path.size() >= 10 && path.starts_with("/c/assets/")) return serve_asset(path.substr(10));
  auto p = split_guest_path(path);
  if (!p || p->slug.empty()) return not_found();
  if (!p->second) return enter_with_link(request, p->slug, query, now);
  if (p->second->empty()) {
    if (query_param(query, "t")) return enter_with_link(request, p->slug, query, now);
    return serve_page(request, p->slug, now);
  }
  if (*p->second == "ws" && !p->remainder) {
    // Reached only when the request is no upgrade (the listener hands upgrades to the room socket).
    auto verdict = check_upgrade(request, p->slug);
    if (auto* e = std::get_if<GuestApiError>(&verdict)) return error_reply(*e);
    return refuse(400, "bad_request", "missing websocket key");
  }
  if (*p->second == "api" && p->remainder) {
    const GuestEndpoint* endpoint = find_endpoint(*p->remainder);
    if (!endpoint) return not_found();
    if (request.method != endpoint->method) return other_method(*endpoint);
    if (auto refused = check_endpoint_head(*endpoint, request, p->slug)) return *refused;
    if (request.body.size() > endpoint->body_limit) return refuse(413, "payload", "request body is too large");
    return run_endpoint(*endpoint, request, p->slug, query);
  }
  return not_found();
}

std::span<const GuestEndpoint> GuestRoutes::endpoints() {
  using Gate = GuestEndpoint::Gate;
  static constexpr GuestEndpoint table[] = {
      {"unlock", "POST", Gate::JsonFromVisit, kGuestBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.unlock(c.request, c.slug, c.now); }},
      {"bootstrap", "GET", Gate::Read, 0,
       [](const GuestRoutes& r, const GuestCall& c) { return r.bootstrap(c.request, c.slug, c.now); }},
      {"prompt", "POST", Gate::JsonFromGuest, kGuestBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.prompt(c.request, c.slug, c.now); }},
      {"confirm", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.confirm(c.request, c.slug, c.now); }},
      {"discard", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.discard(c.request, c.slug, c.now); }},
      {"leave", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.leave(c.request, c.slug); }},
      {"cancel", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.cancel(c.request, c.slug, c.now); }},
      {"action", "POST", Gate::JsonFromGuest, kGuestBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.action(c.request, c.slug, c.now); }},
      {"files", "GET", Gate::Read, 0,
       [](const GuestRoutes& r, const GuestCall& c) { return r.files(c.request, c.slug, c.now, c.query); }},
      {"file", "GET", Gate::Read, 0,
       [](const GuestRoutes& r, const GuestCall& c) { return r.file(c.request, c.slug, c.now, c.query); }},
      {"diff", "GET", Gate::Read, 0,
       [](const GuestRoutes& r, const GuestCall& c) { return r.diff(c.request, c.slug, c.now); }},
      {"terminal", "GET", Gate::Read, 0,
       [](const GuestRoutes& r, const GuestCall& c) { return r.terminal(c.request, c.slug, c.now); }},
      {"terminal/open", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.terminal_switch(c.request, c.slug, c.now, true); }},
      {"terminal/close", "POST", Gate::Post, kGuestSmallBodyLimit,
       [](const GuestRoutes& r, const GuestCall& c) { return r.terminal_switch(c.request, c.slug, c.now, false); }},
  };
  return table;
}

const GuestEndpoint* GuestRoutes::find_endpoint(std::string_view name) {
  for (const auto& e : endpoints())
    if (e.name == name) return &e;
  return nullptr;
}

net::Response GuestRoutes::run_endpoint(const GuestEndpoint& endpoint, const net::Request& request,
                                        const std::string& slug, std::string_view query) const {
  return endpoint.run(*this, GuestCall{request, slug, query, now_ms()});
}

net::Response GuestRoutes::answer(const GuestEndpoint& endpoint, const net::Request& request) const {
  // A GET route answers HEAD too; the API does not.
  if (request.method != endpoint.method) return other_method(endpoint);
  const std::string slug(request.param("slug").value_or(""));
  if (slug.empty()) return not_found();
  const auto q = request.target.find('?');
  const std::string_view query =
      q == std::string::npos ? std::string_view{} : std::string_view(request.target).substr(q + 1);
  return run_endpoint(endpoint, request, slug, query);
}

net::Response GuestRoutes::health(const net::Request& request) const {
  if (request.method != "GET") return get_only();
  return json_reply(200, json{{"ok", true}, {"version", host::kClientVersion}});
}

net::Response GuestRoutes::serve_asset(std::string_view name) const {
  for (const auto& f : guest_static_files()) {
    if (f.path != name) continue;
    if (name == "style.css") return html_response(std::string(f.bytes()), "text/css; charset=utf-8");
    if (name == "app.js" || name == "passcode.js")
      return html_response(std::string(f.bytes()), "text/javascript; charset=utf-8");
  }
  return not_found();
}

std::optional<Space> GuestRoutes::space_for_slug(std::string_view slug) const { return access_.space_for_slug(slug); }

std::optional<GuestSession> GuestRoutes::session_of(const net::HeaderList& headers, std::string_view slug,
                                                    std::uint64_t now) const {
  auto cookie = cookie_value(headers, kSessionCookie);
  if (!cookie) return std::nullopt;
  std::optional<GuestSession> found;
  std::optional<std::string> left;
  access_.with_sessions([&](GuestSessionStore& store) { found = store.authenticate_guest(*cookie, now, &left); });
  // An expired login whose socket is still open went from the guest list: the window hears of it
  // now, after the store's lock is released.
  if (left) access_.guests_changed(*left);
  if (!found || found->space_id != slug) return std::nullopt;
  return found;
}

namespace {

// One visit as the lockout and the listener count it: the pre-session the invite link gave.
std::string visit_of(std::string_view pre_token) { return "visit:" + base::sha256_hex(pre_token).substr(0, 32); }

}  // namespace

std::optional<std::string> GuestRoutes::slot_caller(const net::Request& head) const {
  if (!net::is_loopback(head.peer_address)) return std::nullopt;
  auto p = split_guest_path(std::string_view(head.target).substr(0, head.target.find('?')));
  if (!p || p->slug.empty()) return std::nullopt;
  const std::uint64_t now = now_ms();
  if (auto session = session_of(head.headers, p->slug, now))
    return "guest:" + base::sha256_hex(session->token).substr(0, 32);
  auto pre_token = cookie_value(head.headers, kPreSessionCookie);
  if (!pre_token) return std::nullopt;
  std::optional<PreSession> pre;
  access_.with_sessions([&](GuestSessionStore& store) { pre = store.find_pre_session(*pre_token, now); });
  if (!pre || pre->space_id != p->slug) return std::nullopt;
  return visit_of(*pre_token);
}

net::Response GuestRoutes::serve_page(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  if (request.method != "GET") return get_only();
  auto space = space_for_slug(slug);
  if (!space) return not_found();
  auto fill = [&](std::string page) {
    page = replace_every(std::move(page), "__SLUG__", html_escape(slug));
    page = replace_every(std::move(page), "__TITLE__", html_escape(space->title));
    page = replace_every(std::move(page), "__TIER__", tier_word(space->write));
    page = replace_every(std::move(page), "__TIER_LABEL__",
                         std::string(space->write ? fixed_texts::kReadWrite : fixed_texts::kReadOnly));
    return html_response(std::move(page), "text/html; charset=utf-8");
  };
  if (session_of(request.headers, slug, now)) {
    return fill(replace_every(std::string(guest_template("room.html")), "__CLIENT_VERSION__", host::kAgentVersion));
  }
  if (auto pre_token = cookie_value(request.headers, kPreSessionCookie)) {
    std::optional<PreSession> pre;
    access_.with_sessions([&](GuestSessionStore& store) { pre = store.find_pre_session(*pre_token, now); });
    if (pre && pre->space_id == slug) return fill(std::string(guest_template("passcode.html")));
  }
  return html_response(fmt::format(fixed_texts::kLinkExpiredPage, html_escape(slug)), "text/html; charset=utf-8");
}

net::Response GuestRoutes::enter_with_link(const net::Request& request, const std::string& slug, std::string_view query,
                                           std::uint64_t now) const {
  if (request.method != "GET") return get_only();
  auto token = query_param(query, "t");
  if (!token) return refuse(400, "link_token", "missing link token");
  const bool secure = is_https_request(request.headers);
  if (session_of(request.headers, slug, now)) return redirect_response("./");
  auto live = access_.find_live_link_by_token(*token, now);
  if (!live) {
    // A browser that opens the link gets the page that says so; a client of the API its refusal.
    const auto dest = net::find_header(request.headers, "Sec-Fetch-Dest");
    const auto accept = net::find_header(request.headers, "Accept");
    if ((dest && base::ascii_lower(base::trim_unicode(*dest)) == "document") ||
        (!dest && accept && base::ascii_lower(*accept).find("text/html") != std::string::npos)) {
      auto page =
          html_response(fmt::format(fixed_texts::kLinkExpiredPage, html_escape(slug)), "text/html; charset=utf-8");
      page.status = 403;
      return page;
    }
    return refuse(403, "link_closed", "this collaboration link is closed");
  }
  if (live->space.id != slug) return not_found();
  std::string pre;
  access_.with_sessions([&](GuestSessionStore& store) { pre = store.new_pre_session_token(slug, *token, now); });
  auto r = redirect_response("./");
  r.headers.emplace_back("Set-Cookie", session_cookie_header(kPreSessionCookie, pre, kPreSessionMs / 1000, secure));
  return r;
}

std::optional<net::Response> GuestRoutes::check_head(const net::Request& head) const {
  auto q = head.target.find('?');
  auto p = split_guest_path(std::string_view(head.target).substr(0, q));
  if (!p || !p->second || *p->second != "api" || !p->remainder) return std::nullopt;
  const GuestEndpoint* endpoint = find_endpoint(*p->remainder);
  if (!endpoint || head.method != endpoint->method) return std::nullopt;
  return check_endpoint_head(*endpoint, head, p->slug);
}

std::optional<net::Response> GuestRoutes::check_endpoint_head(const GuestEndpoint& endpoint, const net::Request& head,
                                                              std::string_view slug) const {
  using Gate = GuestEndpoint::Gate;
  if (endpoint.gate == Gate::Read) return std::nullopt;
  if (auto e = check_csrf_header(head.headers)) return error_reply(*e);
  if (endpoint.gate == Gate::Post) return std::nullopt;
  if (endpoint.gate == Gate::JsonFromVisit) {
    // Only a visit of a live link of this room has its body read.
    auto pre_token = cookie_value(head.headers, kPreSessionCookie);
    if (!pre_token) return reopen();
    std::optional<PreSession> pre;
    access_.with_sessions([&](GuestSessionStore& store) { pre = store.find_pre_session(*pre_token, now_ms()); });
    if (!pre) return reopen();
    if (pre->space_id != slug) return refuse(403, "wrong_space", unlock_error_text(UnlockError::WrongSpace));
  } else if (!session_of(head.headers, slug, now_ms())) {
    return unauthorized();
  }
  if (auto e = check_json_content_type(head.headers)) return error_reply(*e);
  return std::nullopt;
}

net::Response GuestRoutes::unlock(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto label = client_label(request.headers);
  const bool secure = is_https_request(request.headers);
  auto pre_token = cookie_value(request.headers, kPreSessionCookie);
  if (!pre_token) return reopen();
  // The visit is checked before the body is parsed (again below, with the guesses, in one hold).
  {
    std::optional<PreSession> visit;
    access_.with_sessions([&](GuestSessionStore& store) { visit = store.find_pre_session(*pre_token, now); });
    if (!visit) return reopen();
    if (visit->space_id != slug) return refuse(403, "wrong_space", unlock_error_text(UnlockError::WrongSpace));
  }
  std::optional<GuestApiError> bad;
  json body = parse_json_body(request.body, bad);
  if (bad) return error_reply(*bad);
  const std::string passcode = vek::wire::json_optional_string(body, "passcode").value_or(std::string());
  const std::string name = vek::wire::json_optional_string(body, "name").value_or(std::string());
  if (!valid_guest_name(name)) return refuse(400, "name", unlock_error_text(UnlockError::BadName));
  const std::string& client = request.peer_address;
  // Guests over the relay all come from this computer's address (the link's), and the relay names
  // none of them: there wrong passcodes count per visit too (the pre-session the invite link
  // gave), so that a stranger's failures never lock out a guest who opened the link. Elsewhere
  // they count per address.
  const std::string guesser = net::is_loopback(client) ? client + " " + visit_of(*pre_token) : client;
  const std::string key = slug + "|" + guesser;
  const CollabConfig config = access_.collab_config_snapshot();
  const std::uint32_t attempts = std::max<std::uint32_t>(config.security.lockout_attempts, 1);

  // A passcode of a length no room's passcode has is a code misread or cut short, not a guess: it
  // is refused without counting toward the lockout (nor costing the slow check).
  const std::size_t typed_length = normalize_passcode(passcode).size();
  const bool possible = typed_length >= kShortestPasscode && typed_length <= kLongestPasscode;

  // The pre-session, the lockout and a place among the guesses in flight, in one hold of the store.
  // Beside each visit's or address's own count, the room and its link bound the guesses of all of
  // them together (a visit costs one GET of the link): past their budget one check at a time,
  // the guessers that guessed wrong least first.
  const std::uint32_t shared_budget = 4 * attempts;
  const std::uint64_t shared_window_ms = 10 * std::max<std::uint64_t>(config.security.lockout_seconds, 1) * 1000;
  std::optional<PreSession> pre;
  std::uint64_t remaining = 0;
  bool guess_taken = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    pre = store.find_pre_session(*pre_token, now);
    if (!pre || pre->space_id != slug) return;
    remaining = store.unlock_lock_remaining(slug, guesser, now);
    if (remaining > 0 || !possible) return;
    remaining = store.shared_guess_wait(slug, pre->link_token, guesser, now, shared_budget, shared_window_ms);
    if (remaining > 0) return;
    std::lock_guard lock(guesses_mutex_);
    auto& flying = guesses_in_flight_[key];
    if (store.unlock_failures(slug, guesser, now) + flying < attempts) {
      ++flying;
      guess_taken = true;
    } else if (flying == 0) {
      guesses_in_flight_.erase(key);
    }
  });
  if (!pre) return reopen();
  if (pre->space_id != slug) return refuse(403, "wrong_space", unlock_error_text(UnlockError::WrongSpace));
  if (remaining > 0) return refuse(403, "passcode_invalid", unlock_error_text(UnlockError::TooManyAttempts, remaining));
  if (!possible) return refuse(403, "passcode_invalid", unlock_error_text(UnlockError::BadPasscode));
  if (!guess_taken) {
    // Every guess this address has left is being checked right now; one of them may lock it.
    return refuse(403, "passcode_invalid", unlock_error_text(UnlockError::TooManyAttempts, 1000));
  }
  // The guess slot taken above is given back on every road out of the check, however it ends.
  const base::ScopeExit release_guess([&] {
    std::lock_guard lock(guesses_mutex_);
    if (auto it = guesses_in_flight_.find(key); it != guesses_in_flight_.end() && --it->second == 0)
      guesses_in_flight_.erase(it);
  });

  // The link and a copy of the verifier; the slow check runs with no lock held.
  auto live = access_.find_live_link_by_token(pre->link_token, now);
  std::optional<Space> space;
  SpaceLink link;
  if (live && live->link < live->space.links.size()) {
    link = live->space.links[live->link];
    space = std::move(live->space);
  }
  if (!space) {
    return refuse(403, "link_closed", unlock_error_text(UnlockError::LinkClosed));
  }
  if (space->id != slug) {
    return not_found();
  }
  const bool ok = verify_passcode(space->verifier, passcode);

  if (!ok) {
    LockoutOutcome outcome;
    access_.with_sessions([&](GuestSessionStore& store) {
      outcome = store.register_unlock_failure(slug, guesser, now, attempts, config.security.lockout_seconds);
      store.spend_shared_guess(slug, pre->link_token, guesser, now);
    });
    access_.record_audit(audit_event_new(AuditKind::PasscodeFailed).with_space(slug).with_client(client));
    return refuse(403, "passcode_invalid",
                  outcome.locked ? unlock_error_text(UnlockError::TooManyAttempts, outcome.value)
                                 : unlock_error_text(UnlockError::BadPasscode));
  }

  // The capacity check and the session's creation are one step, so two guests cannot both take
  // the last place.
  const bool write = link.editor && space->write;
  std::string token;
  bool full = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    store.clear_unlock_failures(slug, guesser);
    store.shared_guess_right(slug, guesser);
    if (store.count_link_sessions(pre->link_token) >= link.max_guests ||
        store.count_space_sessions(slug) >= space->max_guests) {
      full = true;
      return;
    }
    store.remove_pre_session(*pre_token);
    token = store.create_guest_session(slug, pre->link_token, name, write, link.editor, link.expires_ms, client, now);
  });
  if (full) return refuse(409, "capacity_full", unlock_error_text(UnlockError::RoomFull));
  const std::string trimmed(base::trim_unicode(name));
  auto event = audit_event_new(AuditKind::GuestJoin).with_space(slug).with_guest(trimmed).with_client(client);
  if (label) event = std::move(event).with_client_kind(*label);
  access_.record_audit(std::move(event));
  auto r = json_reply(
      200, json{{"ok", true},
                {"space", {{"id", slug}, {"title", space->title}}},
                {"me", {{"name", trimmed}, {"tier", tier_word(write)}, {"role", link.editor ? "editor" : "viewer"}}}});
  const std::uint64_t max_age = link.expires_ms > now ? (link.expires_ms - now) / 1000 : 0;
  r.headers.emplace_back("Set-Cookie", session_cookie_header(kSessionCookie, token, max_age, secure));
  return r;
}

net::Response GuestRoutes::bootstrap(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto session = session_of(request.headers, slug, now);
  if (!session) return unauthorized();
  auto space = space_for_slug(slug);
  if (!space) return not_found();
  if (!session_link(*space, *session, now)) return refuse(403, "link_closed", "this collaboration link is closed");
  const CollabConfig config = access_.collab_config_snapshot();
  const bool may_write = space->write && session->editor;
  const bool files = std::holds_alternative<std::filesystem::path>(room_files_root(*space, config.files.reuse_rooms));
  auto optional_text = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  // Generic JSON objects: their members come out in ascending byte order.
  return json_reply(
      200,
      json{{"ok", true},
           {"space",
            {{"id", space->id},
             {"title", space->title},
             {"tier", tier_word(space->write)},
             {"room", optional_text(space->room_session_id)},
             {"branch",
              {{"isolation", space->branch.isolation},
               {"branch", optional_text(space->branch.branch)},
               {"mergeState", optional_text(space->branch.merge_state)}}},
             {"capabilities", {{"files", files}, {"diff", files}, {"terminal", files && config.terminal.enabled}}}}},
           {"me",
            {{"name", std::string(base::trim_unicode(session->name))},
             {"tier", tier_word(may_write)},
             {"role", session->editor ? "editor" : "viewer"}}},
           {"actions", quick_action_entries(available_quick_actions(*space, may_write))},
           {"policy",
            {{"allowStop", space->allow_stop},
             {"images", space->images},
             {"maxImages", config.images.max_per_message},
             {"maxImageBytes", config.images.max_bytes}}},
           {"room", {{"connected", false}, {"reason", "peer_pending"}}}});
}

net::Response GuestRoutes::leave(const net::Request& request, const std::string& slug) const {
  auto label = client_label(request.headers);
  const bool secure = is_https_request(request.headers);
  if (auto cookie = cookie_value(request.headers, kSessionCookie)) {
    std::optional<std::string> name;
    std::string space_id;
    bool was_connected = false;
    access_.with_sessions([&](GuestSessionStore& store) {
      if (auto* s = store.session(*cookie)) {
        name = s->name;
        space_id = s->space_id;
        was_connected = s->connections > 0;
        store.remove_session(*cookie);
      }
    });
    if (was_connected) access_.guests_changed(space_id);
    if (name) {
      auto event = audit_event_new(AuditKind::GuestLeave).with_space(slug).with_guest(*name);
      if (label) event = std::move(event).with_client_kind(*label);
      access_.record_audit(std::move(event));
    }
  }
  auto r = json_reply(200, json{{"ok", true}});
  r.headers.emplace_back("Set-Cookie", session_cookie_header(kSessionCookie, "", 0, secure));
  return r;
}

net::Response GuestRoutes::cancel(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto label = client_label(request.headers);
  auto session = session_of(request.headers, slug, now);
  if (!session) return unauthorized();
  auto space = space_for_slug(slug);
  if (!space) return not_found();
  if (!access_.room_ready(slug)) return refuse(503, "room_not_ready", "the collaboration room is still starting");
  if (!session->editor) return refuse(403, "role_denied", "only an editor may stop the running turn");
  if (!space->allow_stop) return refuse(403, "stop_disabled", "the owner did not allow guests to stop the turn");
  if (!session_link(*space, *session, now)) return refuse(403, "link_closed", "this collaboration link is closed");
  access_.cancel_room_turn(slug);
  auto event = audit_event_new(AuditKind::Cancel).with_space(space->id).with_guest(session->name);
  if (label) event = std::move(event).with_client_kind(*label);
  access_.record_audit(std::move(event));
  return json_reply(202, json{{"ok", true}});
}

std::variant<GuestApiError, GuestSession> GuestRoutes::check_upgrade(const net::Request& request,
                                                                     std::string_view slug) const {
  if (request.method != "GET") return guest_api_error(405, "method", "GET only");
  if (auto e = check_same_origin(request.headers)) return *e;
  auto session = session_of(request.headers, slug, now_ms());
  if (!session) return guest_api_error(401, "unauthorized", "open the invitation link");
  auto key = request.header("Sec-WebSocket-Key");
  if (!key || !visible_ascii(*key)) return guest_api_error(400, "bad_request", "missing websocket key");
  auto version = request.header("Sec-WebSocket-Version");
  if (!version || *version != "13") return guest_api_error(400, "bad_request", "unsupported websocket version");
  if (!access_.room_ready(slug))
    return guest_api_error(503, "room_not_ready", "the collaboration room is still starting");
  return *session;
}

void GuestRoutes::socket_opened(const GuestSession& session) const {
  bool came = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    if (auto* s = store.session(session.token)) came = s->connections++ == 0;
  });
  if (came) access_.guests_changed(session.space_id);
}

void GuestRoutes::socket_closed(const GuestSession& session) const {
  bool went = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    if (auto* s = store.session(session.token); s && s->connections > 0) went = --s->connections == 0;
  });
  if (went) access_.guests_changed(session.space_id);
}

bool GuestRoutes::session_still_valid(const GuestSession& session) const {
  const std::uint64_t now = now_ms();
  bool alive = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    auto* s = store.session(session.token);
    alive = s && s->expires_ms > now;
  });
  if (!alive) return false;
  auto space = space_for_slug(session.space_id);
  return space && session_link(*space, session, now);
}

}  // namespace veknative::collab
