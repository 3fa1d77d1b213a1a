// Handlers of the transcript's items: paging, approvals and questions, hovering, expanding,
// copying and jumping to the latest.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app/handlers.hpp"
#include "app/window/input.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "base/log.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace K = ui::text_key;

void submit_question_answers(App& app, const std::string& request_id) {
  auto& model = app.session_model;
  const auto* request = model::find_question_request(model, request_id);
  if (!request) return;
  std::vector<std::vector<std::string>> selections;
  if (auto it = app.transcript.question_answers.find(request_id); it != app.transcript.question_answers.end()) selections = it->second;

  nlohmann::json answers = nlohmann::json::array();
  for (std::size_t i = 0; i < request->questions.size(); ++i) {
    const std::vector<std::string> selected = i < selections.size() ? selections[i] : std::vector<std::string>{};
    std::string custom;
    if (auto c = app.transcript.question_custom_answers.find({request_id, i}); c != app.transcript.question_custom_answers.end())
      custom = startup::trim_unicode(c->second);
    if (selected.empty() && custom.empty()) {
      model.status_line = say(app, K::AnswerQuestionNumberFirst, {{"number", std::to_string(i + 1)}});
      return;
    }
    nlohmann::json answer = {{"id", request->questions[i].id}, {"selected", selected}};
    if (!custom.empty()) answer["custom"] = custom;
    answers.push_back(std::move(answer));
  }
  // Answers that cannot reach the Host stay with their card, so the user can submit them again.
  if (!host_link_open(app)) {
    model.status_line = pick(app, "answers not sent: the Host is not connected; they are kept on the card",
                             "回答未发送：Host 未连接，回答保留在卡片上");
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
  auto current_client_id = model::begin_answer(model, request_id, std::move(words));
  if (!current_client_id) return;
  nlohmann::json outcome = {{"kind", "result"}, {"value", {{"answers", std::move(answers)}}}};
  app.send(protocol::cmd::AnswerEvent{std::move(*current_client_id), request_id, std::move(outcome)});
  model.status_line = say(app, K::AnswersSubmitted);
}

namespace handlers {

// ---- transcript paging ----

Task transcript_load_older(App& app, Message&) {
  const auto& model = app.session_model;
  if (!model.selected_session_id || !model.open_session || model.open_session->items.empty()) return {};
  const auto& open = *model.open_session;
  app.send(protocol::cmd::LoadPage{*model.selected_session_id, open.cursor,
                                   static_cast<double>(open.items.front().seq())});
  app.session_model.status_line = say(app, K::LoadingOlderHistory);
  return {};
}

Task transcript_show_more(App& app, Message&) {
  auto& limit = app.prefs.transcript_item_limit;
  limit = limit > std::numeric_limits<std::uint64_t>::max() - 200 ? std::numeric_limits<std::uint64_t>::max()
                                                                    : limit + 200;
  return {};
}

Task transcript_limit_reset(App& app, Message&) {
  app.prefs.transcript_item_limit = 200;
  return {};
}

// ---- approvals and questions ----

Task approval_decide(App& app, Message& m) {
  const auto& choice = m.get<kind::ApprovalDecide>();
  if (!host_link_open(app)) {
    app.session_model.status_line = pick(app, "not sent: the Host is not connected; the approval is still waiting",
                                         "未发送：Host 未连接，审批仍在等待");
    return {};
  }
  const char* decision = choice.approve ? "allowed-once" : "rejected";
  auto client_id = model::begin_answer(app.session_model, choice.request_id, decision);
  if (!client_id) return {};
  nlohmann::json outcome = {{"kind", "result"}, {"value", decision}};
  app.send(protocol::cmd::AnswerEvent{std::move(*client_id), choice.request_id, std::move(outcome)});
  app.session_model.status_line = say(app, choice.approve ? K::Approved : K::RejectedStatus);
  return {};
}

Task question_option_toggle(App& app, Message& m) {
  const auto& o = m.get<kind::QuestionOptionToggle>();
  auto entry = app.transcript.question_answers.find(o.request_id);
  if (entry == app.transcript.question_answers.end() || o.question_index >= entry->second.size()) return {};
  const auto* request = model::find_question_request(app.session_model, o.request_id);
  const bool multi = request && o.question_index < request->questions.size() &&
                     request->questions[o.question_index].multi_select;
  auto& list = entry->second[o.question_index];
  if (multi) {
    auto it = std::find(list.begin(), list.end(), o.label);
    if (it != list.end()) list.erase(it);
    else list.push_back(o.label);
    return {};
  }
  if (list.size() == 1 && list.front() == o.label) {
    list.clear();
    return {};
  }
  list = {o.label};
  auto& current = app.transcript.question_index.try_emplace(o.request_id, 0).first->second;
  if (request && current == o.question_index && o.question_index + 1 < request->questions.size())
    current = o.question_index + 1;
  return {};
}

Task question_custom_text(App& app, Message& m) {
  auto& t = m.get<kind::QuestionCustomText>();
  app.transcript.question_custom_answers[{t.request_id, t.question_index}] = t.text;
  return {};
}

Task question_go_to(App& app, Message& m) {
  const auto& step = m.get<kind::QuestionGoTo>();
  const auto* request = model::find_question_request(app.session_model, step.request_id);
  if (!request || request->questions.empty()) return {};
  app.transcript.question_index[step.request_id] = std::min<std::uint64_t>(step.question_index, request->questions.size() - 1);
  return {};
}

Task question_submit(App& app, Message& m) {
  auto& target = m.get<kind::QuestionSubmit>();
  submit_question_answers(app, target.request_id);
  return {};
}

// ---- transcript items ----

Task transcript_jump_to_latest(App& app, Message&) {
  app.transcript.view_scroll_hint = 0;
  app.transcript.transcript_follow = true;
  app.transcript.scroll_pending = false;
  app.transcript.transcript_jump_pending = true;
  app.transcript.transcript_offset = 0.0f;
  return toolkit::snap_to("transcript-view", 1.0f);
}

Task message_copy(App& app, Message& m) {
  const auto& text = m.get<kind::MessageCopy>();
  if (startup::trim_unicode(text).empty()) {
    app.session_model.status_line = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::MessageHasNoText));
    return {};
  }
  app.session_model.status_line = std::string(ui::ui_text(is_chinese(app.ui_language), ui::text_key::MessageCopied));
  return toolkit::Task::clipboard_write_text(text);
}

Task transcript_item_hovered(App& app, Message& m) {
  app.transcript.hovered_item = m.get<kind::TranscriptItemHovered>();
  return {};
}

Task transcript_item_expand_toggled(App& app, Message& m) {
  const auto index = m.get<kind::TranscriptItemExpandToggled>();
  if (!app.transcript.expanded_items.erase(index)) app.transcript.expanded_items.insert(index);
  return {};
}

Task transcript_item_unhovered(App& app, Message& m) {
  if (app.transcript.hovered_item == m.get<kind::TranscriptItemUnhovered>()) app.transcript.hovered_item.reset();
  return {};
}

}  // namespace handlers
}  // namespace veknative::app
