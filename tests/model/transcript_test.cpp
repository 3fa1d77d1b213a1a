// Transcript state: snapshot effects, usage sums, gaps, older pages, goals; a snapshot's
// transcript prepared on the Host client's thread; tool-step groups; model, settings and plugin
// events; explorer and job events; malformed payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/analysis.hpp"
#include "model/session_model.hpp"
#include "model/transcript.hpp"

namespace veknative::model {
namespace {

namespace ev = protocol::ev;
using nlohmann::json;
using vek::wire::SessionWireEvent;

SessionWireEvent wire(std::string kind, double seq, double time = 0, json data = json::object()) {
  return SessionWireEvent{std::move(kind), seq, time, std::move(data), false};
}

SessionWireEvent tool_call(double seq, std::string id) {
  return wire("tool/call", seq, seq, json{{"callId", id}, {"name", "bash"}, {"arguments", "{}"}});
}

SessionTranscript from_events(std::vector<SessionWireEvent> events, bool has_more = false) {
  protocol::SessionSnapshot s;
  s.session_id = "s";
  s.records = std::move(events);
  s.has_more = has_more;
  return transcript_from_snapshot(std::move(s));
}

// The time the transcript gives for each of its events' sequence numbers.
std::map<std::uint64_t, double> seq_times(const SessionTranscript& t) {
  std::map<std::uint64_t, double> out;
  for (const auto& e : t.events) {
    const std::uint64_t seq = vek::wire::saturating_u64(e.seq);
    if (auto time = transcript_seq_time(t, seq)) out[seq] = *time;
  }
  return out;
}

std::vector<double> seqs(const SessionTranscript& t) {
  std::vector<double> out;
  for (const auto& e : t.events) out.push_back(e.seq);
  return out;
}

TEST(Transcript, UsageSumsCountSnapshotAndPushedMessagesOnly) {
  auto t = from_events({wire("assistant/message", 1, 1,
                             {{"message", {{"usage", {{"inputTokens", 100}, {"cacheReadTokens", 50}, {"outputTokens", 10}}}}}})});
  transcript_push_event(t, wire("assistant/message", 2, 2, {{"message", {{"usage", {{"inputTokens", 200}}}}}}));
  EXPECT_DOUBLE_EQ(t.input_tokens, 300);
  EXPECT_DOUBLE_EQ(t.output_tokens, 10);
  EXPECT_DOUBLE_EQ(t.cache_read_tokens, 50);
  EXPECT_EQ(t.assistant_messages, 2u);
  EXPECT_DOUBLE_EQ(t.context_tokens, 200);

  // The outer usage when the message has none; floats add, strings add 0; none at all: no count.
  transcript_push_event(t, wire("assistant/message", 3, 3, {{"message", json::object()}, {"usage", {{"inputTokens", 5}}}}));
  transcript_push_event(t, wire("assistant/message", 4, 4, {{"usage", {{"outputTokens", 12.5}, {"inputTokens", "9"}}}}));
  transcript_push_event(t, wire("assistant/message", 5, 5, {{"message", {{"text", "x"}}}}));
  EXPECT_DOUBLE_EQ(t.input_tokens, 305);
  EXPECT_DOUBLE_EQ(t.output_tokens, 22.5);
  EXPECT_EQ(t.assistant_messages, 4u);
  EXPECT_DOUBLE_EQ(t.context_tokens, 0);

  // Older pages are never counted.
  transcript_merge_older_page(t, {wire("assistant/message", 0, 0, {{"usage", {{"inputTokens", 1000}}}})}, false);
  EXPECT_DOUBLE_EQ(t.input_tokens, 305);
  EXPECT_EQ(t.events.size(), 6u);
}

TEST(Transcript, OlderPagesDropTheOverlapAndRebuild) {
  std::vector<SessionWireEvent> loaded;
  for (int s = 6; s <= 8; ++s) loaded.push_back(wire("x", s, s * 10));
  auto t = from_events(loaded, true);
  std::vector<SessionWireEvent> page;
  for (int s = 1; s <= 10; ++s) page.push_back(wire("x", s, s * 10));
  transcript_merge_older_page(t, page, true);
  EXPECT_EQ(seqs(t), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(t.trace_rows.size(), t.events.size());
  EXPECT_FALSE(trace_elapsed(t, 0));
  EXPECT_DOUBLE_EQ(*trace_elapsed(t, 5), 10);
  EXPECT_EQ(seq_times(t).size(), 8u);
  EXPECT_EQ(transcript_seq_time(t, 1), 10);

  // A page wholly inside what is loaded changes only has_more.
  transcript_merge_older_page(t, {wire("x", 3, 0), wire("x", 7, 0)}, false);
  EXPECT_FALSE(t.has_more);
  EXPECT_EQ(t.events.size(), 8u);

  // Into an empty transcript the whole page goes.
  auto empty = from_events({});
  transcript_merge_older_page(empty, {wire("x", 4), wire("x", 2)}, true);
  EXPECT_EQ(seqs(empty), (std::vector<double>{4, 2}));
}

// An event's time by its sequence number (as a count): the last event of that number counts,
// in order or not, and whether the events came by snapshot, one at a time or an older page.
TEST(Transcript, SeqTimeFindsTheLastEventOfItsNumber) {
  const auto pushed = [](std::vector<SessionWireEvent> first, std::vector<SessionWireEvent> more) {
    auto t = from_events(std::move(first));
    for (auto& e : more) transcript_push_event(t, std::move(e));
    return t;
  };
  const auto paged = [](std::vector<SessionWireEvent> loaded, std::vector<SessionWireEvent> page) {
    auto t = from_events(std::move(loaded), true);
    transcript_merge_older_page(t, std::move(page), false);
    return t;
  };
  constexpr std::uint64_t kMost = UINT64_MAX;
  struct Case {
    const char* name;
    SessionTranscript t;
    std::vector<std::pair<std::uint64_t, std::optional<double>>> lookups;
  };
  const std::vector<Case> cases = {
      {"no events", from_events({}), {{0, std::nullopt}, {1, std::nullopt}, {kMost, std::nullopt}}},
      {"in order, a number twice",
       from_events({wire("x", 1, 10), wire("x", 2, 20), wire("x", 2, 25), wire("x", 4, 40)}),
       {{0, std::nullopt}, {1, 10}, {2, 25}, {3, std::nullopt}, {4, 40}, {5, std::nullopt}, {kMost, std::nullopt}}},
      {"fractions count as their whole number", from_events({wire("x", 1, 10), wire("x", 1.5, 15), wire("x", 2, 20)}),
       {{1, 15}, {2, 20}}},
      {"negative and too large saturate", from_events({wire("x", -2, 5), wire("x", 1, 10), wire("x", 1e30, 99)}),
       {{0, 5}, {1, 10}, {2, std::nullopt}, {kMost, 99}}},
      {"out of order", from_events({wire("x", 3, 30), wire("x", 1, 10), wire("x", 3, 33), wire("x", 2, 20)}),
       {{1, 10}, {2, 20}, {3, 33}, {4, std::nullopt}, {0, std::nullopt}}},
      {"pushed in order", pushed({wire("x", 1, 10)}, {wire("x", 2, 20), wire("x", 2, 21), wire("x", 7, 70)}),
       {{1, 10}, {2, 21}, {6, std::nullopt}, {7, 70}, {8, std::nullopt}}},
      {"pushed out of order", pushed({wire("x", 1, 10), wire("x", 2, 20)}, {wire("x", 1, 11), wire("x", 3, 30)}),
       {{1, 11}, {2, 20}, {3, 30}, {0, std::nullopt}}},
      {"an older page in front", paged({wire("x", 5, 50), wire("x", 6, 60)}, {wire("x", 1, 10), wire("x", 3, 30), wire("x", 5, 0)}),
       {{1, 10}, {2, std::nullopt}, {3, 30}, {5, 50}, {6, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [seq, time] : c.lookups) EXPECT_EQ(transcript_seq_time(c.t, seq), time) << "seq " << seq;
  }
}

TEST(Transcript, PushedRowsGetGapsAndItemsFollowTheEvents) {
  auto t = from_events({});
  transcript_push_event(t, wire("turn/start", 1, 100));
  EXPECT_FALSE(trace_elapsed(t, 0));
  transcript_push_event(t, wire("x", 2, 50));  // earlier time: gap 0
  EXPECT_DOUBLE_EQ(*trace_elapsed(t, 1), 0);
  transcript_push_event(t, wire("x", -4, 60));  // negative seq saturates to 0
  EXPECT_EQ(transcript_seq_time(t, 0), 60);
  transcript_push_event(t, tool_call(4, "c1"));
  transcript_push_event(t, wire("tool/result", 5, 5, {{"message", {{"toolCallId", "c1"}, {"isError", true}, {"content", "bad"}}}}));
  ASSERT_EQ(t.items.size(), 1u);
  const auto& tool = *t.items[0].tool();
  ASSERT_TRUE(tool.output);
  EXPECT_TRUE(tool.output->is_error);
  // Rebuilding from the events gives the same items (the invariant between the two paths).
  auto copy = t;
  transcript_rebuild_items(copy);
  EXPECT_EQ(copy.items, t.items);
}

// A transcript kept from an earlier visit brought up to date from a new snapshot: when the snapshot
// continues it, the result is the transcript folded from what both hold; otherwise it is left as
// it was (and the caller folds the snapshot anew).
TEST(Transcript, CatchUpFromASnapshotEqualsAFreshFold) {
  const auto reply = [](double seq, double tokens) {
    return wire("assistant/message", seq, seq,
                {{"message", {{"content", {{{"type", "text"}, {"text", "reply " + std::to_string(seq)}}}}, {"usage", {{"input", tokens}}}}}});
  };
  std::vector<SessionWireEvent> all = {wire("turn/start", 1, 1),
                                       wire("user/message", 2, 2, {{"source", {{"kind", "user"}}}, {"content", "hi"}}),
                                       tool_call(3, "c1"),
                                       reply(4, 10),
                                       wire("todo/write", 5, 5, {{"todos", {{{"content", "a"}}}}}),
                                       wire("tool/result", 6, 6, {{"message", {{"toolCallId", "c1"}, {"isError", false}, {"content", "ok"}}}}),
                                       reply(7, 5),
                                       wire("turn/end", 8, 8)};
  const auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<SessionWireEvent>(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
  };
  auto other_time = slice(0, 8);
  other_time[2].time = 99;
  struct Case {
    const char* name;
    std::vector<SessionWireEvent> kept, snapshot;
    bool caught_up;
    std::vector<SessionWireEvent> folded;  // what the result must equal
  };
  const std::vector<Case> cases = {
      {"events came since, one fills in a kept call's output", slice(0, 4), slice(0, 8), true, slice(0, 8)},
      {"nothing came since", slice(0, 8), slice(0, 8), true, slice(0, 8)},
      {"the snapshot is a later page of it", slice(0, 5), slice(2, 8), true, slice(0, 8)},
      {"the snapshot starts past its end", slice(0, 3), slice(4, 8), false, slice(0, 3)},
      {"the snapshot starts before it", slice(2, 5), slice(0, 8), false, slice(2, 5)},
      {"the snapshot ends before it", slice(0, 6), slice(0, 4), false, slice(0, 6)},
      {"another history under the same seqs", slice(0, 4), other_time, false, slice(0, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = from_events(c.kept);
    t.terminal = TerminalPane{};
    t.jobs.push_back(JobRecord{});
    protocol::SessionSnapshot snap;
    snap.session_id = "s";
    snap.records = c.snapshot;
    snap.header = json{{"cwd", "/w"}};
    snap.cursor = 42;
    // (The live state it held goes: a change, even where nothing came since.)
    EXPECT_EQ(transcript_catch_up(t, snap), c.caught_up ? CatchUp::Changed : CatchUp::NotContinued);
    const auto fresh = from_events(c.folded);
    EXPECT_EQ(seqs(t), seqs(fresh));
    EXPECT_EQ(t.items, fresh.items);
    EXPECT_EQ(t.trace_rows.size(), fresh.trace_rows.size());
    EXPECT_EQ(seq_times(t), seq_times(fresh));
    EXPECT_EQ(t.item_index, fresh.item_index);
    EXPECT_DOUBLE_EQ(t.input_tokens, fresh.input_tokens);
    EXPECT_EQ(t.assistant_messages, fresh.assistant_messages);
    EXPECT_EQ(t.turn_running, fresh.turn_running);
    EXPECT_EQ(t.todos.size(), fresh.todos.size());
    // What the Host reports apart from the events starts over with the snapshot, as a fresh fold has it.
    EXPECT_EQ(t.terminal.has_value(), !c.caught_up);
    EXPECT_EQ(t.jobs.empty(), c.caught_up);
    EXPECT_EQ(t.cwd == std::optional<std::string>("/w"), c.caught_up);
  }
  // Another session's snapshot never continues it.
  auto t = from_events(slice(0, 4));
  protocol::SessionSnapshot other;
  other.session_id = "s2";
  other.records = slice(0, 8);
  EXPECT_EQ(transcript_catch_up(t, other), CatchUp::NotContinued);
  EXPECT_EQ(t.events.size(), 4u);

  // A snapshot that continues it tells whether it brought anything the transcript shows: its same
  // records, folder, cursor and page again bring nothing; any one of them other, or a live reply,
  // or live state held that now goes, do.
  struct Again {
    const char* name;
    std::vector<SessionWireEvent> records;
    const char* cwd;
    double cursor;
    bool stream, jobs;
    CatchUp caught;
  };
  const std::vector<Again> again = {
      {"the same again", slice(0, 7), "/w", 42, false, false, CatchUp::Unchanged},
      {"the same from a later page", slice(5, 7), "/w", 42, false, false, CatchUp::Unchanged},
      {"one record more", slice(0, 8), "/w", 42, false, false, CatchUp::Changed},
      {"another folder", slice(0, 7), "/v", 42, false, false, CatchUp::Changed},
      {"another cursor", slice(0, 7), "/w", 41, false, false, CatchUp::Changed},
      {"a live reply", slice(0, 7), "/w", 42, true, false, CatchUp::Changed},
      {"jobs held go", slice(0, 7), "/w", 42, false, true, CatchUp::Changed},
  };
  for (const auto& a : again) {
    SCOPED_TRACE(a.name);
    auto held = from_events(slice(0, 7));
    held.cwd = "/w";
    held.cursor = 42;
    if (a.jobs) held.jobs.push_back(JobRecord{});
    protocol::SessionSnapshot snap;
    snap.session_id = "s";
    snap.records = a.records;
    snap.header = json{{"cwd", a.cwd}};
    snap.cursor = a.cursor;
    if (a.stream)
      snap.assistant_stream = json{{"activeAttempt", {{"attemptId", "a1"}, {"stream", json::array({{{"type", "text-delta"}, {"text", "partial"}}})}}}};
    EXPECT_EQ(transcript_catch_up(held, snap), a.caught);
  }
}

// A snapshot's records share one store, as those of one frame do; the events a catch-up takes from
// it keep a store of their own, so the snapshot's (the whole session again) goes with it, and the
// items read from them stay.
TEST(Transcript, ACaughtUpTranscriptHoldsNothingOfTheSnapshot) {
  const auto reply = [](double seq) {
    return json{{"message", {{"content", {{{"type", "text"}, {"text", "reply " + std::to_string(int(seq))}}}}}}};
  };
  std::vector<SessionWireEvent> kept;
  for (int seq = 1; seq <= 3; ++seq) kept.push_back(wire("assistant/message", seq, seq, reply(seq)));
  auto t = from_events(kept);
  protocol::SessionSnapshot snap;
  snap.session_id = "s";
  {
    vek::wire::FlatBuilder frame;
    for (int seq = 1; seq <= 5; ++seq) {
      frame.add(reply(seq));
      snap.records.push_back(SessionWireEvent{"assistant/message", double(seq), double(seq), frame.value_done(), false});
    }
  }
  const std::weak_ptr<const void> store = snap.records.front().data.store();
  ASSERT_EQ(transcript_catch_up(t, snap), CatchUp::Changed);
  snap = {};
  EXPECT_TRUE(store.expired());
  ASSERT_EQ(t.items.size(), 5u);
  EXPECT_EQ(std::get<TranscriptEntry::Assistant>(t.items[4].value).text, "reply 5");
  EXPECT_EQ(t.events[3].data, reply(4));
}

// A session of `n` records of every kind the transcript reads and of odd shapes: calls without
// ids or sharing one, results for no call, blank and image-only messages, usage with strings,
// data that is no object, sequence numbers repeated, falling, negative, huge or fractional, times
// going back, long texts to clip.
std::vector<SessionWireEvent> odd_session(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](std::size_t k) { return std::size_t(rng() % k); };
  const auto text = [](const std::string& t) { return json::array({{{"type", "text"}, {"text", t}}}); };
  std::vector<SessionWireEvent> out;
  double seq = 1, time = 1000;
  std::size_t calls = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t odd_seq = pick(20);
    const double s = odd_seq == 0 ? seq - 3 : odd_seq == 1 ? -2 : odd_seq == 2 ? 1e300 : odd_seq == 3 ? seq + 0.5 : seq;
    const double at = pick(15) == 0 ? time - 7 : time;
    const std::string call = "c" + std::to_string(pick(4) == 0 ? calls / 2 : calls);
    std::string long_text(200 + pick(400), 'x');
    long_text[50] = '\n';
    long_text.replace(80, 6, "  \t\xC3\xA9  ");
    switch (pick(17)) {
      case 0: out.push_back(wire("user/message", s, at, {{"source", {{"kind", "user"}, {"rpcId", "r"}}}, {"content", text("ask " + std::to_string(i))}})); break;
      case 1: out.push_back(wire("user/message", s, at, {{"source", {{"kind", pick(2) ? "system" : "user"}}}, {"content", text("  ")}})); break;
      case 2:
        out.push_back(wire("user/message", s, at,
                           {{"source", {{"kind", "user"}}},
                            {"content", json::array({{{"type", "image"}, {"attachment", {{"attachmentId", "a" + std::to_string(i)}, {"width", 4}}}}})}}));
        break;
      case 3:
        out.push_back(wire("assistant/message", s, at,
                           {{"message", {{"content", json::array({{{"type", "reasoning"}, {"text", "think"}}, {{"type", "text"}, {"text", long_text}}})},
                                         {"usage", {{"inputTokens", double(i)}, {"outputTokens", "7"}, {"cacheReadTokens", 2.5}}}}}}));
        break;
      case 4: out.push_back(wire("assistant/message", s, at, {{"usage", {{"totalTokens", 3}}}, {"message", json::object()}})); break;
      case 5: out.push_back(wire("assistant/message", s, at, json::array({1, 2}))); break;
      case 6:
        ++calls;
        out.push_back(wire("tool/call", s, at, {{"callId", pick(6) == 0 ? std::string() : call}, {"name", "bash"}, {"arguments", long_text}}));
        break;
      case 7:
        out.push_back(wire("tool/result", s, at, {{"message", {{"toolCallId", call}, {"isError", pick(2) == 0}, {"content", text("out " + std::to_string(i))}}}}));
        break;
      case 8: out.push_back(wire("tool/result", s, at, {{"message", {{"source", {{"callId", "c" + std::to_string(pick(calls + 1))}}}}}, {"error", {{"reason", "denied"}}}})); break;
      case 9: out.push_back(wire(pick(2) ? "turn/start" : "turn/end", s, at, pick(2) ? json{{"reason", {{"kind", "error"}, {"error", {{"message", "boom"}}}}}} : json::object())); break;
      case 10: out.push_back(wire("todo/write", s, at, pick(3) ? json{{"todos", {{{"content", "t"}, {"status", "done"}}, {{"nope", 1}}}}} : json{{"todos", "x"}})); break;
      case 11: out.push_back(wire("plan/mode", s, at, {{"active", pick(3) == 0 ? json("yes") : json(pick(2) == 0)}})); break;
      case 12:
        out.push_back(wire("goal/change", s, at,
                           pick(4) == 0 ? json{{"operation", "clear"}} : json{{"goal", {{"id", "g" + std::to_string(pick(2))}, {"objective", "o"}, {"revision", double(i)}}}}));
        break;
      case 13: out.push_back(wire("step/start", s, at, json(nullptr))); break;
      case 14: out.push_back(wire("session/title", s, at, {{"title", "T " + std::to_string(i)}})); break;
      case 15: out.push_back(wire("some/new-kind", s, at, {{"text", long_text}})); break;
      default: out.push_back(wire("system/message", s, at, {{"message", {{"content", text(long_text)}}}})); break;
    }
    out.back().ignorable = pick(9) == 0;
    seq += 1;
    time += double(pick(5));
  }
  return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every member of the two transcripts.
void expect_same(const SessionTranscript& a, const SessionTranscript& b) {
  EXPECT_EQ(a.session_id, b.session_id);
  ASSERT_EQ(a.events.size(), b.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    const auto &x = a.events[i], &y = b.events[i];
    EXPECT_TRUE(x.kind == y.kind && same_bits(x.seq, y.seq) && same_bits(x.time, y.time) && x.ignorable == y.ignorable &&
                x.data.to_json() == y.data.to_json())
        << "event " << i;
  }
  EXPECT_EQ(a.items, b.items);
  EXPECT_EQ(a.trace_rows, b.trace_rows);
  ASSERT_EQ(a.todos.size(), b.todos.size());
  for (std::size_t i = 0; i < a.todos.size(); ++i) {
    EXPECT_EQ(a.todos[i].content, b.todos[i].content);
    EXPECT_EQ(a.todos[i].status, b.todos[i].status);
  }
  EXPECT_EQ(a.cwd, b.cwd);
  EXPECT_EQ(a.goal, b.goal);
  EXPECT_EQ(a.active_attempt, b.active_attempt);
  EXPECT_EQ(a.item_index, b.item_index);
  EXPECT_EQ(seq_times(a), seq_times(b));
  for (auto [x, y] : {std::pair{a.cursor, b.cursor}, {a.input_tokens, b.input_tokens}, {a.output_tokens, b.output_tokens},
                      {a.cache_read_tokens, b.cache_read_tokens}, {a.cache_write_tokens, b.cache_write_tokens},
                      {a.reasoning_tokens, b.reasoning_tokens}, {a.total_tokens, b.total_tokens}, {a.context_tokens, b.context_tokens}})
    EXPECT_TRUE(same_bits(x, y)) << x << " vs " << y;
  EXPECT_EQ(a.assistant_messages, b.assistant_messages);
  EXPECT_EQ(a.has_more, b.has_more);
  EXPECT_EQ(a.plan_mode, b.plan_mode);
  EXPECT_EQ(a.turn_running, b.turn_running);
  EXPECT_EQ(a.jobs, b.jobs);
  EXPECT_EQ(a.schedules, b.schedules);
  EXPECT_EQ(a.followed_job_id, b.followed_job_id);
  EXPECT_EQ(a.job_output, b.job_output);
  EXPECT_EQ(a.terminal.has_value(), b.terminal.has_value());
}

// The transcript a snapshot folds into, step by step: its records become the events, then the
// items, the trace rows, each event's effects and the live reply.
SessionTranscript folded_step_by_step(protocol::SessionSnapshot snapshot) {
  SessionTranscript t;
  t.session_id = snapshot.session_id;
  t.events = std::move(snapshot.records);
  if (snapshot.header.is_object() && snapshot.header.contains("cwd") && snapshot.header["cwd"].is_string())
    t.cwd = snapshot.header["cwd"].get<std::string>();
  t.cursor = snapshot.cursor;
  t.has_more = snapshot.has_more;
  transcript_rebuild_items(t);
  transcript_rebuild_rows(t);
  for (const auto& e : t.events) transcript_apply_event_effects(t, e);
  if (snapshot.assistant_stream) vek::wire::read_active_attempt(t.active_attempt, *snapshot.assistant_stream);
  return t;
}

protocol::SessionSnapshot snapshot_of(std::string id, std::vector<SessionWireEvent> records, json header = json::object()) {
  protocol::SessionSnapshot s;
  s.session_id = std::move(id);
  s.records = std::move(records);
  s.header = std::move(header);
  s.cursor = 17;
  return s;
}

// Prepared as the Host client's thread does it.
void prepare_on_a_thread(protocol::SessionSnapshot& s) {
  std::thread([&] { prepare_snapshot_transcript(s); }).join();
}

// A snapshot's transcript prepared on the Host client's thread and taken in by the fold is the one
// the fold makes from the records itself; a prepared one that does not fit the records (another
// count, another session, taken already by a copy of the event) is not used.
TEST(PreparedTranscript, EqualsTheFoldOfTheRecords) {
  const json stream = {{"activeAttempt", {{"attemptId", "a9"}, {"turn", 2}, {"stream", json::array({{{"type", "text-delta"}, {"text", "hal"}}})}}}};
  struct Case {
    const char* name;
    std::size_t records;
    unsigned seed;
    json header;
    bool has_more;
    std::optional<json> assistant_stream;
  };
  const std::vector<Case> cases = {
      {"no records", 0, 1, json::object(), false, std::nullopt},
      {"one record", 1, 2, json{{"cwd", "/w"}}, true, std::nullopt},
      {"a few hundred, a live reply", 300, 3, json{{"cwd", "/w"}}, false, stream},
      {"thousands, a header that is no object", 4000, 4, json("odd"), true, json(nullptr)},
      {"thousands, another mix", 4000, 5, json{{"cwd", 5}}, false, stream},
      {"tens of thousands", 20000, 8, json{{"cwd", "/w"}}, true, stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = snapshot_of("s", odd_session(c.records, c.seed), c.header);
    s.has_more = c.has_more;
    s.assistant_stream = c.assistant_stream;
    const auto expected = folded_step_by_step(s);
    // Each sequence number's time is its last record's, whatever their order.
    std::map<std::uint64_t, double> times;
    for (const auto& e : s.records) times[vek::wire::saturating_u64(e.seq)] = e.time;
    EXPECT_EQ(seq_times(expected), times);
    expect_same(transcript_from_snapshot(s), expected);  // folded here

    prepare_on_a_thread(s);
    const auto shared = s;  // a copy of the event shares what was prepared
    const auto* prepared = dynamic_cast<const PreparedTranscript*>(s.prepared.get());
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->transcript.events.empty());
    expect_same(transcript_from_snapshot(std::move(s)), expected);  // taken in
    EXPECT_TRUE(prepared->taken);
    expect_same(transcript_from_snapshot(shared), expected);  // taken already: folded here
  }

  auto records = odd_session(50, 6);
  const auto expected = folded_step_by_step(snapshot_of("s", records));
  auto more = snapshot_of("s", std::vector<SessionWireEvent>(records.begin(), records.end() - 1));
  prepare_on_a_thread(more);
  more.records = records;  // a record more than it was made from
  expect_same(transcript_from_snapshot(std::move(more)), expected);
  auto other = snapshot_of("t", records);
  prepare_on_a_thread(other);
  other.session_id = "s";
  expect_same(transcript_from_snapshot(std::move(other)), expected);
}

// Through the session model: a snapshot opens its session from what was prepared; one that a kept
// transcript takes instead (only its new records folded), or one of a session no longer
// selected, leaves what was prepared and its records to be let go off the window's thread.
TEST(PreparedTranscript, TheModelTakesItOrLetsItGo) {
  SessionModel m;
  auto records = odd_session(600, 7);
  const auto snapshot = [&](std::string id, std::size_t count) {
    auto s = snapshot_of(std::move(id), std::vector<SessionWireEvent>(records.begin(), records.begin() + std::ptrdiff_t(count)), json{{"cwd", "/w"}});
    prepare_on_a_thread(s);
    return s;
  };
  set_selected_session(m, "a");
  apply_host_event(m, ev::Snapshot{snapshot("a", 500)});
  ASSERT_TRUE(m.open_session);
  expect_same(*m.open_session, folded_step_by_step(snapshot_of("a", {records.begin(), records.begin() + 500}, json{{"cwd", "/w"}})));
  EXPECT_TRUE(m.released_prepared.empty());
  EXPECT_TRUE(m.released_records.empty());

  // Left and chosen again: the kept transcript takes only the records that came since.
  set_selected_session(m, "b");
  set_selected_session(m, "a");
  ASSERT_TRUE(m.open_session);
  m.open_session->cwd = "/kept";  // the header's comes back
  m.open_session->item_index["kept only"] = 123'456'789;  // a fresh fold would not have it
  const auto revision = m.revision;
  apply_host_event(m, ev::Snapshot{snapshot("a", 600)});
  EXPECT_EQ(m.revision, revision + 1);
  auto expected = folded_step_by_step(snapshot_of("a", records, json{{"cwd", "/w"}}));
  EXPECT_EQ(m.open_session->events.size(), 600u);
  EXPECT_EQ(m.open_session->items, expected.items);
  EXPECT_EQ(m.open_session->trace_rows, expected.trace_rows);
  EXPECT_EQ(m.open_session->cwd, "/w");
  EXPECT_EQ(m.open_session->item_index.count("kept only"), 1u);
  EXPECT_EQ(m.open_session->turn_running, expected.turn_running);
  EXPECT_EQ(m.open_session->assistant_messages, expected.assistant_messages);
  ASSERT_EQ(m.released_prepared.size(), 1u);
  EXPECT_EQ(m.released_records.size(), 600u);

  // Another session's snapshot, that one no longer selected: nothing changes and it goes too.
  m.released_prepared.clear();
  m.released_records.clear();
  apply_host_event(m, ev::Snapshot{snapshot("b", 40)});
  EXPECT_EQ(m.revision, revision + 1);
  EXPECT_EQ(m.open_session->session_id, "a");
  EXPECT_EQ(m.released_prepared.size(), 1u);
  EXPECT_EQ(m.released_records.size(), 40u);

  // A snapshot that does not continue the open transcript (another history) is opened from what
  // was prepared for it.
  m.released_prepared.clear();
  m.released_records.clear();
  auto other = odd_session(30, 8);
  auto s = snapshot_of("a", other);
  prepare_on_a_thread(s);
  apply_host_event(m, ev::Snapshot{std::move(s)});
  expect_same(*m.open_session, folded_step_by_step(snapshot_of("a", other)));
  EXPECT_TRUE(m.released_prepared.empty());
}

// The Host client's thread leaves a snapshot unprepared when a transcript the model holds (open
// or kept) will take it by catching up, and makes the transcript of any other.
TEST(PreparedTranscript, LeftUnpreparedForAHeldTranscriptThatItContinues) {
  SessionModel m;
  const auto prepare = snapshot_preparer(m.held_transcripts);
  auto records = odd_session(80, 9);
  std::sort(records.begin(), records.end(), [](const SessionWireEvent& a, const SessionWireEvent& b) { return a.seq < b.seq; });
  const auto range = [&](std::size_t from, std::size_t to) {
    return std::vector<SessionWireEvent>(records.begin() + std::ptrdiff_t(from), records.begin() + std::ptrdiff_t(to));
  };
  const auto prepared = [&](std::string id, std::vector<SessionWireEvent> r) {
    auto s = snapshot_of(std::move(id), std::move(r));
    prepare(s);
    return s.prepared != nullptr;
  };
  EXPECT_TRUE(prepared("a", range(0, 60)));  // nothing held yet
  set_selected_session(m, "a");
  apply_host_event(m, ev::Snapshot{snapshot_of("a", range(0, 60))});
  struct Case {
    const char* name;
    std::string session;
    std::size_t from, to;
    bool prepared;
  };
  const std::vector<Case> cases = {
      {"the open one with records since", "a", 0, 80, false},
      {"the open one as it is", "a", 0, 60, false},
      {"a later page of it", "a", 30, 80, false},
      {"one that ends before its end", "a", 0, 50, true},
      {"another session", "b", 0, 80, true},
  };
  const auto check = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(prepared(c.session, range(c.from, c.to)), c.prepared);
    }
  };
  check();
  set_selected_session(m, "b");  // "a" kept: the same
  check();
  auto other = range(0, 80);
  other[59].time += 1;  // another history under the same seqs
  EXPECT_TRUE(prepared("a", other));
  apply_host_event(m, ev::WorkspaceArchived{{"a"}});  // no longer held
  EXPECT_TRUE(prepared("a", range(0, 80)));
}

// A snapshot read from the end of the history held (its records from that event on) adds to the
// transcript what came since, as the whole snapshot would; one that arrives when that transcript
// is no longer held is not opened from what it has: the session is followed again.
TEST(PreparedTranscript, ASnapshotFromTheEndHeldContinuesTheTranscriptOrFollowsAgain) {
  auto records = odd_session(80, 9);
  std::sort(records.begin(), records.end(), [](const SessionWireEvent& a, const SessionWireEvent& b) { return a.seq < b.seq; });
  const auto range = [&](std::size_t from, std::size_t to) {
    return std::vector<SessionWireEvent>(records.begin() + std::ptrdiff_t(from), records.begin() + std::ptrdiff_t(to));
  };
  SessionModel m;
  set_selected_session(m, "a");
  apply_host_event(m, ev::Snapshot{snapshot_of("a", range(0, 60))});
  set_selected_session(m, "b");
  set_selected_session(m, "a");
  const auto end = m.held_transcripts->end_of("a");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->seq, records[59].seq);
  EXPECT_EQ(end->kind, records[59].kind);
  EXPECT_FALSE(m.held_transcripts->end_of("b"));
  const auto from = static_cast<std::size_t>(std::partition_point(records.begin(), records.end(), [&](const SessionWireEvent& e) {
                                                 return e.seq < end->seq;
                                               }) - records.begin());
  auto s = snapshot_of("a", range(from, 80));
  s.from_held_end = true;
  EXPECT_TRUE(apply_host_event(m, ev::Snapshot{std::move(s)}).size() == 1u);  // the goals asked for
  ASSERT_TRUE(m.open_session);
  expect_same(*m.open_session, folded_step_by_step(snapshot_of("a", range(0, 80))));

  // The transcript let go on the way (the session archived and chosen again): followed again.
  apply_host_event(m, ev::WorkspaceArchived{{"a"}});
  apply_host_event(m, ev::WorkspaceArchived{{}});
  set_selected_session(m, "a");
  m.released_records.clear();
  auto late = snapshot_of("a", range(from, 80));
  late.from_held_end = true;
  const auto effects = apply_host_event(m, ev::Snapshot{std::move(late)});
  EXPECT_FALSE(m.open_session);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(std::get<effect::OpenSession>(effects[0]).session_id, "a");
  EXPECT_FALSE(m.held_transcripts->end_of("a"));
  EXPECT_EQ(m.released_records.size(), 80 - from);
}

// Sessions left are kept, a few of them and a bounded count of bytes (a session past the bound
// alone is not kept): chosen again, one opens at once from what was kept, and its snapshot adds
// only what came since.
TEST(Transcript, SessionsSeenBeforeOpenFromWhatWasKept) {
  SessionModel m;
  // A session of `events` events, each with a text of `text` bytes.
  const auto open = [&](const std::string& id, std::size_t events, std::size_t text = 0) {
    set_selected_session(m, id);
    protocol::SessionSnapshot s;
    s.session_id = id;
    for (std::size_t i = 1; i <= events; ++i)
      s.records.push_back(wire("x", double(i), double(i), text ? json{{"text", std::string(text, 'a')}} : json::object()));
    apply_host_event(m, ev::Snapshot{std::move(s)});
    ASSERT_TRUE(m.open_session);
    ASSERT_EQ(m.open_session->events.size(), events);
  };
  open("a", 3);
  m.open_session->terminal = TerminalPane{};
  open("b", 2);
  EXPECT_EQ(m.kept_sessions.size(), 1u);
  set_selected_session(m, "a");
  ASSERT_TRUE(m.open_session);
  EXPECT_EQ(m.open_session->session_id, "a");
  EXPECT_EQ(m.open_session->events.size(), 3u);
  EXPECT_FALSE(m.open_session->terminal);  // the Host sends that again
  // The kept transcript is the one brought up to date (a fresh fold would not have this folder).
  m.open_session->cwd = "/kept";
  open("a", 5);
  EXPECT_EQ(m.open_session->cwd, "/kept");
  ASSERT_EQ(m.kept_sessions.size(), 1u);
  EXPECT_EQ(m.kept_sessions.front().session_id, "b");

  // At most a few, the one left longest ago going first.
  for (const char* id : {"c", "d", "e", "f"}) open(id, 1);
  std::vector<std::string> ids;
  for (const auto& t : m.kept_sessions) ids.push_back(t.session_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"e", "d", "c", "a"}));
  // A long session left takes the place of the others past the byte budget; one past it alone
  // is not kept either, and its events go to be freed (with those of the snapshots caught up).
  const auto kept_ids = [&] {
    std::vector<std::string> out;
    for (const auto& t : m.kept_sessions) out.push_back(t.session_id);
    return out;
  };
  const std::size_t eighth = kept_byte_budget / 8;
  open("long", 7, eighth - 1024);  // under the budget, with room for the small ones
  m.released_records.clear();
  set_selected_session(m, "g");
  EXPECT_EQ(kept_ids(), (std::vector<std::string>{"long", "f", "e", "d"}));
  EXPECT_EQ(m.released_records.size(), 1u);  // the event of "c"
  m.released_records.clear();
  open("wide", 1, 2 * eighth);  // it fits, but not beside the long one
  set_selected_session(m, "h");
  EXPECT_EQ(kept_ids(), (std::vector<std::string>{"wide"}));
  EXPECT_EQ(m.released_records.size(), 7u + 3u);  // those of "long", "f", "e" and "d"
  m.released_records.clear();
  open("longer", 1, kept_byte_budget);
  set_selected_session(m, "h2");
  EXPECT_TRUE(kept_ids().empty());
  EXPECT_FALSE(m.open_session);
  EXPECT_EQ(m.released_records.size(), 2u);  // those of "longer" and "wide"
  // An archived session goes from the kept ones too.
  open("i", 2);
  set_selected_session(m, "j");
  EXPECT_EQ(kept_ids(), (std::vector<std::string>{"i"}));
  apply_host_event(m, ev::WorkspaceArchived{{"i"}});
  EXPECT_TRUE(m.kept_sessions.empty());
}

// The kept transcripts are bounded by the bytes they hold, not by their events: a chatty session of
// 50,000 small events (far more events than a long session of agents' tool results has, in far
// fewer bytes) is kept beside another, and chosen again opens from what was kept.
TEST(Transcript, ASessionOfManySmallEventsIsKept) {
  SessionModel m;
  const auto open = [&](const std::string& id, std::size_t events) {
    set_selected_session(m, id);
    protocol::SessionSnapshot s;
    s.session_id = id;
    for (std::size_t i = 1; i <= events; ++i)
      s.records.push_back(wire(i % 2 ? "user/message" : "assistant/message", double(i), double(i),
                               json{{"content", json::array({{{"type", "text"}, {"text", "Step " + std::to_string(i) + ": a short remark."}}})}}));
    apply_host_event(m, ev::Snapshot{std::move(s)});
  };
  open("chatty", 50'000);
  EXPECT_LT(transcript_held_bytes(*m.open_session), kept_byte_budget / 2);
  open("other", 10);
  ASSERT_EQ(m.kept_sessions.size(), 1u);
  EXPECT_EQ(m.kept_sessions[0].session_id, "chatty");
  set_selected_session(m, "chatty");
  ASSERT_TRUE(m.open_session);
  EXPECT_EQ(m.open_session->events.size(), 50'000u);
}

TEST(Transcript, EventEffects) {
  auto t = from_events({wire("turn/start", 1), wire("todo/write", 2, 0, {{"todos", {{{"content", "a"}}, {{"content", "b"}}, {{"nope", 1}}}}}),
                        wire("plan/mode", 3, 0, {{"active", true}})});
  EXPECT_TRUE(t.turn_running);
  EXPECT_EQ(t.todos.size(), 2u);
  EXPECT_EQ(t.todos[0].status, "pending");
  EXPECT_TRUE(t.plan_mode);
  transcript_push_event(t, wire("plan/mode", 4, 0, {{"active", "yes"}}));
  EXPECT_FALSE(t.plan_mode);
  transcript_push_event(t, wire("todo/write", 5, 0, {{"todos", "x"}}));
  EXPECT_TRUE(t.todos.empty());
  t.active_attempt = StreamingAttempt{};
  transcript_push_event(t, wire("assistant/message", 6));
  EXPECT_FALSE(t.active_attempt);
}

TEST(Transcript, GoalRevisionRules) {
  auto goal = [](std::string id, double revision, std::optional<std::string> activation = std::nullopt) {
    json g = {{"id", id}, {"objective", "o"}, {"revision", revision}};
    json data = {{"goal", g}};
    if (activation) data["activation"] = *activation;
    return data;
  };
  auto t = from_events({});
  EXPECT_TRUE(transcript_apply_goal_snapshot(t, goal("g1", 2, "do it")));
  ASSERT_TRUE(t.goal);
  EXPECT_EQ(t.goal->activation, "do it");
  EXPECT_FALSE(transcript_apply_goal_snapshot(t, goal("g2", 9)));  // another goal id: ignored
  EXPECT_EQ(t.goal->id, "g1");
  EXPECT_FALSE(transcript_apply_goal_snapshot(t, goal("g1", 1)));  // lower revision: ignored
  EXPECT_DOUBLE_EQ(t.goal->revision, 2);
  EXPECT_FALSE(transcript_apply_goal_snapshot(t, goal("g1", 2, "do it")));  // the same again: nothing changes
  EXPECT_TRUE(transcript_apply_goal_snapshot(t, goal("g1", 2, "again")));  // equal revision replaces
  EXPECT_EQ(t.goal->activation, "again");
  EXPECT_TRUE(transcript_apply_goal_snapshot(t, goal("g1", 3)));  // no activation: the stored one stays
  EXPECT_DOUBLE_EQ(t.goal->revision, 3);
  EXPECT_EQ(t.goal->activation, "again");
  EXPECT_FALSE(transcript_apply_goal_snapshot(t, goal("g1", 3)));
  EXPECT_FALSE(transcript_apply_goal_snapshot(t, json(nullptr)));
  EXPECT_TRUE(t.goal);

  // goal/change: same id keeps the activation; another id replaces; "clear" removes.
  transcript_push_event(t, wire("goal/change", 1, 0, {{"goal", {{"id", "g1"}, {"revision", 4}}}}));
  EXPECT_EQ(t.goal->activation, "again");
  transcript_push_event(t, wire("goal/change", 2, 0, {{"goal", {{"id", "g2"}}}}));
  EXPECT_EQ(t.goal->id, "g2");
  EXPECT_FALSE(t.goal->activation);
  transcript_push_event(t, wire("goal/change", 3, 0, {{"nothing", 1}}));
  EXPECT_EQ(t.goal->id, "g2");
  transcript_push_event(t, wire("goal/change", 4, 0, {{"operation", "clear"}}));
  EXPECT_FALSE(t.goal);
}

TEST(Transcript, GoalSnapshotEventsThroughTheModel) {
  SessionModel m;
  apply_host_event(m, ev::Snapshot{[] {
    protocol::SessionSnapshot s;
    s.session_id = "s";
    return s;
  }()});
  apply_host_event(m, ev::GoalSnapshot{"s", std::nullopt});
  EXPECT_FALSE(m.open_session->goal);
  apply_host_event(m, ev::GoalSnapshot{"s", json{{"goal", {{"id", "g"}}}}});
  EXPECT_TRUE(m.open_session->goal);
  apply_host_event(m, ev::PageLoaded{"s", {wire("x", 1)}, true});
  EXPECT_EQ(m.status_note, (StatusNote{Note::OlderPageLoaded, {{"count", "1"}}}));
}

vek::wire::TranscriptEntry user(std::uint64_t seq) { return {TranscriptEntry::User{"u", {}, seq}}; }
vek::wire::TranscriptEntry assistant(std::uint64_t seq) { return {TranscriptEntry::Assistant::of("a", "", {}, seq)}; }
vek::wire::TranscriptEntry tool(std::uint64_t seq, std::optional<bool> error = std::nullopt) {
  TranscriptEntry::Tool t{"c" + std::to_string(seq), "bash", "{}", std::nullopt, seq};
  if (error) t.output = vek::wire::ToolOutput{"out", *error};
  return {t};
}

TEST(ToolStepGroups, TurnsAnchorsFailuresAndLiveness) {
  EXPECT_TRUE(analysis_summary({}, true).groups.empty());

  // Turn 0 (before any prompt): a, t, t. Turn 1: u, t. Turn 2: u, u is its own turn. Turn 3: u, t(err), t, t(no result, flag unknown).
  const std::vector<TranscriptEntry> items = {
      assistant(1), tool(2, false), tool(3, true),     // 0..2
      user(4), tool(5),                                // 3..4
      user(6),                                         // 5
      user(7), tool(8, true), tool(9, false), tool(10), // 6..9
  };
  const auto a = analysis_summary(items, true);
  ASSERT_EQ(a.groups.size(), 2u);
  EXPECT_EQ(a.groups[0], (ToolStepGroup{{1, 2}, 1, 0, 1, false}));
  EXPECT_EQ(a.groups[1], (ToolStepGroup{{7, 8, 9}, 8, 7, 1, true}));
  EXPECT_EQ(a.anchor_at(0), 0u);
  EXPECT_EQ(a.anchor_at(7), 1u);
  for (std::size_t r : {1, 2, 3, 6, 8, 9, 10, 99}) EXPECT_FALSE(a.anchor_at(r)) << r;
  EXPECT_EQ(a.grouped, (std::vector<bool>{false, true, true, false, false, false, false, true, true, true}));
  EXPECT_FALSE(analysis_summary(items, false).groups[1].live);
  EXPECT_EQ(tool_item_indices(items, 3, 3), std::vector<std::size_t>{});
  EXPECT_EQ(tool_item_indices(items, 3, 5), std::vector<std::size_t>{4});
}

// An analysis brought up to date from any earlier state whose first items stand equals the one
// made afresh: items appended at every split, with the session running or not before and after,
// and an earlier call's output arriving (which may make its group count a failure).
TEST(ToolStepGroups, AnUpdatedAnalysisEqualsAFreshOne) {
  const std::vector<TranscriptEntry> items = {
      assistant(1), tool(2, false), tool(3, true),       // 0..2
      user(4), tool(5), tool(6),                         // 3..5
      user(7),                                           // 6
      user(8), tool(9, true), assistant(10), tool(11),   // 7..10
      tool(12), user(13), tool(14), tool(15, false),     // 11..14
  };
  auto same = [](const TranscriptAnalysis& a, const TranscriptAnalysis& b) {
    return a.groups == b.groups && a.grouped == b.grouped;
  };
  for (std::size_t k = 0; k <= items.size(); ++k) {
    const std::vector<TranscriptEntry> before(items.begin(), items.begin() + std::ptrdiff_t(k));
    for (bool was : {false, true}) {
      for (bool now : {false, true}) {
        auto a = analysis_summary(before, was);
        const std::size_t from = analysis_update(a, items, k, now);
        EXPECT_TRUE(same(a, analysis_summary(items, now))) << k << " items before, running " << was << " then " << now;
        EXPECT_LE(from, k);
      }
    }
  }
  // Outputs, one a failure, that arrive for calls of earlier turns once all items are there.
  for (std::size_t at : {std::size_t{4}, std::size_t{5}, std::size_t{10}, std::size_t{11}}) {
    std::vector<TranscriptEntry> before = items;
    before[at].tool()->output.reset();
    std::vector<TranscriptEntry> after = items;
    after[at].tool()->output = vek::wire::ToolOutput{"failed", true};
    auto a = analysis_summary(before, true);
    analysis_update(a, after, at, true);
    EXPECT_TRUE(same(a, analysis_summary(after, true))) << "output of item " << at;
  }
}

TEST(FoldModels, CatalogueNamespacesCredentialsAndForm) {
  SessionModel m;
  vek::wire::SettingsNamespaceView view;
  view.ns = "llm";
  vek::wire::ModelCatalog catalog;
  catalog.default_ = {"p", "m1", std::nullopt};
  auto model_entry = [](std::string id) {
    vek::wire::ModelCatalogModel entry;
    entry.id = id;
    entry.name = std::move(id);
    return entry;
  };
  catalog.groups = {{"p", "P", {model_entry("m1"), model_entry("m2")}}};

  auto effects = apply_host_event(m, ev::ModelsAdded{view, catalog});
  EXPECT_EQ(effects, std::vector<SessionModelEffect>{effect::ModelsChanged{}});
  EXPECT_TRUE(m.model_catalog);
  EXPECT_FALSE(m.settings);  // no settings: the view is discarded
  EXPECT_EQ(m.status_note, (StatusNote{Note::ModelsAdded}));
  ASSERT_NE(find_current_catalog_model(m), nullptr);
  EXPECT_EQ(find_current_catalog_model(m)->id, "m1");

  apply_host_event(m, ev::ModelDeleteFailed{"", "in use"});
  EXPECT_EQ(m.status_note, (StatusNote{Note::DeleteModelFailed, {{"code", ""}, {"message", "in use"}}}));

  apply_host_event(m, ev::CredentialsStored{""});
  EXPECT_TRUE(m.credentials.empty());
  apply_host_event(m, ev::CredentialsDescribed{{{"ref", vek::wire::CredentialInfo{false, true, std::nullopt}}}});
  EXPECT_FALSE(m.credentials["ref"].configured);
  apply_host_event(m, ev::CredentialsStored{"ref"});
  EXPECT_TRUE(m.credentials["ref"].configured);

  effects = apply_host_event(m, ev::ModelsAddFailed{"settings", "C", "no"});
  EXPECT_EQ(effects, std::vector<SessionModelEffect>{(effect::ModelAddFailed{"settings", "no"})});
  EXPECT_EQ(m.status_note, (StatusNote{Note::AddModelFailed, {{"stage", "settings"}, {"code", "C"}, {"message", "no"}}}));

  vek::wire::SettingsDescribeValue settings;
  settings.namespaces = {view};
  apply_host_event(m, ev::SettingsLoaded{settings});
  EXPECT_EQ(m.status_note, (StatusNote{Note::SettingsNamespaceCount, {{"count", "1"}}}));
  vek::wire::SettingsNamespaceView updated = view;
  updated.revision = 5;
  apply_host_event(m, ev::ModelUpdated{"p", "old", "new", updated, std::nullopt});
  EXPECT_EQ(m.settings->namespaces.size(), 1u);
  EXPECT_DOUBLE_EQ(m.settings->namespaces[0].revision, 5);
  EXPECT_EQ(m.status_note, (StatusNote{Note::ModelUpdated, {{"provider", "p"}, {"model", "new"}}}));

  // The open session's selection names a provider the catalogue lacks: none, not the default.
  apply_host_event(m, ev::Snapshot{[] {
    protocol::SessionSnapshot s;
    s.session_id = "s";
    return s;
  }()});
  apply_host_event(m, ev::ModelSelected{"s", {"other", "m1", std::nullopt}});
  EXPECT_EQ(find_current_catalog_model(m), nullptr);
}

TEST(FoldModels, PermissionsPresetsAndPlugins) {
  SessionModel m;
  vek::wire::SettingsNamespaceView perm;
  perm.ns = "permission";
  perm.value = json{{"defaultPreset", "strict"}};
  apply_host_event(m, ev::SettingsNamespaceUpdated{perm});  // no catalogue: no preset change
  EXPECT_FALSE(m.permission_catalog);
  EXPECT_EQ(m.status_note, (StatusNote{Note::SettingsUpdated, {{"name", "permission"}}}));
  apply_host_event(m, ev::PermissionCatalog{vek::wire::PermissionCatalog{{}, {}, "ask"}});
  apply_host_event(m, ev::SettingsNamespaceUpdated{perm});
  EXPECT_EQ(m.permission_catalog->default_preset, "strict");

  vek::wire::AgentPresetRow broken{"x", false, std::nullopt, std::nullopt, "bad"};
  vek::wire::AgentPresetRow good{"x", false, "Good", std::nullopt, std::nullopt};
  apply_host_event(m, ev::AgentPresets{{broken, good}});
  EXPECT_EQ(m.status_note, (StatusNote{Note::AgentPresetCount, {{"count", "2"}}}));
  ASSERT_NE(find_agent_preset(m, "x"), nullptr);
  EXPECT_EQ(find_agent_preset(m, "x")->name, "Good");

  vek::wire::BundleInfo bundle;
  bundle.name = "b";
  apply_host_event(m, ev::PluginsLoaded{{bundle}});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleCount, {{"count", "1"}}}));
  vek::wire::ChangeResult ok;
  ok.application = "applied";
  apply_host_event(m, ev::BundleChanged{"b", true, ok});
  EXPECT_TRUE((*m.plugins)[0].enabled);
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleEnabled, {{"name", "b"}}}));
  ok.application = "restart-required";
  apply_host_event(m, ev::BundleChanged{"b", false, ok});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleRestartRequired, {{"name", "b"}}}));

  vek::wire::ChangeResult failed;
  failed.application = "failed";
  apply_host_event(m, ev::BundleChanged{"b", true, failed});
  // The Host's words, never its method or code.
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleChangeFailedBare, {{"name", "b"}}}));
  failed.error = vek::wire::ChangeFailure{"E_CODE", "  \n"};
  apply_host_event(m, ev::BundleChanged{"b", true, failed});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleChangeFailedBare, {{"name", "b"}}}));
  failed.error->diagnostic = "disk full";
  apply_host_event(m, ev::PluginInstalled{"spec@1", failed});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleInstallFailed, {{"name", "spec@1"}, {"reason", "disk full"}}}));
  apply_host_event(m, ev::BundleChanged{"b", true, failed});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleChangeFailed, {{"name", "b"}, {"reason", "disk full"}}}));
  ok.bundle = "nice";
  apply_host_event(m, ev::PluginInstalled{"spec@1", ok});
  EXPECT_EQ(m.status_note, (StatusNote{Note::BundleInstalledRestart, {{"name", "nice"}}}));

  apply_host_event(m, ev::CloudArtifactTested{false, "403"});
  EXPECT_EQ(m.status_note, (StatusNote{Note::CloudProbeFailed, {{"detail", "403"}}}));
  apply_host_event(m, ev::CloudArtifactTested{true, ""});
  EXPECT_EQ(m.status_note, (StatusNote{Note::CloudProbe, {{"detail", ""}}}));
}

