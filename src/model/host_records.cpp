#include "model/host_records.hpp"

#include <nlohmann/json.hpp>
#include "vek/wire/json_access.hpp"

namespace veknative::model {

using nlohmann::json;
using vek::wire::json_member;
using vek::wire::json_optional_string;
using vek::wire::json_string_member;

namespace {

std::optional<double> number_member(const json& v, const char* key) {
  const json* m = json_member(v, key);
  if (m && m->is_number()) return m->get<double>();
  return std::nullopt;
}

}  // namespace

JobRecord read_job_record(const json& value) {
  JobRecord r;
  r.id = json_optional_string(value, "id").value_or("");
  r.kind = json_optional_string(value, "kind").value_or("");
  r.label = json_optional_string(value, "label").value_or("");
  r.status = json_optional_string(value, "status").value_or("unknown");
  r.progress = json_optional_string(value, "progress");
  r.detail = json_optional_string(value, "detail");
  r.startedAt = number_member(value, "startedAt").value_or(0.0);
  r.finishedAt = number_member(value, "finishedAt");
  return r;
}

ScheduleItem read_schedule_item(const json& value) {
  ScheduleItem s;
  s.id = json_optional_string(value, "id").value_or("");
  s.title = json_optional_string(value, "title").value_or("");
  s.kind = json_optional_string(value, "kind").value_or("");
  s.prompt = json_optional_string(value, "prompt").value_or("");
  s.scheduledAt = json_optional_string(value, "scheduledAt").value_or("");
  return s;
}

std::vector<vek::wire::PendingQuestion> read_questions(const json& data) {
  const json* qs = json_member(data, "questions");
  if (!qs || !qs->is_array()) return {};
  return vek::wire::read_questions(*qs);
}

std::string session_short_id(std::string_view session_id) {
  return std::string(session_id.substr(0, session_id.find('-')));
}

std::string session_fallback_title(std::string_view session_id) { return "Session " + session_short_id(session_id); }

}  // namespace veknative::model
