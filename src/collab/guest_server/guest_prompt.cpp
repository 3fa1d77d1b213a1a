// The prompt endpoints: typed prompts with their pictures and receipts, quick actions, and the
// confirmation of held prompts; the room's limits and the guest's rate window, the precheck
// texts, and the wait of at most 3 seconds for the Host.
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "base/fixed_texts.hpp"
#include "protocol/helpers.hpp"
#include "base/text.hpp"
#include "collab/guest_server/guest_actions.hpp"
#include "collab/guest_server/guest_image.hpp"
#include "collab/guest_server/guest_routes.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {

constexpr std::chrono::milliseconds kConfirmWait{3000};
constexpr std::uint64_t kReviewMs = 600000;

std::string escape_tag_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '%')
      out += "%25";
    else if (c == ':')
      out += "%3A";
    else if (c == '\n')
      out += ' ';
    else
      out.push_back(c);
  }
  return out;
}

// The first steps of the POST endpoints with a JSON body, after the checks of their head (method,
// X-Collab and Origin, content type): the client label, the session and the body.
struct JsonPost {
  std::optional<std::string> label;
  GuestSession session;
  json body;
};

std::variant<GuestApiError, JsonPost> json_post(const net::Request& request,
                                                const std::function<std::optional<GuestSession>()>& session_of) {
  JsonPost out;
  out.label = client_label(request.headers);
  auto session = session_of();
  if (!session) return guest_api_error(401, "unauthorized", "open the invitation link");
  out.session = std::move(*session);
  std::optional<GuestApiError> bad;
  out.body = parse_json_body(request.body, bad);
  if (bad) return *bad;
  return out;
}

}  // namespace

std::string collab_prompt_tag(std::string_view slug, std::string_view name, std::string_view request_id) {
  std::string tag = "collab:";
  tag += slug;
  tag += ':';
  tag += escape_tag_name(name);
  tag += ':';
  tag += request_id;
  return tag;
}

GuestRoutes::Sent GuestRoutes::send_and_wait(const std::string& slug, RoomAccess::RoomPrompt p,
                                             const std::function<void()>& queued) const {
  auto accepted = std::make_shared<std::promise<bool>>();
  auto answer = accepted->get_future();
  auto once = std::make_shared<std::once_flag>();
  const std::string waiter = p.request_id.value_or("");
  if (!access_.submit_room_prompt(
          slug, std::move(p), [accepted, once](bool ok) { std::call_once(*once, [&] { accepted->set_value(ok); }); }))
    return Sent::NoRoom;
  if (queued) queued();
  // The deadline counts from the submission; no lock is held while waiting.
  if (answer.wait_for(kConfirmWait) == std::future_status::ready && answer.get()) return Sent::Confirmed;
  access_.forget_room_waiter(slug, waiter);
  return Sent::Unconfirmed;
}

const SpaceLink* GuestRoutes::session_link(const Space& space, const GuestSession& session, std::uint64_t now) {
  for (const auto& l : space.links) {
    bool same = session.link_hash.empty() ? l.token == session.link_token : l.token_hash == session.link_hash;
    if (same && !l.revoked && now < l.expires_ms) return &l;
  }
  return nullptr;
}

net::Response GuestRoutes::confirm(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto session = session_of(request.headers, slug, now);
  if (!session) return refuse(401, "unauthorized", "open the invitation link");
  auto space = access_.space_for_slug(slug);
  if (!space) return refuse(404, "not_found", "no such collaboration space");
  if (!session_link(*space, *session, now)) return refuse(403, "link_closed", "this collaboration link is closed");
  std::optional<PendingReview> review;
  {
    std::lock_guard g(reviews_mutex_);
    if (auto it = pending_reviews_.find(session->token); it != pending_reviews_.end()) {
      if ((now > it->second.created_ms ? now - it->second.created_ms : 0) <= kReviewMs) review = it->second;
      pending_reviews_.erase(it);
    }
  }
  if (!review) return refuse(400, "bad_request", "nothing is waiting for confirmation");
  auto put_back = [&] {
    std::lock_guard g(reviews_mutex_);
    pending_reviews_[session->token] = *review;
  };
  const CollabConfig config = access_.collab_config_snapshot();
  bool allowed = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    allowed = store.check_rate_window(session->token, config.limits.prompts_per_minute, now);
  });
  if (!allowed) {
    put_back();
    return refuse(429, "rate_limited", "too many messages; wait a moment");
  }
  RoomAccess::RoomPrompt p;
  p.text = fixed_texts::kPrecheckConfirmed;
  p.request_id =
      collab_prompt_tag(space->id, session->name, (review->tag.empty() ? random_uuid() : review->tag) + "-confirm");
  p.write = space->write && session->editor;
  switch (send_and_wait(slug, std::move(p), {})) {
    case Sent::NoRoom: return refuse(503, "room_not_ready", "the collaboration room is still starting");
    case Sent::Unconfirmed:
      put_back();
      return refuse(503, "prompt_unconfirmed", "the Host did not confirm the execution; retry");
    case Sent::Confirmed: break;
  }
  access_.record_audit(audit_event_new(AuditKind::PrecheckConfirmed).with_space(space->id).with_guest(session->name));
  return json_reply(202, json{{"ok", true}});
}