TEST(FoldFiles, ExplorerJobsAndSchedules) {
  SessionModel m;
  // Without an open session job events change only the status line.
  const auto rev = m.revision;
  apply_host_event(m, ev::JobKilled{"j1", "killed"});
  EXPECT_EQ(m.status_note, (StatusNote{Note::JobKill, {{"id", "j1"}, {"outcome", "killed"}}}));
  apply_host_event(m, ev::TerminalOpened{"t", "sh", 80, 24});
  EXPECT_EQ(m.status_note, (StatusNote{Note::TerminalAttached}));
  EXPECT_EQ(m.revision, rev + 2);

  apply_host_event(m, ev::Snapshot{[] {
    protocol::SessionSnapshot s;
    s.session_id = "s";
    return s;
  }()});
  apply_host_event(m, ev::JobsList{{json{{"id", "j1"}, {"status", "running"}}, json::object()}});
  ASSERT_EQ(m.open_session->jobs.size(), 2u);
  EXPECT_EQ(m.open_session->jobs[1].status, "unknown");
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "output"}, {"chunks", {{{"text", "early"}}}}}});
  EXPECT_TRUE(m.open_session->job_output.empty());
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "opened"}}});
  EXPECT_EQ(m.open_session->followed_job_id, "");
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "output"}, {"chunks", {{{"text", "a"}}, {{"x", 1}}, {{"text", "b"}}}}, {"lossy", true}}});
  EXPECT_EQ(m.open_session->job_output, "ab");
  EXPECT_TRUE(m.open_session->job_output_lossy);
  // A long run keeps only its newest 1 MiB, cut at a character boundary.
  const std::size_t mib = std::size_t{1} << 20;
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "output"}, {"chunks", {{{"text", "\xC3\xA9" + std::string(mib - 1, 'x')}}}}}});
  EXPECT_EQ(m.open_session->job_output.size(), mib - 1) << "the cut does not split the first character";
  EXPECT_EQ(m.open_session->job_output.substr(0, 3), "xxx");
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "output"}, {"chunks", {{{"text", "\xC3\xA9tail"}}}}}});
  EXPECT_EQ(m.open_session->job_output.size(), mib);
  EXPECT_EQ(m.open_session->job_output.substr(mib - 6), "\xC3\xA9tail");
  apply_host_event(m, ev::JobFollowFrame{json{{"type", "status"}, {"job", {{"id", "j1"}, {"status", "done"}}}}});
  EXPECT_EQ(m.open_session->jobs[0].status, "done");
  apply_host_event(m, ev::JobKilled{"j1", "killed"});
  EXPECT_EQ(m.open_session->jobs[0].detail, "killed");

  apply_host_event(m, ev::SchedulesList{{json{{"id", "r1"}}, json{{"id", "r2"}}, json{{"id", "r1"}}}});
  apply_host_event(m, ev::ScheduleDeleted{"r1", true});
  EXPECT_EQ(m.open_session->schedules.size(), 1u);
  EXPECT_EQ(m.status_note, (StatusNote{Note::ScheduleDeleted, {{"id", "r1"}}}));
  apply_host_event(m, ev::ScheduleDeleted{"zz", false});
  EXPECT_EQ(m.status_note, (StatusNote{Note::ScheduleNotFound, {{"id", "zz"}}}));
}

