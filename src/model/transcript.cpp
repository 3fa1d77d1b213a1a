#include "model/transcript.hpp"

#include <algorithm>

#include "vek/wire/json_access.hpp"

namespace veknative::model {

using nlohmann::json;
using vek::wire::FlatValue;
using vek::wire::saturating_u64;

namespace {

using vek::wire::json_member;

double number_or_zero(const FlatValue& usage, std::string_view key) {
  const FlatValue* v = usage.find(key);
  return v ? v->as_number() : 0.0;
}

void apply_usage(SessionTranscript& t, const FlatValue& data) {
  const FlatValue* usage = nullptr;
  if (const FlatValue* message = data.find("message")) {
    if (const FlatValue* u = message->find("usage"); u && u->is_object()) usage = u;
  }
  if (!usage) {
    if (const FlatValue* u = data.find("usage"); u && u->is_object()) usage = u;
  }
  if (!usage) return;
  const double input = number_or_zero(*usage, "inputTokens");
  const double cache_read = number_or_zero(*usage, "cacheReadTokens");
  const double cache_write = number_or_zero(*usage, "cacheWriteTokens");
  t.input_tokens += input;
  t.output_tokens += number_or_zero(*usage, "outputTokens");
  t.cache_read_tokens += cache_read;
  t.cache_write_tokens += cache_write;
  t.reasoning_tokens += number_or_zero(*usage, "reasoningTokens");
  t.total_tokens += number_or_zero(*usage, "totalTokens");
  t.assistant_messages += 1;
  t.context_tokens = input + cache_read + cache_write;
}

}  // namespace

void transcript_apply_event_effects(SessionTranscript& t, const SessionWireEvent& event) {
  const std::string_view type = event.kind;
  const FlatValue& data = *event.data;
  if (type == "turn/start") {
    t.turn_running = true;
    t.todos.clear();
  } else if (type == "turn/end") {
    t.turn_running = false;
  } else if (type == "plan/mode") {
    const FlatValue* active = data.find("active");
    t.plan_mode = active && active->as_bool();
  } else if (type == "todo/write") {
    const FlatValue* todos = data.find("todos");
    t.todos = todos ? vek::wire::read_todo_items(vek::wire::to_json(*todos)) : std::vector<TodoItem>{};
  } else if (type == "goal/change") {
    if (data.string_member("operation") == "clear") {
      t.goal.reset();
      return;
    }
    auto goal = vek::wire::read_goal_snapshot(event.data.to_json());
    if (!goal) return;
    if (t.goal && t.goal->id == goal->id) goal->activation = t.goal->activation;
    t.goal = std::move(goal);
  } else if (type == "assistant/message") {
    apply_usage(t, data);
  }
}

namespace {

bool in_seq_order(const SessionWireEvent& before, const SessionWireEvent& after) {
  return saturating_u64(before.seq) <= saturating_u64(after.seq);
}

// The items, their index and whether the events come in order, from these events (the transcript's own or a
// snapshot's records not moved in yet).
void rebuild_items_of(SessionTranscript& t, const std::vector<SessionWireEvent>& events) {
  auto projection = vek::wire::project_session_events(events);
  t.items = std::move(projection.entries);
  t.item_index = std::move(projection.tool_index);
  t.events_in_seq_order =
      std::adjacent_find(events.begin(), events.end(), [](const SessionWireEvent& a, const SessionWireEvent& b) {
        return !in_seq_order(a, b);
      }) == events.end();
}

TraceRow trace_row_of(const SessionWireEvent& event) {
  const vek::wire::TraceFields fields = vek::wire::trace_fields(event);
  return {fields.turn, fields.step};
}

void rebuild_rows_of(SessionTranscript& t, const std::vector<SessionWireEvent>& events) {
  t.trace_rows.clear();
  t.trace_rows.reserve(events.size());
  for (const SessionWireEvent& event : events) t.trace_rows.push_back(trace_row_of(event));
}

// The snapshot's transcript with no events yet: everything made from its records and header.
SessionTranscript transcript_of_records(const protocol::SessionSnapshot& snapshot) {
  SessionTranscript t;
  t.session_id = snapshot.session_id;
  if (const json* cwd = json_member(snapshot.header, "cwd"); cwd && cwd->is_string()) {
    t.cwd = cwd->get<std::string>();
  }
  t.cursor = snapshot.cursor;
  t.has_more = snapshot.has_more;
  rebuild_items_of(t, snapshot.records);
  rebuild_rows_of(t, snapshot.records);
  // Each todo list written replaces the one before (and a turn's start empties it), so only the
  // list written last is read: an agent writes one a turn or more, and reading each of a long
  // session's into a tree cost a fifth of the fold.
  const auto& records = snapshot.records;
  const auto last_todos =
      std::find_if(records.rbegin(), records.rend(), [](const SessionWireEvent& e) { return e.kind == "todo/write"; });
  const std::size_t todos_read =
      last_todos == records.rend() ? records.size() : static_cast<std::size_t>(records.rend() - last_todos) - 1;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (i == todos_read || records[i].kind != "todo/write") transcript_apply_event_effects(t, records[i]);
  if (snapshot.assistant_stream) vek::wire::read_active_attempt(t.active_attempt, *snapshot.assistant_stream);
  return t;
}

}  // namespace

void transcript_rebuild_items(SessionTranscript& t) { rebuild_items_of(t, t.events); }

void transcript_rebuild_rows(SessionTranscript& t) { rebuild_rows_of(t, t.events); }

PreparedTranscript::~PreparedTranscript() = default;

void prepare_snapshot_transcript(protocol::SessionSnapshot& snapshot) {
  auto prepared = std::make_shared<PreparedTranscript>();
  prepared->transcript = transcript_of_records(snapshot);
  prepared->records = snapshot.records.size();
  snapshot.prepared = std::move(prepared);
}

SessionTranscript transcript_from_snapshot(protocol::SessionSnapshot snapshot) {
  auto* prepared = dynamic_cast<PreparedTranscript*>(snapshot.prepared.get());
  const bool fits = prepared && !prepared->taken && prepared->records == snapshot.records.size() &&
                    prepared->transcript.session_id == snapshot.session_id;
  SessionTranscript t;
  if (fits) {
    t = std::move(prepared->transcript);
    prepared->taken = true;
  } else {
    t = transcript_of_records(snapshot);
  }
  t.events = std::move(snapshot.records);
  return t;
}

void transcript_push_event(SessionTranscript& t, SessionWireEvent event) {
  if (!t.events.empty() && !in_seq_order(t.events.back(), event)) t.events_in_seq_order = false;
  t.trace_rows.push_back(trace_row_of(event));
  transcript_apply_event_effects(t, event);
  vek::wire::project_session_event(event, t.items, t.item_index);
  if (event.kind == "assistant/message") t.active_attempt.reset();
  t.events.push_back(std::move(event));
}

std::optional<double> transcript_seq_time(const SessionTranscript& t, std::uint64_t seq) {
  const auto& events = t.events;
  const auto has = [seq](const SessionWireEvent& e) { return saturating_u64(e.seq) == seq; };
  if (t.events_in_seq_order) {
    const auto past = std::partition_point(events.begin(), events.end(),
                                           [seq](const SessionWireEvent& e) { return saturating_u64(e.seq) <= seq; });
    if (past == events.begin() || !has(*(past - 1))) return std::nullopt;
    return (past - 1)->time;
  }
  const auto last = std::find_if(events.rbegin(), events.rend(), has);
  if (last == events.rend()) return std::nullopt;
  return last->time;
}

std::uint64_t trace_seq(const SessionTranscript& t, std::size_t i) {
  return i < t.events.size() ? saturating_u64(t.events[i].seq) : 0;
}

double trace_time(const SessionTranscript& t, std::size_t i) { return i < t.events.size() ? t.events[i].time : 0; }

std::optional<double> trace_elapsed(const SessionTranscript& t, std::size_t i) {
  if (i == 0 || i >= t.events.size()) return std::nullopt;
  return std::max(t.events[i].time - t.events[i - 1].time, 0.0);
}

void transcript_forget_live_state(SessionTranscript& t) {
  t.active_attempt.reset();
  t.jobs.clear();
  t.schedules.clear();
  t.followed_job_id.reset();
  t.job_output.clear();
  t.job_output_lossy = false;
  t.schedule_catalog_size = 0;
  t.terminal.reset();
}

std::size_t transcript_held_bytes(const SessionTranscript& t, std::size_t most) {
  std::size_t bytes = t.items.size() * sizeof(TranscriptEntry) + t.trace_rows.size() * sizeof(TraceRow);
  for (const SessionWireEvent& e : t.events) {
    if (bytes > most) break;
    bytes += sizeof(SessionWireEvent) + e.data.root().held_bytes();
  }
  return bytes;
}

CatchUp transcript_catch_up(SessionTranscript& t, protocol::SessionSnapshot& snapshot) {
  auto& events = t.events;
  auto& records = snapshot.records;
  if (t.session_id != snapshot.session_id || events.empty() || records.empty()) return CatchUp::NotContinued;
  const auto same = [](const SessionWireEvent& a, const SessionWireEvent& b) {
    return a.seq == b.seq && a.time == b.time && a.kind == b.kind;
  };
  // Sequence numbers rise along the events: the snapshot's first record is the last event of its
  // sequence number that is the same, found by halving (a snapshot of all of a long session
  // starts at its first event).
  const double first = records.front().seq;
  const auto lo =
      std::partition_point(events.begin(), events.end(), [first](const SessionWireEvent& e) { return e.seq < first; });
  auto hi = std::partition_point(lo, events.end(), [first](const SessionWireEvent& e) { return !(first < e.seq); });
  while (hi != lo && !same(*(hi - 1), records.front())) --hi;
  if (hi == lo) return CatchUp::NotContinued;
  const std::size_t at = std::size_t(hi - events.begin()) - 1;
  const std::size_t overlap = events.size() - at;
  if (records.size() < overlap) return CatchUp::NotContinued;
  for (std::size_t i = 1; i < overlap; ++i)
    if (!same(events[at + i], records[i])) return CatchUp::NotContinued;
  // What the transcript showed before, for whether the snapshot brought anything: new records,
  // another folder, cursor or live reply, or live state it held that now goes.
  const bool held_live = t.active_attempt || !t.jobs.empty() || !t.schedules.empty() || t.followed_job_id ||
                         !t.job_output.empty() || t.job_output_lossy || t.schedule_catalog_size != 0 || t.terminal;
  const auto cwd_before = t.cwd;
  const double cursor_before = t.cursor;
  const bool has_more_before = t.has_more;
  transcript_forget_live_state(t);
  // The new events are copied into a store of their own: the snapshot's holds all of the session,
  // of which the transcript keeps the rest already, and would be held as long as they are.
  vek::wire::FlatBuilder own;
  for (std::size_t i = overlap; i < records.size(); ++i) {
    own.add(*records[i].data);
    records[i].data = own.value_done();
    transcript_push_event(t, std::move(records[i]));
  }
  if (const json* cwd = json_member(snapshot.header, "cwd"); cwd && cwd->is_string()) t.cwd = cwd->get<std::string>();
  t.cursor = snapshot.cursor;
  // Older pages put in front stay; whether there are more before them is what they said.
  if (at == 0) t.has_more = snapshot.has_more;
  if (snapshot.assistant_stream) vek::wire::read_active_attempt(t.active_attempt, *snapshot.assistant_stream);
  const bool same_view = !held_live && overlap == records.size() && !t.active_attempt && t.cwd == cwd_before &&
                         t.cursor == cursor_before && t.has_more == has_more_before;
  return same_view ? CatchUp::Unchanged : CatchUp::Changed;
}

void transcript_merge_older_page(SessionTranscript& t, std::vector<SessionWireEvent> page, bool has_more) {
  if (!t.events.empty()) {
    const double first = t.events.front().seq;
    std::erase_if(page, [first](const SessionWireEvent& e) { return !(e.seq < first); });
  }
  t.has_more = has_more;
  if (page.empty()) return;
  page.reserve(page.size() + t.events.size());
  std::move(t.events.begin(), t.events.end(), std::back_inserter(page));
  t.events = std::move(page);
  transcript_rebuild_items(t);
  transcript_rebuild_rows(t);
}

bool transcript_apply_goal_snapshot(SessionTranscript& t, const json& data) {
  auto goal = vek::wire::read_goal_activation(data);
  if (!goal) return false;
  if (!t.goal) {
    t.goal = std::move(goal);
    return true;
  }
  if (goal->id != t.goal->id) return false;
  if (goal->revision < t.goal->revision) return false;
  if (!goal->activation) goal->activation = t.goal->activation;
  if (*goal == *t.goal) return false;
  t.goal = std::move(goal);
  return true;
}

}  // namespace veknative::model
