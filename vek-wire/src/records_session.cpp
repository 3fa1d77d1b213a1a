#include "records_desc.hpp"

#include <algorithm>
#include <array>
#include <functional>

using namespace vek::wire;
using vek::wire::detail::kDefault;
using vek::wire::detail::kRequired;

VEK_DEFINE_RECORD(
    SessionSummary, "SessionSummary", VEK_FIELD(SessionSummary, agent_available, "agentAvailable", kDefault),
    VEK_FIELD(SessionSummary, format_status, "formatStatus", kDefault),
    VEK_FIELD(SessionSummary, session_id, "sessionId", kRequired),
    VEK_FIELD(SessionSummary, updated_at, "updatedAt", kDefault),
    VEK_FIELD(SessionSummary, running, "running", kDefault), VEK_FIELD(SessionSummary, blank, "blank", kDefault),
    VEK_FIELD(SessionSummary, parent_session_id, "parentSessionId", kDefault),
    VEK_FIELD(SessionSummary, origin, "origin", kDefault), VEK_FIELD(SessionSummary, cwd, "cwd", kDefault),
    VEK_FIELD(SessionSummary, projections, "projections", kDefault), VEK_MEMORY_FIELD(SessionSummary, title_override))

VEK_DEFINE_RECORD(SessionListValue, "SessionListValue", VEK_FIELD(SessionListValue, items, "items", kDefault))

VEK_DEFINE_RECORD(SessionSearchItem, "SessionSearchItem",
                  VEK_FIELD(SessionSearchItem, session_id, "sessionId", kRequired),
                  VEK_FIELD(SessionSearchItem, snippet, "snippet", kRequired))

VEK_DEFINE_RECORD(SessionWireEvent, "SessionWireEvent", VEK_FIELD(SessionWireEvent, kind, "type", kRequired),
                  VEK_FIELD(SessionWireEvent, seq, "seq", kRequired),
                  VEK_FIELD(SessionWireEvent, time, "time", kRequired),
                  VEK_FIELD(SessionWireEvent, data, "data", kDefault),
                  VEK_FIELD(SessionWireEvent, ignorable, "ignorable", kDefault))

namespace vek::wire {

namespace {
// The kinds of event this client reads, the empty kind first. Never destroyed, so a kind held by
// a static object reads its text to the end.
const std::array<std::string, 21>& known_kinds() {
  static const auto* table = new std::array<std::string, 21>{
      "",
      "turn/start",
      "turn/end",
      "step/start",
      "step/end",
      "tool/call",
      "tool/result",
      "user/message",
      "assistant/message",
      "assistant/attempt",
      "developer/message",
      "system/message",
      "session/title",
      "request/header",
      "request/context",
      "approval/asked",
      "approval/decided",
      "approval/request",
      "goal/change",
      "todo/write",
      "plan/mode",
  };
  return *table;
}
}  // namespace

EventKind::EventKind(std::string_view text) {
  for (const std::string& known : known_kinds()) {
    if (known == text) {
      text_ = &known;
      return;
    }
  }
  text_ = new std::string(text);
}

const std::string* EventKind::known_empty() { return known_kinds().data(); }

bool EventKind::is_known(const std::string* text) {
  const auto& table = known_kinds();
  return !std::less<>()(text, table.data()) && std::less<>()(text, table.data() + table.size());
}

namespace detail {

ReadError read_value(json& v, EventKind& out) {
  if (!v.is_string()) return invalid_type_error(v, "a string");
  out = EventKind(v.get_ref<const std::string&>());
  return std::nullopt;
}

void debug_value(std::string& out, const EventKind& v) { debug_value(out, v.str()); }

}  // namespace detail

VEK_RECORD_READERS(SessionSummary, read_session_summary)
VEK_RECORD_READERS(SessionListValue, read_session_list_value)
VEK_RECORD_READERS(SessionSearchItem, read_session_search_item)
VEK_RECORD_READERS(SessionWireEvent, read_session_wire_event)
VEK_LIST_READER(SessionSummary, read_session_summaries)

bool records_have_event(const std::vector<SessionWireEvent>& records, double seq, double time, std::string_view kind) {
  // Sequence numbers rise along the records: the first of that number is found by halving.
  auto it =
      std::partition_point(records.begin(), records.end(), [seq](const SessionWireEvent& e) { return e.seq < seq; });
  for (; it != records.end() && !(seq < it->seq); ++it)
    if (it->time == time && it->kind == kind) return true;
  return false;
}

std::vector<SessionWireEvent> session_page_events(const nlohmann::json& records) {
  std::vector<SessionWireEvent> events;
  if (!records.is_array()) return events;
  events.reserve(records.size());
  for (const auto& element : records) {
    if (!element.is_object()) continue;
    auto it = element.find("event");
    if (it == element.end()) continue;
    auto event = read_session_wire_event(*it);
    if (event.ok()) events.push_back(std::move(event).value());
  }
  return events;
}

std::vector<SessionWireEvent> session_page_events(nlohmann::json&& records) {
  std::vector<SessionWireEvent> events;
  if (!records.is_array()) return events;
  events.reserve(records.size());
  for (auto& element : records) {
    if (!element.is_object()) continue;
    auto it = element.find("event");
    if (it == element.end()) continue;
    auto event = read_session_wire_event(std::move(*it));
    if (event.ok()) events.push_back(std::move(event).value());
  }
  return events;
}

std::optional<SessionSearchItem> decode_search_item(const nlohmann::json& value) {
  auto item = read_session_search_item(value);
  if (!item.ok()) return std::nullopt;
  return std::move(item).value();
}

std::vector<SessionSearchItem> session_search_items(const nlohmann::json& reply) {
  std::vector<SessionSearchItem> hits;
  if (!reply.is_object()) return hits;
  auto it = reply.find("items");
  if (it == reply.end() || !it->is_array()) return hits;
  for (const auto& element : *it) {
    if (auto hit = decode_search_item(element)) hits.push_back(std::move(*hit));
  }
  return hits;
}

}  // namespace vek::wire
