// Prompt road replies: the blocked-turn retry, the refusal notice, the answers to deliveries of
// prompts and question answers, and the throughput meter.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/composer/texts.hpp"
#include "app/models/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/core/notice.hpp"
#include "app/replies.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::replies {

namespace {

// A refused job kill shows on its job's row in the jobs panel.
constexpr std::array<std::string_view, 21> kRefusalMethods = {"session/fork",
                                                              "session/page",
                                                              "session/prompt",
                                                              "session/create",
                                                              "session/rename",
                                                              "session/cancel",
                                                              "session.export",
                                                              "$events/result",
                                                              "schedule/delete",
                                                              "terminal/create",
                                                              "commands/execute",
                                                              "workspace/create",
                                                              "workspace/rename",
                                                              "workspace/delete",
                                                              "session/attachment",
                                                              "session/selectModel",
                                                              "workspace/pinSession",
                                                              "workspace/unpinSession",
                                                              "workspace/insertBefore",
                                                              "workspace/archiveSession",
                                                              "workspace/unarchiveSession"};

// The calls through which a prompt reaches the Host: the prompt itself, its file uploads, and the
// client's answer for a prompt that arrived while it was between connections.
bool is_prompt_delivery_context(std::string_view context) {
  return context == "session/prompt" || context == "SendPrompt" || context == "POST /api/session/uploadFileBinary";
}

bool blocked(const vek::wire::FlatValue& data) {
  const vek::wire::FlatValue* reason = data.find("reason");
  return reason && reason->string_member("kind") == "blocked";
}

// The notice under the composer, about `session` (the one on screen when none is named).
void show_prompt_notice(ComposerRoom& room, NoticeText notice, std::string details = {},
                        std::optional<std::string> session = std::nullopt) {
  room.composer.prompt_notice = std::move(notice);
  room.composer.prompt_notice_details = std::move(details);
  room.composer.prompt_notice_session = session ? std::move(session) : room.session_model.selected_session_id;
}

void on_turn_event(ComposerRoom& room, const protocol::ev::Event& e) {
  auto& retries = room.composer.prompt_road.retries;
  const std::string& kind = e.event.kind;
  if (kind == "turn/end") {
    auto it = retries.find(e.session_id);
    if (it == retries.end()) return;
    PromptRetryRecord record = std::move(it->second);
    retries.erase(it);
    if (!blocked(*e.event.data)) return;
    if (record.retried) {
      restore_blocked_prompt(room, record);
      if (room.composer.composer_notice)
        show_prompt_notice(room, *room.composer.composer_notice, {}, record.session_id);
      else
        room.composer.prompt_notice.reset();
      return;
    }
    record.retried = true;
    PromptDelivery again;
    again.session_id = record.session_id;
    again.text = record.text;
    again.attachments = record.attachments;
    again.steer = record.steer;
    again.from_composer = false;
    retries[record.session_id] = std::move(record);
    show_prompt_notice(room, ui::text_key::HostRefusedTurnBefore, {}, e.session_id);
    room.effects.task(push_prompt(room, std::move(again)));
    return;
  }
  if (kind == "step/start" || kind == "user/message") {
    retries.erase(e.session_id);
    if (kind != "user/message") return;
    // A prompt that ran at once was never queued: its attachments need no keeping.
    auto& pending = room.composer.prompt_queue.pending_payloads;
    auto waiting = [&](const PendingQueuePayload& p) {
      const auto same = [&](const PromptDelivery& d) { return d.request_id == p.request_id; };
      const auto& road = room.composer.prompt_road;
      return std::any_of(road.deliveries.begin(), road.deliveries.end(), same) ||
             std::any_of(road.unknown.begin(), road.unknown.end(), same);
    };
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const PendingQueuePayload& p) { return p.session_id == e.session_id && !waiting(p); });
    if (it != pending.end()) pending.erase(it);
  }
}

