// Session records: the session list, search hits and the events of a session's history.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The kind of a session's event (its "type"). The kinds this client reads are kept as a pointer
// into one table of their texts; any other kind the Host sends is kept as a text of its own. Either
// way it reads as its text.
class EventKind {
 public:
  EventKind() = default;
  // NOLINTBEGIN(google-explicit-constructor): a kind stands in for its text
  EventKind(std::string_view text);
  EventKind(const std::string& text) : EventKind(std::string_view(text)) {}
  EventKind(const char* text) : EventKind(std::string_view(text)) {}
  // NOLINTEND(google-explicit-constructor)
  EventKind(const EventKind& other) : text_(other.known() ? other.text_ : new std::string(*other.text_)) {}
  EventKind(EventKind&& other) noexcept : text_(std::exchange(other.text_, known_empty())) {}
  EventKind& operator=(const EventKind& other) {
    if (this != &other) *this = EventKind(other);
    return *this;
  }
  EventKind& operator=(EventKind&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~EventKind() {
    if (!is_known(text_)) delete text_;
  }

  const std::string& str() const { return *text_; }
  std::string_view view() const { return *text_; }
  operator const std::string&() const { return *text_; }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return *text_; }    // NOLINT(google-explicit-constructor)
  bool empty() const { return text_->empty(); }
  std::size_t size() const { return text_->size(); }
  const char* data() const { return text_->data(); }
  const char* c_str() const { return text_->c_str(); }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
  // Whether the kind is one of the table's (held without a text of its own).
  bool known() const { return is_known(text_); }

  friend bool operator==(const EventKind& a, const EventKind& b) { return a.view() == b.view(); }
  friend bool operator==(const EventKind& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const EventKind& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const EventKind& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend auto operator<=>(const EventKind& a, const EventKind& b) { return a.view() <=> b.view(); }
  template <class Stream>
  requires requires(Stream& os, std::string_view v) { os << v; }
  friend Stream& operator<<(Stream& os, const EventKind& k) { return os << k.view(); }

 private:
  static const std::string* known_empty();
  static bool is_known(const std::string* text);
  const std::string* text_ = known_empty();
};
static_assert(sizeof(EventKind) == sizeof(void*));

inline void to_json(nlohmann::json& j, const EventKind& kind) { j = kind.str(); }

// One event of a session's history ("type" is held in `kind`).
struct SessionWireEvent {
  EventKind kind;   // required
  double seq = 0;   // required
  double time = 0;  // required
  FlatJson data;    // read-only: FlatJson::to_json() for a tree to hand on or edit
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