net::Response GuestRoutes::discard(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto session = session_of(request.headers, slug, now);
  if (!session) return refuse(401, "unauthorized", "open the invitation link");
  bool removed = false;
  {
    std::lock_guard g(reviews_mutex_);
    removed = pending_reviews_.erase(session->token) != 0;
  }
  if (removed)
    access_.record_audit(audit_event_new(AuditKind::PrecheckDiscarded).with_space(slug).with_guest(session->name));
  return json_reply(200, json{{"ok", true}});
}

// The pictures of a prompt body as (media type, bytes): their number, types and base64 checked,
// nothing decoded as a picture yet; the first refusal wins.
std::variant<GuestApiError, std::vector<std::pair<std::string, std::string>>> read_prompt_images(
    const json& body, const ImageConfig& config) {
  std::vector<std::pair<std::string, std::string>> out;
  auto it = body.find("images");
  if (it == body.end() || !it->is_array()) return out;
  if (it->size() > config.max_per_message) return guest_api_error(400, "bad_request", "too many images");
  for (const auto& entry : *it) {
    const json* type = entry.is_object() && entry.contains("mediaType") ? &entry["mediaType"] : nullptr;
    if (!type || !type->is_string() || (*type != "image/png" && *type != "image/jpeg" && *type != "image/webp"))
      return guest_api_error(400, "bad_request", "unsupported image type");
    const json* data = entry.contains("dataBase64") ? &entry["dataBase64"] : nullptr;
    if (!data || !data->is_string()) return guest_api_error(400, "bad_request", "missing image data");
    auto bytes = protocol::base64_decode(data->get_ref<const std::string&>());
    if (!bytes) return guest_api_error(400, "bad_request", "image data is not base64");
    out.emplace_back(type->get<std::string>(), std::move(*bytes));
  }
  return out;
}

// The pictures re-encoded, as (media type, base64 data); the first refusal wins.
std::variant<GuestApiError, std::vector<std::pair<std::string, std::string>>> reencode_prompt_images(
    const std::vector<std::pair<std::string, std::string>>& pictures, std::uint64_t max_bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [type, bytes] : pictures) {
    auto image = compress_guest_image(bytes, max_bytes);
    if (!image) return guest_api_error(400, "bad_request", image.error().text());
    out.emplace_back(image->media_type, protocol::base64_encode(image->bytes));
  }
  return out;
}

std::variant<GuestApiError, GuestRoutes::Sent> GuestRoutes::submit_guest_prompt(Submission s, bool& held) const {
  held = false;
  const Space& space = *s.space;
  const GuestSession& session = *s.session;
  if (!session_link(space, session, s.now))
    return guest_api_error(403, "link_closed", "this collaboration link is closed");
  const CollabConfig config = access_.collab_config_snapshot();
  const std::string text(base::trim_unicode(s.text));
  if (text.empty() && s.images.empty()) return guest_api_error(400, "bad_request", "message is empty");
  if (base::code_point_count(text) > config.limits.max_message_chars)
    return guest_api_error(400, "bad_request", "message is too long");
  auto room = access_.room_snapshot(space.id);
  if (!room) return guest_api_error(503, "room_not_ready", "the collaboration room is still starting");
  if (room->queue.size() >= config.limits.max_queue)
    return guest_api_error(429, "queue_full", "the room queue is full; wait for the current turns to finish");
  std::size_t mine = 0;
  for (const auto& q : room->queue) mine += q.guest && *q.guest == session.name;
  if (mine >= config.limits.max_queue_per_guest)
    return guest_api_error(429, "guest_queue_full", "you already have the maximum number of prompts waiting");
  bool allowed = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    allowed = store.check_rate_window(session.token, config.limits.prompts_per_minute, s.now);
  });
  if (!allowed) return guest_api_error(429, "rate_limited", "too many messages; wait a moment");
  // The costly step last: a picture of up to 40 MP is decoded and re-encoded only for a prompt
  // that the room takes.
  auto images = reencode_prompt_images(s.images, config.images.max_bytes);
  if (auto* e = std::get_if<GuestApiError>(&images)) return *e;
  const std::string tag = collab_prompt_tag(space.id, session.name, s.request_id);
  RoomAccess::RoomPrompt p;
  p.write = space.write && session.editor;
  p.request_id = tag;
  p.images = std::move(std::get<std::vector<std::pair<std::string, std::string>>>(images));
  switch (s.precheck ? space.precheck : Precheck::Off) {
    case Precheck::Off: p.text = text; break;
    case Precheck::Advise: p.text = std::string(fixed_texts::kPrecheckAdvise) + text; break;
    case Precheck::Strict: {
      held = true;
      {
        std::lock_guard g(reviews_mutex_);
        pending_reviews_[session.token] = PendingReview{text, tag, s.now};
      }
      p.text = std::string(fixed_texts::kPrecheckStrict) + text;
      p.request_id = collab_prompt_tag(space.id, session.name, "review-" + s.request_id);
      p.write = false;
      break;
    }
  }
  auto event = audit_event_new(AuditKind::PromptSubmitted)
                   .with_space(space.id)
                   .with_guest(session.name)
                   .with_client(session.client);
  if (s.label) event = std::move(event).with_client_kind(*s.label);
  return send_and_wait(space.id, std::move(p), [&] { access_.record_audit(std::move(event)); });
}

