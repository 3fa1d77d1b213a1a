// The records of the platform's ticket service as the program reads them: the user's identity,
// tickets with their closed sets of names, a page of tickets, one ticket's detail, the replies to
// creating and moving a ticket, the configuration centre's snapshot and the success rate; and the
// error of every request to the service.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.hpp"
#include "tickets/json_value.hpp"

namespace veknative::tickets {

// ---- the error of every request ----

struct TicketsError {
  enum class Kind : std::uint8_t { NotSignedIn, SessionExpired, Forbidden, Unavailable, Network, BadResponse };
  // Why a reply was a BadResponse: its carried text has a wording per language.
  enum class Unreadable : std::uint8_t { None, NotJson, NoData };
  Kind kind = Kind::NotSignedIn;
  std::string text;  // carried by Forbidden, Unavailable, Network and BadResponse
  Unreadable unreadable = Unreadable::None;
  std::uint16_t status = 0;  // of an unreadable reply
  friend bool operator==(const TicketsError&, const TicketsError&) = default;
};

// ---- identity ----

struct Me {
  std::string user_id;
  std::string display;
  std::vector<std::string> roles;
  std::vector<std::string> permissions;
  friend bool operator==(const Me&, const Me&) = default;
};

inline constexpr std::string_view kScopeConfigRead = "vek:config:read";
inline constexpr std::string_view kScopeRequirementCreate = "vek:requirement:create";
inline constexpr std::string_view kScopeDefectCreate = "vek:defect:create";

// Whether one of the user's permission patterns grants `scope`: equal bytes, or a pattern whose
// last byte is "*" and whose rest begins the scope.
bool me_can(const Me& me, std::string_view scope);
// The role the identity line names: "pm", else "tester", else the first role; none when empty.
std::optional<std::string_view> shown_role(const Me& me);

// ---- tickets ----

enum class TicketKind : std::uint8_t { Requirement, Defect };
enum class TicketPriority : std::uint8_t { P0, P1, P2, P3 };
enum class TicketStatus : std::uint8_t {
  Draft,
  AwaitingConfirmation,
  Queued,
  Running,
  AwaitingVerification,
  Done,
  Rejected,
  Blocked,
};

// The wire names, in declaration order.
inline constexpr std::array<std::string_view, 2> kTicketKindNames{"requirement", "defect"};
inline constexpr std::array<std::string_view, 4> kTicketPriorityNames{"p0", "p1", "p2", "p3"};
inline constexpr std::array<std::string_view, 8> kTicketStatusNames{
    "draft", "awaiting_confirmation", "queued", "running", "awaiting_verification", "done", "rejected", "blocked"};

inline std::string_view kind_name(TicketKind k) { return kTicketKindNames[static_cast<std::size_t>(k)]; }
inline std::string_view priority_name(TicketPriority p) { return kTicketPriorityNames[static_cast<std::size_t>(p)]; }
inline std::string_view status_name(TicketStatus s) { return kTicketStatusNames[static_cast<std::size_t>(s)]; }

struct Ticket {
  std::int64_t id = 0;
  std::string ticket_no;
  TicketKind kind = TicketKind::Requirement;
  std::string product_id;
  std::string title;
  std::string author_sub;
  std::string author_display;
  std::string body;
  TicketPriority priority = TicketPriority::P0;
  TicketStatus state = TicketStatus::Draft;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  JsonValue repro;
  friend bool operator==(const Ticket&, const Ticket&) = default;
};

struct TicketPage {
  std::vector<Ticket> tickets;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t page_size = 0;
  friend bool operator==(const TicketPage&, const TicketPage&) = default;
};

struct TicketDetail {
  Ticket ticket;
  std::vector<JsonValue> timeline;
  std::vector<JsonValue> runs;
  friend bool operator==(const TicketDetail&, const TicketDetail&) = default;
};

struct Created {
  Ticket ticket;
  bool deduped = false;
  friend bool operator==(const Created&, const Created&) = default;
};

struct Wrapped {
  Ticket ticket;
  friend bool operator==(const Wrapped&, const Wrapped&) = default;
};

// One timeline entry or run as the detail view reads it (fallbacks for missing keys).
struct TimelineEntry {
  std::string event_type;
  std::string from_state = "-";
  std::string to_state = "-";
  std::string actor_sub;
};
TimelineEntry timeline_entry(const JsonValue& v);
struct RunEntry {
  std::string run_no;
  std::string state;
  std::string branch;
};
RunEntry run_entry(const JsonValue& v);
// The `run_no` of the first run, over all runs, whose state is exactly "running".
std::optional<std::string> running_run_no(const TicketDetail& detail);

// ---- configuration centre and success rate ----

struct ConfigGroup {
  std::uint8_t id = 0;
  std::string label;
  std::string label_en;
  friend bool operator==(const ConfigGroup&, const ConfigGroup&) = default;
};

struct ConfigItem {
  std::string key;
  std::uint8_t group = 0;
  std::string label;
  std::string label_en;
  std::string kind;
  std::string default_value;  // wire key "default"
  std::string note;
  bool four_eyes = false;
  std::string value;
  std::string source;
  bool writable = false;
  friend bool operator==(const ConfigItem&, const ConfigItem&) = default;
};

struct ConfigSnapshot {
  std::vector<ConfigItem> items;
  std::vector<ConfigGroup> groups;
  friend bool operator==(const ConfigSnapshot&, const ConfigSnapshot&) = default;
};

struct SuccessRate {
  std::int64_t window_days = 0;
  std::int64_t min_samples = 0;
  std::int64_t finished = 0;
  std::int64_t done = 0;
  std::int64_t retries = 0;
  double success_rate = 0;
  bool insufficient = false;
  friend bool operator==(const SuccessRate&, const SuccessRate&) = default;
};

}  // namespace veknative::tickets
