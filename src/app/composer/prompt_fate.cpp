// What became of a prompt whose call failed: the Host refused it, the window could not reach the
// Host, or the Host's answer was lost. A prompt whose answer was lost is neither sent again nor put
// back until the Host tells: its queue or a record that names the prompt's request id says it took
// it; records of the session from after the prompt left that name no such request say it did not.
#include <algorithm>

#include "app/composer/actions.hpp"
#include "app/composer/texts.hpp"
#include "app/transcript/messages.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace {

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> heads) {
  return std::any_of(heads.begin(), heads.end(), [&](std::string_view h) { return text.starts_with(h); });
}

// The window's records of the session, when it holds them.
const model::SessionTranscript* held_records(const ComposerRoom& room, const std::string& session_id) {
  const auto& open = room.session_model.open_session;
  return open && open->session_id == session_id ? &*open : nullptr;
}

// The user's prompts of `records` after `after` (all of them when none), in order.
template <class F>
void each_prompt_after(const model::SessionTranscript& records, std::optional<std::uint64_t> after, F&& f) {
  auto it = records.events.begin();
  if (after && records.events_in_seq_order)
    it = std::upper_bound(
        records.events.begin(), records.events.end(), *after,
        [](std::uint64_t s, const vek::wire::SessionWireEvent& e) { return s < vek::wire::saturating_u64(e.seq); });
  for (; it != records.events.end(); ++it) {
    if (it->kind != "user/message") continue;
    if (after && vek::wire::saturating_u64(it->seq) <= *after) continue;
    const vek::wire::FlatValue* source = it->data->find("source");
    f(source ? source->string_member("rpcId") : std::nullopt);
  }
}

enum class Fate { Taken, NotTaken, CannotSay, Waiting };

// What the Host's queue and records say of `d` now.
Fate fate_of(const ComposerRoom& room, const PromptDelivery& d) {
  const auto queued = session_queued_items(room, d.session_id);
  if (std::any_of(queued.begin(), queued.end(),
                  [&](const vek::wire::InboxItem& i) { return i.request_id == d.request_id; }))
    return Fate::Taken;
  const auto* records = held_records(room, d.session_id);
  if (!records) return Fate::Waiting;
  bool named = false, unnamed = false;
  each_prompt_after(*records, d.after_seq, [&](std::optional<std::string_view> rpc) {
    if (!rpc)
      unnamed = true;
    else if (*rpc == d.request_id)
      named = true;
  });
  if (named) return Fate::Taken;
  // Only records that came after the answer was lost, and that reach back to the prompt's leaving,
  // can say that the Host did not take it.
  if (!d.heard) return Fate::Waiting;
  const bool reach_back =
      !records->has_more || (d.after_seq && !records->events.empty() &&
                             vek::wire::saturating_u64(records->events.front().seq) <= *d.after_seq + 1);
  if (!reach_back) return Fate::Waiting;
  const bool queue_unnamed =
      std::any_of(queued.begin(), queued.end(), [](const vek::wire::InboxItem& i) { return !i.request_id; });
  return unnamed || queue_unnamed ? Fate::CannotSay : Fate::NotTaken;
}

// The notice of a prompt of `session_id`, shown while that session is on screen.
void tell(ComposerRoom& room, const std::string& session_id, NoticeText text) {
  room.composer.composer_notice = std::move(text);
  room.composer.composer_notice_session = session_id;
}

// A prompt the window sent from no composer (one queued again) has no composer to come back to:
// once the records told what became of it, the notice that waited for them goes.
void withdraw_waiting_notice(ComposerRoom& room, const std::string& session_id) {
  auto& c = room.composer;
  if (!c.composer_notice || c.composer_notice_session != session_id) return;
  const auto& key = c.composer_notice->key;
  if (key != K::AnswerLostWaiting && key != K::ConnectionWentBeforeAnswer) return;
  c.composer_notice.reset();
  c.composer_notice_session.reset();
}

bool older_asked(const ComposerRoom& room, const std::string& session_id) {
  const auto& asked = room.composer.prompt_road.paging_for;
  return asked && *asked == session_id;
}

}  // namespace

bool transport_failure(const protocol::ev::Error& e) {
  if (e.failure != protocol::RpcFailure::Refused) return true;
  if (e.code == "host/disconnected" || e.code == "host/unreachable") return true;
  if (starts_with_any(e.code,
                      {"POST ", "GET ", "transport failure for ", "read RPC response", "host/", "client/timeout"}))
    return true;
  return e.message == "decode RPC response" || e.message.starts_with("rpcId mismatch");
}