net::Response GuestRoutes::prompt(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto gate = json_post(request, [&] { return session_of(request.headers, slug, now); });
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  auto& [label, session, body] = std::get<JsonPost>(gate);
  std::optional<GuestApiError> bad;
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
    return refuse(400, "bad_request", "missing text");
  auto images = read_prompt_images(body, access_.collab_config_snapshot().images);
  if (auto* e = std::get_if<GuestApiError>(&images)) return error_reply(*e);
  auto space = access_.space_for_slug(slug);
  if (!space) return refuse(404, "not_found", "no such collaboration space");
  auto id = read_request_id(body, bad);
  if (!id) return error_reply(*bad);

  const PromptReceipts::Key key{session.sid_hash, *id};
  if (auto known = receipts_.outcome_or_mark(key)) {
    json reply{{"ok", true}, {"requestId", *id}};
    if (*known == ReceiptOutcome::InFlight) reply["pending"] = true;
    if (*known == ReceiptOutcome::Review) reply["precheck"] = "review";
    return json_reply(202, reply);
  }
  bool held = false;
  auto sent = submit_guest_prompt(
      Submission{&*space, &session, body["text"].get<std::string>(),
                 std::move(std::get<std::vector<std::pair<std::string, std::string>>>(images)), true, *id, label, now},
      held);
  if (auto* e = std::get_if<GuestApiError>(&sent)) {
    receipts_.forget(key);
    return error_reply(*e);
  }
  switch (std::get<Sent>(sent)) {
    case Sent::NoRoom:
      receipts_.forget(key);
      return refuse(503, "room_not_ready", "the collaboration room is still starting");
    case Sent::Unconfirmed:
      receipts_.forget(key);
      return refuse(503, "prompt_unconfirmed", "the Host did not confirm the prompt; retry with the same requestId");
    case Sent::Confirmed: break;
  }
  receipts_.record(key, held ? ReceiptOutcome::Review : ReceiptOutcome::Sent, space->id);
  json reply{{"ok", true}, {"requestId", *id}};
  if (held) reply["precheck"] = "review";
  return json_reply(202, reply);
}

net::Response GuestRoutes::action(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto gate = json_post(request, [&] { return session_of(request.headers, slug, now); });
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  auto& [label, session, body] = std::get<JsonPost>(gate);
  std::optional<GuestApiError> bad;
  if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
    return refuse(400, "bad_request", "missing action id");
  const std::string id = body["id"];
  const bool confirmed = body.contains("confirm") && body["confirm"].is_boolean() && body["confirm"].get<bool>();
  std::map<std::string, std::string> params;
  if (body.contains("params") && body["params"].is_object()) {
    for (const auto& [k, v] : body["params"].items()) {  // the keys in ascending order
      if (!v.is_string()) return refuse(400, "bad_request", "parameters must be strings");
      params[k] = v.get<std::string>();
    }
  }
  auto space = access_.space_for_slug(slug);
  if (!space) return refuse(404, "not_found", "no such collaboration space");
  if (!space->actions.contains(id)) return refuse(403, "action_denied", "this quick action is disabled");
  const QuickAction* entry = find_quick_action(id);
  if (!entry) return refuse(400, "bad_request", "unknown quick action");
  const bool may_write = space->write && session.editor;
  if ((entry->needs_write && !may_write) || (entry->needs_git && !space->git))
    return refuse(403, "tier_denied", "this quick action is not available at the current tier");
  if (entry->risk == QuickActionRisk::Danger && !confirmed)
    return refuse(400, "confirm_required", "this quick action needs an explicit confirmation");
  auto text = render_quick_action(*entry, params);
  if (!text) return refuse(400, "bad_request", text.error().text());
  auto request_id = read_request_id(body, bad);
  if (!request_id) return error_reply(*bad);
  bool held = false;
  auto sent =
      submit_guest_prompt(Submission{&*space, &session, std::move(*text), {}, false, *request_id, label, now}, held);
  if (auto* e = std::get_if<GuestApiError>(&sent)) return error_reply(*e);
  switch (std::get<Sent>(sent)) {
    case Sent::NoRoom: return refuse(503, "room_not_ready", "the collaboration room is still starting");
    case Sent::Unconfirmed:
      return refuse(503, "prompt_unconfirmed",
                    "the Host did not confirm the action; check the project before retrying");
    case Sent::Confirmed: break;
  }
  auto event = audit_event_new(AuditKind::ActionUsed).with_space(space->id).with_guest(session.name).with_detail(id);
  if (label) event = std::move(event).with_client_kind(*label);
  access_.record_audit(std::move(event));
  return json_reply(202, json{{"ok", true}});
}

}  // namespace veknative::collab
