// Session records: the session list, search hits and the events of a session's history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/flat_json.hpp"
#include "vek/wire/result.hpp"

namespace vek::wire {

// One session as the session list shows it.
struct SessionSummary {
  bool agent_available = false;
  std::optional<std::string> format_status;
  std::string session_id;  // required
  double updated_at = 0;
  bool running = false;
  bool blank = false;
  std::optional<std::string> parent_session_id;
  std::optional<std::string> origin;
  std::optional<std::string> cwd;
  std::optional<nlohmann::json> projections;
  // Never read from the wire: set by the session model when a rename succeeds.
  std::optional<std::string> title_override;
};

// The value of "session/list".
struct SessionListValue {
  std::vector<SessionSummary> items;
};

// One hit of "session/search".
struct SessionSearchItem {
  std::string session_id;  // required
  std::string snippet;     // required
};

// One event of a session's history ("type" is held in `kind`).
struct SessionWireEvent {
  std::string kind;  // required
  double seq = 0;    // required
  double time = 0;   // required
  FlatJson data;  // read-only: FlatJson::to_json() for a tree to hand on or edit
  bool ignorable = false;
};

Result<SessionListValue> read_session_list_value(nlohmann::json value);
Result<std::vector<SessionSummary>> read_session_summaries(nlohmann::json value);
Result<SessionSummary> read_session_summary(nlohmann::json value);
Result<SessionSearchItem> read_session_search_item(nlohmann::json value);
Result<SessionWireEvent> read_session_wire_event(nlohmann::json value);

// Whether these events (in the order of their sequence numbers) have one of that sequence
// number, time and kind.
bool records_have_event(const std::vector<SessionWireEvent>& records, double seq, double time, std::string_view kind);
// The events of the elements of a "records" array of a session page or snapshot: each element's
// "event" read as a SessionWireEvent; elements without "event" or whose event does not read are
// left out, the rest keep their order. A value that is no array gives no events.
std::vector<SessionWireEvent> session_page_events(const nlohmann::json& records);
// The same, consuming the array (no copy of the events' payloads).
std::vector<SessionWireEvent> session_page_events(nlohmann::json&& records);

// The lenient form of read_session_search_item: nothing when the hit does not read.
std::optional<SessionSearchItem> decode_search_item(const nlohmann::json& value);

// The hits under "items" of a "session/search" reply; rows that do not read are left out.
std::vector<SessionSearchItem> session_search_items(const nlohmann::json& reply);

inline Result<std::vector<SessionSummary>> read_session_summary_list(nlohmann::json value) {
  return read_session_summaries(std::move(value));
}
inline std::vector<SessionWireEvent> read_page_records(const nlohmann::json& records) {
  return session_page_events(records);
}

std::string debug_string(const SessionSummary& r);
std::string debug_string(const SessionListValue& r);
std::string debug_string(const SessionSearchItem& r);
std::string debug_string(const SessionWireEvent& r);

}  // namespace vek::wire
