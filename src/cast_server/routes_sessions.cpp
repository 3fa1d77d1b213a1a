// Sessions, their pages, documents and strokes, and the routes that steer them.
#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "cast/annotation.hpp"
#include "cast/deck.hpp"
#include "cast/display.hpp"
#include "cast/store_file.hpp"
#include "cast_server/routes.hpp"

namespace veknative::cast_server {

namespace {

auto server_log() { return base::logger("VEKNative::cast::server"); }

net::Response refused() { return reply_error(403, "forbidden"); }

// A receiver that already shows a session the server still counts as preparing has taken it up.
void reconcile_receiver_acks(const CastServerState& state) {
  auto registry = cast::load_registry(state.displays);
  if (!registry) return;
  for (const auto& d : registry->displays) {
    if (!d.rendering_session) continue;
    auto file = cast::load_sessions(state.sessions);
    if (!file) continue;
    for (const auto& s : file->sessions) {
      if (s.id != *d.rendering_session || s.state != cast::SessionState::Preparing) continue;
      if (auto adopted = cast::adopt_session(state.sessions, s.id); !adopted)
        server_log()->warn("cast: cannot reconcile receiver ack for {}: {}", base::log_escape(s.id),
                           base::log_escape(adopted.error().full_text()));
      break;
    }
  }
}

std::string_view content_type_for(std::string_view file) {
  auto name = file.substr(file.find_last_of('/') == std::string_view::npos ? 0 : file.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  auto ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  if (ext == "gif") return "image/gif";
  return "image/png";
}
}  // namespace

net::Response handle_list_sessions(const RouteCall& c) {
  reconcile_receiver_acks(c.state);
  const auto now = cast::now_secs();
  auto file = cast::load_sessions(c.state.sessions);
  if (!file) return reply_internal_error(file.error());
  const GuestSeat* guest = c.caller.grant_guest();
  auto list = nlohmann::json::array();
  for (const auto& s : file->sessions) {
    if (!cast::session_is_live(s, now)) continue;
    if (guest && !may_act_on_session(c.caller, s)) continue;
    // A ticket sees its own session only.
    if (!c.caller.owner && !c.caller.device && !guest && c.caller.ticket_session && *c.caller.ticket_session != s.id)
      continue;
    list.push_back(cast::write_cast_session(s));
  }
  auto displays = nlohmann::json::array();
  if (auto registry = cast::load_registry(c.state.displays))
    for (const auto& d : registry->displays) displays.push_back(cast::write_display_info(d));
  return reply_json(200, {{"sessions", list}, {"displays", displays}});
}

net::Response handle_get_session(const RouteCall& c) {
  std::string id(strip_leading(c.path, kSessionsPrefix));
  reconcile_receiver_acks(c.state);
  auto file = cast::load_sessions(c.state.sessions);
  if (!file) return reply_internal_error(file.error());
  for (const auto& s : file->sessions) {
    if (s.id != id) continue;
    if (!may_act_on(c.caller, c.state, id)) return refused();
    return reply_json(200, {{"session", cast::write_cast_session(s)}});
  }
  return reply_error(404, "missing");
}

net::Response handle_document(const RouteCall& c) {
  std::string id(strip_trailing(strip_leading(c.path, kSessionsPrefix), "/document"));
  if (!cast::is_safe_deck_id(id)) return reply_error(404, "no_document");
  if (!may_act_on(c.caller, c.state, id)) return refused();
  auto map = cast::read_document_map(c.state.sessions.dir, id);
  if (!map) return reply_error(404, "no_document");
  auto text = cast::read_document_text(c.state.sessions.dir, id);
  if (!text) return reply_error(404, "no_document");
  return reply_json(200, {{"document", cast::write_document_map_value(*map)}, {"markdown", *text}});
}

net::Response handle_page_image(const RouteCall& c) {
  auto rest = strip_leading(c.path, kSessionsPrefix);
  auto at = rest.find("/pages/");
  if (at == std::string_view::npos) return reply_error(404, "not_found");
  std::string id(rest.substr(0, at));
  auto page = parse_u32(rest.substr(at + 7));
  if (!page) return reply_bad_request("page must be a number");
  if (!cast::is_safe_deck_id(id)) return reply_error(404, "not_found");
  if (!may_act_on(c.caller, c.state, id)) return refused();
  const auto& dir = c.state.sessions.dir;
  auto deck = cast::load_deck(dir, id);
  if (!deck) return reply_error(404, "not_found");
  auto slide = std::find_if(deck->pages.begin(), deck->pages.end(), [&](const auto& s) { return s.index == *page; });
  if (slide == deck->pages.end()) return reply_error(404, "missing_page");
  auto bytes = cast::read_slide_file(dir, id, *page);
  if (!bytes) {
    auto map = cast::read_document_map(dir, id);
    std::size_t at_range = *page == 0 ? 0 : *page - 1;
    if (!map || at_range >= map->ranges.size()) return reply_error(404, "missing_page");
    auto text = cast::read_document_text(dir, id);
    if (!text) return reply_error(404, "missing_page");
    auto drawn = cast::render_document_page(*text, map->title, map->ranges[at_range], *page, c.state.renderer);
    if (!drawn) {
      server_log()->warn("cast: cannot render page {} of {}: {}", *page, id, base::log_escape(drawn.error()));
      return reply_error(404, "missing_page");
    }
    if (auto kept = cast::write_slide_file(dir, id, slide->file, drawn->bytes); !kept)
      server_log()->warn("cast: cannot cache page {} of {}: {}", *page, id, base::log_escape(kept.error().full_text()));
    bytes = std::move(drawn->bytes);
  }
  net::Response r;
  r.status = 200;
  r.body = std::move(*bytes);
  r.set_header("Content-Type", std::string(content_type_for(slide->file)));
  r.set_header("Cache-Control", "no-store");
  return r;
}

net::Response handle_list_strokes(const RouteCall& c) {
  auto id = session_id_from_path(c.path);
  if (!id) return reply_bad_request("missing session id");
  auto page = query_page(c.query);
  if (!page) return reply_bad_request("page is required");
  if (!may_act_on(c.caller, c.state, *id)) return refused();
  auto strokes = cast::list_strokes(c.state.annotations, *id, *page);
  if (!strokes) return reply_internal_error(strokes.error());
  auto list = nlohmann::json::array();
  for (const auto& s : *strokes) list.push_back(cast::write_stroke(s));
  return reply_json(200, {{"strokes", list}});
}

net::Response handle_add_stroke(const RouteCall& c) {
  auto id = session_id_from_path(c.path);
  if (!id) return reply_bad_request("missing session id");
  auto body = cast::read_add_annotation_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  if (!may_act_on(c.caller, c.state, *id)) return refused();
  auto stored = cast::add_stroke(c.state.annotations, cast::stroke_from_body(*id, *body));
  if (!stored) {
    if (stored.error().full_text().find("page_full") != std::string::npos) return reply_error(409, "page_full");
    return reply_bad_request(stored.error().full_text());
  }
  return reply_json(200, {{"stroke", cast::write_stroke(*stored)}});
}

net::Response handle_delete_stroke(const RouteCall& c) {
  auto id = session_id_from_path(c.path);
  if (!id) return reply_bad_request("missing session id");
  if (!may_act_on(c.caller, c.state, *id)) return refused();
  auto stroke = c.path.substr(c.path.find_last_of('/') + 1);
  auto removed = cast::remove_strokes(c.state.annotations, *id, stroke);
  if (!removed) return reply_internal_error(removed.error());
  return reply_json(200, {{"removed", *removed}});
}

net::Response handle_clear_strokes(const RouteCall& c) {
  auto id = session_id_from_path(c.path);
  if (!id) return reply_bad_request("missing session id");
  auto page = query_page(c.query);
  if (!page) return reply_bad_request("page is required");
  if (!may_act_on(c.caller, c.state, *id)) return refused();
  auto removed = cast::clear_page_strokes(c.state.annotations, *id, *page);
  if (!removed) return reply_internal_error(removed.error());
  return reply_json(200, {{"removed", *removed}});
}

net::Response handle_targets(const RouteCall& c) {
  auto id = session_id_from_path(c.path);
  if (!id) return reply_bad_request("missing session id");
  auto body = cast::read_set_targets_body(c.request.body);
  if (!body) return reply_bad_request(body.error());
  auto found = cast::get_session(c.state.sessions, *id);
  if (!found) return reply_internal_error(found.error());
  std::vector<std::string> old = *found ? (*found)->targets : std::vector<std::string>{};
  auto changed = cast::set_session_targets(c.state.sessions, *id, body->targets);
  if (!changed) return reply_bad_request(changed.error().full_text());
  for (const auto& t : old) {
    if (std::find(body->targets.begin(), body->targets.end(), t) != body->targets.end()) continue;
    if (auto released = cast::release_display_session(c.state.displays, t, *id); !released)
      return reply_internal_error(released.error());
  }
  for (const auto& t : body->targets)
    if (auto set = cast::set_display_session(c.state.displays, t, *id); !set) return reply_internal_error(set.error());
  return reply_json(200, {{"session", cast::write_cast_session(*changed)}});
}

net::Response handle_adopt(const RouteCall& c) {
  auto rest = strip_trailing(strip_leading(c.path, kSessionsPrefix), "/adopt");
  std::string id(rest.substr(0, rest.find('/')));
  if (id.empty()) return reply_bad_request("missing session id");
  if (!c.caller.owner && (!c.caller.ticket_session || *c.caller.ticket_session != id))
    return reply_error(403, "owner_only");
  auto adopted = cast::adopt_session(c.state.sessions, id);
  if (!adopted) return reply_error(404, "missing");
  return reply_json(200, {{"session", cast::write_cast_session(*adopted)}});
}

net::Response handle_control(const RouteCall& c) {
  std::string id(strip_trailing(strip_leading(c.path, kSessionsPrefix), "/control"));
  if (c.request.body.size() > kControlBody) return reply_error(413, "payload_too_large");
  auto request = cast::read_control_request(c.request.body);
  if (!request) return reply_bad_request(request.error());
  const bool end = std::holds_alternative<cast::ControlEnd>(request->op);
  std::optional<std::uint64_t> expected = end ? std::nullopt : request->rev;
  // Who may steer, and the consent gate, are asked of the session as it stands under the lock of
  // the change: one read of the store per request.
  auto gate = [&](const cast::CastSession& s) -> std::optional<std::string> {
    if (!may_act_on_session(c.caller, s)) return std::string("forbidden");
    if (consent_required(c.state, s.targets)) return std::string("locked");
    return std::nullopt;
  };
  auto outcome = cast::apply_control_request(c.state.sessions, id, request->op, expected, gate);
  if (!outcome) return reply_internal_error(outcome.error());
  switch (outcome->result) {
    case cast::ControlResult::Missing: return reply_error(404, "missing");
    case cast::ControlResult::Stale: return reply_json(409, {{"outcome", "stale"}});
    case cast::ControlResult::Refused: return reply_error(403, outcome->refusal);
    case cast::ControlResult::Applied: break;
  }
  const auto& session = *outcome->session;
  if (end) {
    (void)cast::clear_session_strokes(c.state.annotations, id);
    for (const auto& t : session.targets) (void)cast::release_display_session(c.state.displays, t, id);
  }
  return reply_json(200, {{"outcome", "applied"}, {"session", cast::write_cast_session(session)}});
}

}  // namespace veknative::cast_server
