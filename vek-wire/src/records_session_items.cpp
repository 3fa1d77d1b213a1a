#include "vek/wire/records/session_items.hpp"

#include <nlohmann/json.hpp>
#include "vek/wire/json_access.hpp"

namespace vek::wire {

namespace {

using json = nlohmann::json;

template <class T, class F>
std::vector<T> read_each(const json& array, F reader) {
  std::vector<T> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (auto item = reader(element)) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

std::optional<TodoItem> read_todo_item(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* content = json_string_member(value, "content");
  if (!content) return std::nullopt;
  const auto* status = json_string_member(value, "status");
  return TodoItem{*content, status ? *status : std::string("pending")};
}

std::optional<QuestionOption> read_question_option(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* label = json_string_member(value, "label");
  if (!label) return std::nullopt;
  return QuestionOption{*label, json_optional_string(value, "description")};
}

std::optional<PendingQuestion> read_question(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* question = json_string_member(value, "question");
  if (!question) return std::nullopt;
  PendingQuestion q;
  q.question = *question;
  if (const auto* id = json_string_member(value, "id")) q.id = *id;
  auto options = value.find("options");
  if (options != value.end()) q.options = read_each<QuestionOption>(*options, read_question_option);
  q.detail = json_optional_string(value, "detail");
  q.header = json_optional_string(value, "header");
  auto multi = value.find("multiSelect");
  q.multi_select = multi != value.end() && multi->is_boolean() && multi->get<bool>();
  return q;
}

std::optional<InboxMessage> read_inbox_message(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* id = json_string_member(value, "id");
  auto content = value.find("content");
  if (!id || content == value.end() || !content->is_array()) return std::nullopt;
  InboxMessage m;
  m.id = *id;
  for (const auto& part : *content) {
    if (!part.is_object()) continue;
    const auto* type = json_string_member(part, "type");
    if (!type) continue;
    if (*type == "image") {
      ++m.image_count;
    } else if (*type == "text") {
      if (const auto* text = json_string_member(part, "text")) {
        if (!m.text.empty()) m.text += '\n';
        m.text += *text;
      }
    } else if (*type == "file") {
      std::string name = "file";
      auto attachment = part.find("attachment");
      if (attachment != part.end() && attachment->is_object()) {
        if (const auto* n = json_string_member(*attachment, "name")) name = *n;
      }
      m.files.push_back(std::move(name));
    }
  }
  auto source = value.find("source");
  if (source != value.end() && source->is_object())
    if (const auto* rpc = json_string_member(*source, "rpcId")) m.request_id = *rpc;
  return m;
}

std::vector<TodoItem> read_todo_items(const json& array) { return read_each<TodoItem>(array, read_todo_item); }

std::vector<PendingQuestion> read_questions(const json& array) {
  return read_each<PendingQuestion>(array, read_question);
}

std::vector<InboxMessage> read_inbox_messages(const json& array) {
  return read_each<InboxMessage>(array, read_inbox_message);
}

}  // namespace vek::wire
