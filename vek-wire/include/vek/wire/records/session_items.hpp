// Lenient readers of the items inside a session's projections: to-do items, pending questions and
// the messages queued for the next turn. They never fail: an item that lacks what it needs gives
// nothing and is skipped by the list readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vek::wire {

struct TodoItem {
  std::string content;
  std::string status;
};

struct QuestionOption {
  std::string label;
  std::optional<std::string> description;
};

struct PendingQuestion {
  std::string id;
  std::string question;
  std::vector<QuestionOption> options;
  std::optional<std::string> detail;
  std::optional<std::string> header;
  bool multi_select = false;
};

struct InboxMessage {
  std::string id;
  std::string text;
  std::vector<std::string> files;
  std::uint64_t image_count = 0;
  // The id of the request that queued it ("source"."rpcId"), when the Host names it.
  std::optional<std::string> request_id;
};
using InboxItem = InboxMessage;

std::optional<TodoItem> read_todo_item(const nlohmann::json& value);
std::optional<QuestionOption> read_question_option(const nlohmann::json& value);
std::optional<PendingQuestion> read_question(const nlohmann::json& value);
std::optional<InboxMessage> read_inbox_message(const nlohmann::json& value);

inline std::optional<PendingQuestion> read_question_item(const nlohmann::json& value) { return read_question(value); }
inline std::optional<InboxMessage> read_inbox_item(const nlohmann::json& value) { return read_inbox_message(value); }

// Every element of `array` read by the item reader; elements that give nothing are skipped, and
// a value that is no array gives the empty list.
std::vector<TodoItem> read_todo_items(const nlohmann::json& array);
std::vector<PendingQuestion> read_questions(const nlohmann::json& array);
std::vector<InboxMessage> read_inbox_messages(const nlohmann::json& array);

}  // namespace vek::wire