PromptFailure prompt_failure(const protocol::ev::Error& e) {
  // What the client knows of the call: it found no Host, or no answer came (lost, or not in time).
  switch (e.failure) {
    case protocol::RpcFailure::Unreachable: return PromptFailure::Unreachable;
    case protocol::RpcFailure::AnswerLost:
    case protocol::RpcFailure::TimedOut: return PromptFailure::AnswerLost;
    case protocol::RpcFailure::Refused: break;
  }
  // The client's own words: the prompt never left it.
  if (e.code == "host/disconnected" || e.code == "host/unreachable") return PromptFailure::Unreachable;
  // The connection could not be made: nothing reached the Host.
  if (starts_with_any(e.message, {"Failed to connect", "Could not connect", "Couldn't connect", "Could not resolve",
                                  "Couldn't resolve"}))
    return PromptFailure::Unreachable;
  // The Host's own answer carries its code ("session/not-found"); the client's codes, and the
  // transport's texts (a method and URL, "read RPC response", "transport failure for …"), are no
  // answer of the Host's.
  if (model::host_refusal_code(e.code)) return PromptFailure::Refused;
  // The files go before the prompt: a failed upload means the prompt itself was not sent.
  if (e.context == "POST /api/session/uploadFileBinary" || e.context == "SendPrompt") return PromptFailure::Unreachable;
  return PromptFailure::AnswerLost;
}

std::optional<std::uint64_t> last_record_held(const ComposerRoom& room, const std::string& session_id) {
  const auto* records = held_records(room, session_id);
  if (!records || records->events.empty()) return std::nullopt;
  return vek::wire::saturating_u64(records->events.back().seq);
}

void prompt_answer_lost(ComposerRoom& room, const std::string& request_id, bool connection_went) {
  auto& road = room.composer.prompt_road;
  auto it = std::find_if(road.deliveries.begin(), road.deliveries.end(),
                         [&](const PromptDelivery& d) { return d.request_id == request_id; });
  if (it == road.deliveries.end()) return;
  PromptDelivery d = std::move(*it);
  road.deliveries.erase(it);
  d.heard = false;
  const std::string session_id = d.session_id;
  road.unknown.push_back(std::move(d));
  static const auto log = base::logger("VEKNative::app");
  log->info("prompt {}: the Host's answer was lost; waiting for its records", base::log_escape(request_id));
  if (!check_unknown_prompts(room, std::nullopt, request_id)) {
    tell(room, session_id, NoticeText(connection_went ? K::ConnectionWentBeforeAnswer : K::AnswerLostWaiting));
    // A Host still connected is asked for the session's records again: they tell what it did.
    if (!connection_went && host_link_open(room.host_link) && held_records(room, session_id))
      room.host(protocol::cmd::FollowSession{session_id});
  }
}

bool check_unknown_prompts(ComposerRoom& room, const std::optional<std::string>& fresh_records_of,
                           std::optional<std::string> only) {
  auto& road = room.composer.prompt_road;
  bool decided = false;
  for (std::size_t i = 0; i < road.unknown.size();) {
    PromptDelivery& d = road.unknown[i];
    if (only && d.request_id != *only) {
      ++i;
      continue;
    }
    if (fresh_records_of && *fresh_records_of == d.session_id) d.heard = true;
    const Fate fate = fate_of(room, d);
    if (fate == Fate::Waiting) {
      // Records that do not reach back far enough: older pages are asked for, one at a time.
      if (d.heard && held_records(room, d.session_id) && !older_asked(room, d.session_id)) {
        road.paging_for = d.session_id;
        room.deliver(msg::TranscriptLoadOlder());
      }
      ++i;
      continue;
    }
    PromptDelivery done = std::move(d);
    road.unknown.erase(road.unknown.begin() + static_cast<std::ptrdiff_t>(i));
    decided = true;
    if (older_asked(room, done.session_id)) road.paging_for.reset();
    if (!done.from_composer) withdraw_waiting_notice(room, done.session_id);
    switch (fate) {
      case Fate::Taken:
        if (done.requeued_item) requeue_taken(room, done);
        if (done.from_composer) tell(room, done.session_id, NoticeText(K::AnswerLostButTaken));
        break;
      case Fate::NotTaken: forget_delivery(room, done, NoticeText(K::AnswerLostNotTaken)); break;
      case Fate::CannotSay: forget_delivery(room, done, NoticeText(K::AnswerLostMaybeSent), true); break;
      case Fate::Waiting: break;
    }
  }
  return decided;
}

void prompt_road_paged(ComposerRoom& room, const std::string& session_id) {
  if (older_asked(room, session_id)) room.composer.prompt_road.paging_for.reset();
  check_unknown_prompts(room, session_id);
}

}  // namespace veknative::app
