// The prompt endpoint: the guards, the request id and its receipt, the room's limits and the
// guest's rate window, the precheck texts, and the wait of at most 3 seconds for the Host.
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "collab/guest_routes.hpp"

namespace veknative::collab {

using json = nlohmann::json;

namespace {


constexpr std::chrono::milliseconds kConfirmWait{3000};

const char* kAdvise =
    "【需求预检】在开始之前，先判断这个需求是否合理、是否与项目现状冲突、范围是否过大。\n"
    "- 如果合理：用一两句话说明你的理解和方案，然后直接开始执行；\n"
    "- 如果信息不足：只问我一个最关键的问题，不要猜着改；\n"
    "- 如果不合理：用非技术语言说明原因，并给两个更合理的替代方案，不要改代码。\n"
    "\n"
    "用户需求：";
const char* kStrict =
    "【需求预检】先不要执行任何操作，也不要修改文件。请用非技术语言完成三件事：\n"
    "1. 用一句话复述你理解到的需求；\n"
    "2. 判断它与这个项目的现状是否一致：合理 / 需要澄清 / 不建议；\n"
    "3. 如果合理，用一句话说明你准备怎么做；如果需要澄清，只问一个最关键的问题；如果不建议，给出两个更合理的替代方案。\n"
    "\n"
    "用户需求：";

std::string escape_tag_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '%') out += "%25";
    else if (c == ':') out += "%3A";
    else if (c == '\n') out += ' ';
    else out.push_back(c);
  }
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

net::Response GuestRoutes::prompt(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  if (request.method != "POST") return refuse(405, "method", "POST only");
  if (auto e = check_csrf_header(request.headers)) return error_reply(*e);
  auto label = client_label(request.headers);
  auto session = session_of(request.headers, slug, now);
  if (!session) return refuse(401, "unauthorized", "open the invitation link");
  if (auto e = check_json_content_type(request.headers)) return error_reply(*e);
  std::optional<GuestApiError> bad;
  json body = parse_json_body(request.body, bad);
  if (bad) return error_reply(*bad);
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
    return refuse(400, "bad_request", "missing text");
  if (body.contains("images") && body["images"].is_array() && !body["images"].empty())
    return refuse(400, "bad_request", "unsupported image type");  // pictures come with the re-encoding
  auto space = access_.space_for_slug(slug);
  if (!space) return refuse(404, "not_found", "no such collaboration space");
  auto id = read_request_id(body, bad);
  if (!id) return error_reply(*bad);

  const std::pair<std::string, std::string> key{session->sid_hash, *id};
  {
    std::lock_guard g(receipts_mutex_);
    if (auto it = receipts_.find(key); it != receipts_.end()) {
      json reply{{"ok", true}, {"requestId", *id}};
      if (it->second == Receipt::InFlight) reply["pending"] = true;
      if (it->second == Receipt::Review) reply["precheck"] = "review";
      return json_reply(202, reply);
    }
    receipts_[key] = Receipt::InFlight;
  }
  auto forget = [&] {
    std::lock_guard g(receipts_mutex_);
    receipts_.erase(key);
  };

  // The submission: link, limits, rate window, precheck, then the room.
  const SpaceLink* link = nullptr;
  for (const auto& l : space->links) {
    bool same = session->link_hash.empty() ? l.token == session->link_token : l.token_hash == session->link_hash;
    if (same && !l.revoked && now < l.expires_ms) link = &l;
  }
  if (!link) {
    forget();
    return refuse(403, "link_closed", "this collaboration link is closed");
  }
  const CollabConfig config = access_.collab_config_snapshot();
  const std::string text(base::trim_unicode(body["text"].get_ref<const std::string&>()));
  if (text.empty()) {
    forget();
    return refuse(400, "bad_request", "message is empty");
  }
  if (base::code_point_count(text) > config.limits.max_message_chars) {
    forget();
    return refuse(400, "bad_request", "message is too long");
  }
  auto room = access_.room_snapshot(slug);
  if (!room) {
    forget();
    return refuse(503, "room_not_ready", "the collaboration room is still starting");
  }
  if (room->queue.size() >= config.limits.max_queue) {
    forget();
    return refuse(429, "queue_full", "the room queue is full; wait for the current turns to finish");
  }
  std::size_t mine = 0;
  for (const auto& q : room->queue) mine += q.guest && *q.guest == session->name;
  if (mine >= config.limits.max_queue_per_guest) {
    forget();
    return refuse(429, "guest_queue_full", "you already have the maximum number of prompts waiting");
  }
  bool allowed = false;
  access_.with_sessions([&](GuestSessionStore& store) {
    allowed = store.check_rate_window(session->token, config.limits.prompts_per_minute, now);
  });
  if (!allowed) {
    forget();
    return refuse(429, "rate_limited", "too many messages; wait a moment");
  }
  const std::string tag = collab_prompt_tag(slug, session->name, *id);
  const bool may_write = space->write && session->editor;
  RoomAccess::RoomPrompt p;
  p.write = may_write;
  p.request_id = tag;
  bool held = false;
  switch (space->precheck) {
    case Precheck::Off: p.text = text; break;
    case Precheck::Advise: p.text = kAdvise + text; break;
    case Precheck::Strict: {
      held = true;
      {
        std::lock_guard g(receipts_mutex_);
        pending_reviews_[session->token] = PendingReview{text, tag, now};
      }
      p.text = kStrict + text;
      p.request_id = collab_prompt_tag(slug, session->name, "review-" + *id);
      p.write = false;
      break;
    }
  }
  auto accepted = std::make_shared<std::promise<bool>>();
  auto answer = accepted->get_future();
  auto once = std::make_shared<std::once_flag>();
  const std::string waiter = *p.request_id;
  if (!access_.submit_room_prompt(slug, std::move(p), [accepted, once](bool ok) {
        std::call_once(*once, [&] { accepted->set_value(ok); });
      })) {
    forget();
    return refuse(503, "room_not_ready", "the collaboration room is still starting");
  }
  auto event = audit_event_new(AuditKind::PromptSubmitted).with_space(slug).with_guest(session->name).with_client(session->client);
  if (label) event = std::move(event).with_client_kind(*label);
  access_.record_audit(std::move(event));
  if (answer.wait_for(kConfirmWait) != std::future_status::ready || !answer.get()) {
    forget();
    access_.forget_room_waiter(slug, waiter);
    return refuse(503, "prompt_unconfirmed", "the Host did not confirm the prompt; retry with the same requestId");
  }
  {
    std::lock_guard g(receipts_mutex_);
    receipts_[key] = held ? Receipt::Review : Receipt::Sent;
  }
  json reply{{"ok", true}, {"requestId", *id}};
  if (held) reply["precheck"] = "review";
  return json_reply(202, reply);
}

}  // namespace veknative::collab