void on_error(ComposerRoom& room, const protocol::ev::Error& e) {
  static const auto log = base::logger("VEKNative::app");
  const PromptFailure failure = prompt_failure(e);
  if (is_prompt_delivery_context(e.context)) {
    // The client's own answer for a prompt it could not send names its command: the user reads
    // that the Host was not connected. A prompt whose answer was lost may have reached the Host:
    // it waits for the Host's records.
    if (e.code == "host/disconnected")
      prompt_not_delivered(room, e.request_id, NoticeText(ui::text_key::NotSentHostNotConnected));
    else if (failure == PromptFailure::Unreachable)
      prompt_not_delivered(room, e.request_id, NoticeText(ui::text_key::NotSentCouldNotReach));
    else if (failure == PromptFailure::AnswerLost)
      prompt_answer_lost(room, e.request_id, false);
    else
      prompt_refused(room, e.request_id, e.message.empty() ? e.code : e.message);
  }
  if (std::find(kRefusalMethods.begin(), kRefusalMethods.end(), e.context) == kRefusalMethods.end()) return;
  if (e.code == "gateway/disconnected") return;
  // An answer that came too late: the Host's words name its event; the user reads what they mean.
  if (e.context == "$events/result" && model::answer_not_open(e.code)) {
    show_prompt_notice(room, NoticeText(ui::text_key::QuestionNoLongerOpen));
    return;
  }
  // A Host that does not know the thumbnail call lacks the feature: the picture shows its name,
  // and the user, who did nothing, is told nothing.
  if (e.context == "session/attachment" && model::names_unknown_method(e.code, e.message)) return;
  if (e.context == "session/prompt" && e.code == "session/writer-held") {
    show_prompt_notice(room, ui::text_key::SessionStillOwnedBy, "session/prompt [session/writer-held]");
    return;
  }
  // The Host refused nothing: the user reads what happened; the call and the transport's words go
  // to the log alone.
  if (transport_failure(e)) {
    log->warn("{}", base::log_escape(model::refusal_line("call failed", e.context, e.code, e.message)));
    if (e.context == "session/prompt") return;  // the prompt's own notice says it
    // An answer to a card whose reply was lost: the card says so itself while it waits.
    if (e.context == "$events/result" && failure == PromptFailure::AnswerLost) return;
    // What the client knows of the call, or what its words tell of it.
    const protocol::RpcFailure became = e.failure != protocol::RpcFailure::Refused ? e.failure
                                        : failure == PromptFailure::Unreachable    ? protocol::RpcFailure::Unreachable
                                                                                   : protocol::RpcFailure::AnswerLost;
    StatusNotice said =
        call_failure_notice(became, ui::text_key::HostRefusedMessage, e.context, e.code, e.message, std::nullopt);
    show_prompt_notice(room, std::move(said.text), std::move(said.details));
    if (e.context == "session/selectModel")
      room.deliver(msg::ModelSelectionRelease());
    else if (e.context == "commands/execute")
      room.deliver(msg::PermissionPresetRelease());
    return;
  }
  // The user's words on the notice; the call and the Host's code on its details line.
  StatusNotice refused =
      worded_refusal_notice(ui::text_key::HostRefusedMessage, e.context, e.code, e.message, std::nullopt);
  show_prompt_notice(room, std::move(refused.text), std::move(refused.details));
  log->warn("{}", base::log_escape(model::refusal_line("Host refused", e.context, e.code, e.message)));
  // A choice the Host refused is no longer on its way: the picker shows the session's own value.
  if (e.context == "session/selectModel") {
    room.deliver(msg::ModelSelectionRelease());
  } else if (e.context == "commands/execute") {
    room.deliver(msg::PermissionPresetRelease());
  }
}

struct Counts {
  std::size_t all = 0, wide = 0;
};

// The live reply of the selected session when it is `session_id`'s: its text and reasoning.
const vek::wire::StreamingAttempt* live_attempt(const model::SessionModel& model, const std::string& session_id) {
  if (!model.selected_session_id || *model.selected_session_id != session_id) return nullptr;
  if (!model.open_session || model.open_session->session_id != session_id || !model.open_session->active_attempt)
    return nullptr;
  return &*model.open_session->active_attempt;
}

// The characters of `s` from byte `from` on (a character counts at its first byte).
void count_from(Counts& c, const std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto ch = static_cast<unsigned char>(s[i]);
    if ((ch & 0xC0) == 0x80) continue;  // continuation bytes belong to the character before
    ++c.all;
    if (ch >= 0x80) ++c.wide;
  }
}

}  // namespace

void prompt_road_before(ComposerRoom& room, const protocol::ev::Event& e) { on_turn_event(room, e); }
void prompt_road_before(ComposerRoom& room, const protocol::ev::Error& error) { on_error(room, error); }
void prompt_road_before(ComposerRoom& room, const protocol::ev::PromptAccepted& accepted) {
  room.composer.prompt_notice.reset();
  prompt_accepted(room, accepted.session_id, accepted.request_id);
}
void prompt_road_before(ComposerRoom& room, const protocol::ev::Disconnected& gone) {
  prompts_unconfirmed(room, gone.reason);
}
void prompt_road_before(ComposerRoom& room, const protocol::ev::CommandExecuted& ran) {
  if (!ran.is_error) return;
  // A command the Host ran and answered with an error (a preset it does not know): its words
  // go where the user acted, and the choice waits no longer.
  show_prompt_notice(room,
                     ran.text && !ran.text->empty() ? NoticeText(*ran.text) : NoticeText(ui::text_key::CommandFailed));
  static const auto log = base::logger("VEKNative::app");
  log->warn("command failed: {}", base::log_escape(room.composer.prompt_notice->render(ui::kEnglish)));
  room.deliver(msg::PermissionPresetRelease());
}

ThroughputBefore throughput_before(const model::SessionModel& model, const protocol::ev::AssistantFrame& frame) {
  ThroughputBefore before;
  before.frame = true;
  before.session_id = frame.session_id;
  if (const auto* live = live_attempt(model, frame.session_id))
    before.lengths = std::array<std::size_t, 2>{live->text.size(), live->reasoning.size()};
  return before;
}

void throughput_after(const model::SessionModel& model, base::RateMeter& meter, base::RateInstant now,
                      const ThroughputBefore& before) {
  if (!before.frame) return;
  // A frame appends to the live reply: only what it added is counted, so a frame of a long reply
  // costs what the frame brought, not the reply's length. Text that got shorter adds nothing.
  Counts added;
  if (const auto* live = live_attempt(model, before.session_id)) {
    const std::string* parts[2] = {&live->text, &live->reasoning};
    for (std::size_t k = 0; k < 2; ++k) {
      const std::size_t from = before.lengths ? (*before.lengths)[k] : 0;
      if (parts[k]->size() > from) count_from(added, *parts[k], from);
    }
  }
  const std::size_t wide = std::min(added.wide, added.all);
  const double tokens = static_cast<double>(added.all - wide) / 3.6 + static_cast<double>(wide);
  base::rate_meter_sample(meter, before.session_id, now, tokens);
}

}  // namespace veknative::app::replies
