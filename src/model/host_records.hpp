// Plain records read from the loosely typed lists that some Host events carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vek/wire/records/session_items.hpp"

namespace veknative::model {

// One background job of a session.
struct JobRecord {
  std::string id;
  std::string kind;
  std::string label;
  std::string status = "unknown";
  std::optional<std::string> progress;
  std::optional<std::string> detail;
  double startedAt = 0.0;
  std::optional<double> finishedAt;
  friend bool operator==(const JobRecord&, const JobRecord&) = default;
};

// A job that has ended (a finish time, or a status that only an ended job has) can no longer be
// killed.
inline bool job_ended(const JobRecord& job) {
  if (job.finishedAt) return true;
  for (const char* word : {"exited", "finished", "succeeded", "completed", "failed", "killed", "cancelled"})
    if (job.status == word) return true;
  return false;
}

// One scheduled reminder; the Host's `scheduledAt` text is kept unparsed.
struct ScheduleItem {
  std::string id;
  std::string title;
  std::string kind;
  std::string prompt;
  std::string scheduledAt;
  friend bool operator==(const ScheduleItem&, const ScheduleItem&) = default;
};

// Never fails: a non-object gives every default.
JobRecord read_job_record(const nlohmann::json& value);
ScheduleItem read_schedule_item(const nlohmann::json& value);

// The data's "questions" array read element by element with the wire's question reader
// (unreadable elements skipped); empty when "questions" is missing or no array.
std::vector<vek::wire::PendingQuestion> read_questions(const nlohmann::json& data);

// The id up to its first "-" (the whole id when it has none): how a session without a title is
// named.
std::string session_short_id(std::string_view session_id);
// "Session " followed by the short id.
std::string session_fallback_title(std::string_view session_id);

}  // namespace veknative::model
