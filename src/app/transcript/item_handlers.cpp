// Handlers of the transcript's items: paging, approvals and questions, hovering, expanding,
// copying and jumping to the latest.

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/transcript/handlers.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/payloads.hpp"
#include "model/session_model.hpp"
#include "base/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"
#include "ui/text_keys/transcript.hpp"

namespace veknative::app::transcript {

namespace {

namespace K = ui::text_key;

// Sends the answers of a question card with the events stream's current client id.
void submit_question_answers(ItemsRoom& room, Context& context, const std::string& request_id) {
  const auto& model = room.host;
  const auto* request = model::find_question_request(model, request_id);
  if (!request) return;
  std::vector<std::vector<std::string>> selections;
  if (auto it = room.transcript.question_answers.find(request_id); it != room.transcript.question_answers.end())
    selections = it->second;

  nlohmann::json answers = nlohmann::json::array();
  for (std::size_t i = 0; i < request->questions.size(); ++i) {
    const std::vector<std::string> selected = i < selections.size() ? selections[i] : std::vector<std::string>{};
    std::string custom;
    if (auto c = room.transcript.question_custom_answers.find({request_id, i});
        c != room.transcript.question_custom_answers.end())
      custom = std::string(base::trim_unicode(c->second));
    if (selected.empty() && custom.empty()) {
      context.effects.status(K::AnswerQuestionNumberFirst, {{"number", std::to_string(i + 1)}});
      return;
    }
    nlohmann::json answer = {{"id", request->questions[i].id}, {"selected", selected}};
    if (!custom.empty()) answer["custom"] = custom;
    answers.push_back(std::move(answer));
  }
  // Answers that cannot reach the Host stay with their card, so the user can submit them again.
  if (!room.host_open) {
    context.effects.status(ui::text_key::AnswersNotSentHost);
    return;
  }
  // The card and its answers stay until the Host takes them; a refusal shows on the card.
  // The trace of the answer: the chosen options and typed words, question by question.
  std::string words;
  for (const auto& a : answers) {
    std::string line;
    for (const auto& s : a["selected"]) line += (line.empty() ? "" : ", ") + s.get<std::string>();
    if (a.contains("custom")) line += (line.empty() ? "" : ", ") + a["custom"].get<std::string>();
    words += (words.empty() ? "" : "; ") + line;
  }
  auto current_client_id = model::answer_client_id(model, request_id);
  if (!current_client_id) return;
  context.effects.post(msg::CardAnswerBegin(CardAnswer{request_id, std::move(words)}));
  nlohmann::json outcome = {{"kind", "result"}, {"value", {{"answers", std::move(answers)}}}};
  context.effects.host(protocol::cmd::AnswerEvent{std::move(*current_client_id), request_id, std::move(outcome)});
  context.effects.status(K::AnswersSubmitted);
}

}  // namespace

// ---- transcript paging ----

Task transcript_load_older(ItemsRoom& room, Context& context, Message&) {
  const auto& model = room.host;
  if (!model.selected_session_id || !model.open_session || model.open_session->items.empty()) return {};
  const auto& open = *model.open_session;
  context.effects.host(
      protocol::cmd::LoadPage{*model.selected_session_id, open.cursor, static_cast<double>(open.items.front().seq())});
  context.effects.status(ui::text_key::LoadingOlderHistory);
  return {};
}

Task transcript_show_more(ItemsRoom& room, Context&, Message&) {
  auto& limit = room.prefs.transcript_item_limit;
  limit =
      limit > std::numeric_limits<std::uint64_t>::max() - 200 ? std::numeric_limits<std::uint64_t>::max() : limit + 200;
  return {};
}

Task transcript_limit_reset(ItemsRoom& room, Context&, Message&) {
  room.prefs.transcript_item_limit = 200;
  return {};
}

// ---- approvals and questions ----

Task approval_decide(ItemsRoom& room, Context& context, Message& m) {
  const auto& choice = m.get<kind::ApprovalDecide>();
  if (!room.host_open) {
    context.effects.status(ui::text_key::NotSentHostNotConnectedApproval);
    return {};
  }
  const char* decision = choice.approve ? "allowed-once" : "rejected";
  auto client_id = model::answer_client_id(room.host, choice.request_id);
  if (!client_id) return {};
  context.effects.post(msg::CardAnswerBegin(CardAnswer{choice.request_id, decision}));
  nlohmann::json outcome = {{"kind", "result"}, {"value", decision}};
  context.effects.host(protocol::cmd::AnswerEvent{std::move(*client_id), choice.request_id, std::move(outcome)});
  context.effects.status(choice.approve ? ui::text_key::Approved : ui::text_key::RejectedStatus);
  return {};
}

Task question_option_toggle(ItemsRoom& room, Context&, Message& m) {
  const auto& o = m.get<kind::QuestionOptionToggle>();
  auto entry = room.transcript.question_answers.find(o.request_id);
  if (entry == room.transcript.question_answers.end() || o.question_index >= entry->second.size()) return {};
  const auto* request = model::find_question_request(room.host, o.request_id);
  const bool multi =
      request && o.question_index < request->questions.size() && request->questions[o.question_index].multi_select;
  auto& list = entry->second[o.question_index];
  if (multi) {
    auto it = std::find(list.begin(), list.end(), o.label);
    if (it != list.end())
      list.erase(it);
    else
      list.push_back(o.label);
    return {};
  }
  if (list.size() == 1 && list.front() == o.label) {
    list.clear();
    return {};
  }
  list = {o.label};
  auto& current = room.transcript.question_index.try_emplace(o.request_id, 0).first->second;
  if (request && current == o.question_index && o.question_index + 1 < request->questions.size())
    current = o.question_index + 1;
  return {};
}

Task question_custom_text(ItemsRoom& room, Context&, Message& m) {
  auto& t = m.get<kind::QuestionCustomText>();
  room.transcript.question_custom_answers[{t.request_id, t.question_index}] = t.text;
  return {};
}

Task question_go_to(ItemsRoom& room, Context&, Message& m) {
  const auto& step = m.get<kind::QuestionGoTo>();
  const auto* request = model::find_question_request(room.host, step.request_id);
  if (!request || request->questions.empty()) return {};
  room.transcript.question_index[step.request_id] =
      std::min<std::uint64_t>(step.question_index, request->questions.size() - 1);
  return {};
}

Task question_submit(ItemsRoom& room, Context& context, Message& m) {
  auto& target = m.get<kind::QuestionSubmit>();
  submit_question_answers(room, context, target.request_id);
  return {};
}

// ---- transcript items ----

Task transcript_jump_to_latest(ItemsRoom& room, Context&, Message&) {
  auto& t = room.transcript;
  t.view_scroll_hint = 0;
  t.transcript_follow = true;
  t.scroll_pending = false;
  t.transcript_jump_pending = true;
  t.transcript_offset = 0.0f;
  return toolkit::snap_to(kTranscriptScrollId, 1.0f);
}

Task message_copy(ItemsRoom& room, Context& context, Message& m) {
  const auto& text = m.get<kind::MessageCopy>();
  if (base::trim_unicode(text).empty()) {
    context.effects.status(ui::text_key::MessageHasNoText);
    return {};
  }
  context.effects.status(ui::text_key::MessageCopied);
  return toolkit::Task::clipboard_write_text(text.str());
}

Task transcript_item_hovered(ItemsRoom& room, Context&, Message& m) {
  room.transcript.hovered_item = m.get<kind::TranscriptItemHovered>();
  return {};
}

Task transcript_item_expand_toggled(ItemsRoom& room, Context&, Message& m) {
  const auto index = m.get<kind::TranscriptItemExpandToggled>();
  if (!room.transcript.expanded_items.erase(index)) room.transcript.expanded_items.insert(index);
  return {};
}

Task transcript_item_unhovered(ItemsRoom& room, Context&, Message& m) {
  if (room.transcript.hovered_item == m.get<kind::TranscriptItemUnhovered>()) room.transcript.hovered_item.reset();
  return {};
}

}  // namespace veknative::app::transcript
