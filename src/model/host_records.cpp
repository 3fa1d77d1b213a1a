#include "model/host_records.hpp"

#include <nlohmann/json.hpp>

namespace veknative::model {

using nlohmann::json;

namespace {

const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& v, const char* key) {
  const json* m = member(v, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

std::optional<double> number_member(const json& v, const char* key) {
  const json* m = member(v, key);
  if (m && m->is_number()) return m->get<double>();
  return std::nullopt;
}

}  // namespace

JobRecord read_job_record(const json& value) {
  JobRecord r;
  r.id = string_member(value, "id").value_or("");
  r.kind = string_member(value, "kind").value_or("");
  r.label = string_member(value, "label").value_or("");
  r.status = string_member(value, "status").value_or("unknown");
  r.progress = string_member(value, "progress");
  r.detail = string_member(value, "detail");
  r.startedAt = number_member(value, "startedAt").value_or(0.0);
  r.finishedAt = number_member(value, "finishedAt");
  return r;
}

ScheduleItem read_schedule_item(const json& value) {
  ScheduleItem s;
  s.id = string_member(value, "id").value_or("");
  s.title = string_member(value, "title").value_or("");
  s.kind = string_member(value, "kind").value_or("");
  s.prompt = string_member(value, "prompt").value_or("");
  s.scheduledAt = string_member(value, "scheduledAt").value_or("");
  return s;
}

std::vector<vek::wire::PendingQuestion> read_questions(const json& data) {
  const json* qs = member(data, "questions");
  if (!qs || !qs->is_array()) return {};
  return vek::wire::read_questions(*qs);
}

std::string session_fallback_title(std::string_view session_id) {
  const auto dash = session_id.find('-');
  std::string out = "Session ";
  out += session_id.substr(0, dash);
  return out;
}

}  // namespace veknative::model