TEST(FoldBadInput, MalformedPayloadsChangeNothingTheyShouldNot) {
  SessionModel m;
  apply_host_event(m, ev::SessionList{{}});
  const auto before_status = m.status_note;
  const auto rev = m.revision;
  // Wrong shapes: each is a no-op apart from the revision rule of its kind.
  apply_host_event(m, ev::ControlBaseline{json("not an object")});
  apply_host_event(m, ev::ControlBaseline{json{{"projections", json::array()}}});
  EXPECT_EQ(m.revision, rev);
  apply_host_event(m, ev::SessionProjections{"s", json::array({1, 2})});
  apply_host_event(m, ev::Emit{"api-session/status", {}});
  apply_host_event(m, ev::JobFollowFrame{json{{"type", 3}}});
  apply_host_event(m, ev::Waterfall{"approval/request", "e", "a", json("garbage"), "c"});
  EXPECT_EQ(m.approvals.size(), 1u);
  EXPECT_EQ(m.approvals[0].tool_name, "tool");
  EXPECT_TRUE(m.projections.empty());
  // (Projections that are not an object change nothing shown: they leave it.)
  EXPECT_EQ(m.revision, rev + 3);

  // Sequence numbers out of order and events with odd data never break the transcript.
  apply_host_event(m, ev::Snapshot{[] {
    protocol::SessionSnapshot s;
    s.session_id = "s";
    s.header = json("no object");
    return s;
  }()});
  for (double seq : {5.0, 3.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    apply_host_event(m, ev::Event{"s", wire("assistant/message", seq, seq, json::array())});
    apply_host_event(m, ev::Event{"s", wire("todo/write", seq, seq, json("x"))});
    apply_host_event(m, ev::Event{"s", wire("goal/change", seq, seq, json(nullptr))});
  }
  const auto& t = *m.open_session;
  EXPECT_EQ(t.events.size(), 15u);
  EXPECT_EQ(t.trace_rows.size(), 15u);
  EXPECT_EQ(t.assistant_messages, 0u);
  EXPECT_FALSE(t.cwd);
  (void)before_status;
}

}  // namespace
}  // namespace veknative::model
