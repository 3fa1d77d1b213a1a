// The open session's transcript: its events as received and everything derived from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/host_records.hpp"
#include "model/terminal_pane.hpp"
#include "protocol/host_event.hpp"
#include "vek/wire/goal.hpp"
#include "vek/wire/projection.hpp"
#include "vek/wire/records/session_items.hpp"

namespace veknative::model {

using vek::wire::GoalRecord;
using vek::wire::SessionWireEvent;
using vek::wire::StreamingAttempt;
using vek::wire::TodoItem;
using vek::wire::ToolIndex;
using vek::wire::TranscriptEntry;

// One event's row of the trajectory table: the turn and step its event's data names. What else the
// row shows is its event's own, read when the row is drawn: its seq and time (trace_seq,
// trace_time), the gap since the event before it (trace_elapsed), its kind and its text
// (vek::wire::trace_text). A long session holds one of these for each of its events.
// A turn's or step's number a row may lack, in 32 bits: the largest stands for none, and a number
// read that large (counts saturate there) is kept as the one below it.
class RowCount {
 public:
  RowCount() = default;
  RowCount(std::uint32_t n) : n_(n == kNone ? kNone - 1 : n) {}  // NOLINT(google-explicit-constructor)
  RowCount(std::optional<std::uint32_t> n)
      : RowCount(n ? RowCount(*n) : RowCount()) {}  // NOLINT(google-explicit-constructor)
  explicit operator bool() const { return n_ != kNone; }
  std::uint32_t operator*() const { return n_; }
  operator std::optional<std::uint32_t>() const {  // NOLINT(google-explicit-constructor)
    return n_ == kNone ? std::nullopt : std::optional<std::uint32_t>(n_);
  }
  friend bool operator==(const RowCount&, const RowCount&) = default;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t n_ = kNone;
};

struct TraceRow {
  RowCount turn;
  RowCount step;
  friend bool operator==(const TraceRow&, const TraceRow&) = default;
};
static_assert(sizeof(TraceRow) <= 8);

struct SessionTranscript {
  std::string session_id;
  std::vector<SessionWireEvent> events;  // older pages are put in front
  std::vector<TranscriptEntry> items;
  std::vector<TraceRow> trace_rows;  // one per event, at its index
  std::vector<TodoItem> todos;
  std::optional<std::string> cwd;
  std::optional<GoalRecord> goal;
  std::optional<StreamingAttempt> active_attempt;
  ToolIndex item_index;
  // Whether the events' sequence numbers (as counts) never fall from one to the next, as the Host
  // sends them: their times are then found by halving (transcript_seq_time).
  bool events_in_seq_order = true;
  double cursor = 0;
  // Usage sums over the assistant messages of the snapshot and of the events pushed since.
  double input_tokens = 0;
  double output_tokens = 0;
  double cache_read_tokens = 0;
  double cache_write_tokens = 0;
  double reasoning_tokens = 0;
  double total_tokens = 0;
  std::uint64_t assistant_messages = 0;
  double context_tokens = 0;  // input + cache read + cache write of the last assistant message
  bool has_more = false;
  bool plan_mode = false;
  bool turn_running = false;

  // Background jobs, schedules and the followed job's output of the open session.
  std::vector<JobRecord> jobs;
  std::vector<ScheduleItem> schedules;
  std::optional<std::string> followed_job_id;
  std::string job_output;
  bool job_output_lossy = false;
  std::uint64_t schedule_catalog_size = 0;
  // The terminal the Host opened for it; it stays, "closed", after the Host closes it.
  std::optional<TerminalPane> terminal;
};

// A snapshot's transcript made on the Host client's thread, all of it but its events: those stay
// the snapshot's records until the fold moves them in. `records`: how many it was made from.
struct PreparedTranscript final : protocol::PreparedSnapshot {
  SessionTranscript transcript;
  std::size_t records = 0;
  bool taken = false;  // the fold moved `transcript` out
  ~PreparedTranscript() override;
};

// Makes the snapshot's transcript, but for its events, into `snapshot.prepared`; the Host client
// runs it on its own thread (HostClientOptions::prepare_snapshot) so that the window's thread only
// takes the transcript in.
void prepare_snapshot_transcript(protocol::SessionSnapshot& snapshot);
// The snapshot's transcript: the one prepared with it, when there is one made from its records and
// not taken yet, with the records moved in as its events; else folded here from the records. Both
// give the same transcript.
SessionTranscript transcript_from_snapshot(protocol::SessionSnapshot snapshot);
void transcript_push_event(SessionTranscript& t, SessionWireEvent event);
// Brings a transcript kept from earlier up to date from a new snapshot of its session when the
// snapshot continues it: the snapshot's first record is one of its events, the records after it
// are its events after that one (same seq, time and kind) up to its end, and only the records
// past its end are new; those are pushed as live events are. The snapshot's header, cursor and
// live reply replace the transcript's, and what the Host reports apart from the events (jobs,
// schedules, the terminal) starts empty, as a transcript made from the snapshot has it. False
// (and the transcript unchanged) when the snapshot does not continue it. `Unchanged`: it continued
// it and brought nothing the transcript shows (no record past its end, the same folder, cursor and
// page, no live reply, and no live state the transcript held).
enum class CatchUp : std::uint8_t { NotContinued, Unchanged, Changed };
CatchUp transcript_catch_up(SessionTranscript& t, protocol::SessionSnapshot& snapshot);
// Drops what the Host reports of the session apart from its events; they come again once the
// session is followed again.
void transcript_forget_live_state(SessionTranscript& t);
// The bytes a transcript holds: its events' records, its items and its trace rows. Counted only
// until they pass `most` (for whether it fits in that many): then some count past it.
std::size_t transcript_held_bytes(const SessionTranscript& t, std::size_t most = SIZE_MAX);
void transcript_merge_older_page(SessionTranscript& t, std::vector<SessionWireEvent> page, bool has_more);
// Takes the goal the Host reported; false when it changed nothing (no goal, another goal's, an
// older revision, or the same goal again).
bool transcript_apply_goal_snapshot(SessionTranscript& t, const nlohmann::json& data);
void transcript_apply_event_effects(SessionTranscript& t, const SessionWireEvent& event);
void transcript_rebuild_items(SessionTranscript& t);
void transcript_rebuild_rows(SessionTranscript& t);
// The time of the last event whose sequence number, as a count (vek::wire::saturating_u64), is
// `seq`; none when no event has it.
std::optional<double> transcript_seq_time(const SessionTranscript& t, std::uint64_t seq);
// The trajectory fields of the row at `i` that are its event's: its sequence number as a count,
// its time (0 for both past the events), and the gap since the event before it, never below 0
// (none for the first event and past the events).
std::uint64_t trace_seq(const SessionTranscript& t, std::size_t i);
double trace_time(const SessionTranscript& t, std::size_t i);
std::optional<double> trace_elapsed(const SessionTranscript& t, std::size_t i);

}  // namespace veknative::model
