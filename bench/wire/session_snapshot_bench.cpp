// Decoding a session snapshot as the Host sends it: the session stream's frame read, every record of
// the snapshot into session wire events, plus the session summary of its header; beside it the
// road through the JSON tree and the fast parser's bare parse of the same bytes, measured in the
// same run. The first lines are the snapshots of many small events (about 150 bytes each, as a
// chatty agent writes them), whose x_warm_parse (the decoding's rate over the warm bare parse's)
// is the one most at stake: each event's fixed cost weighs most there.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "vek/wire/frame_records.hpp"
#include "vek/wire/host_json.hpp"
#include "vek/wire/records/session.hpp"
#include "wire/snapshot_frame.hpp"

namespace {

using nlohmann::json;

// A snapshot of about `target_bytes` of JSON text: message, tool-call, tool-result and status
// events with the shapes of a real transcript (nested payloads, escapes, non-ASCII text). With
// `odd_record`, the second event has no sequence number (it does not read, and is left out).
std::string make_snapshot(std::size_t target_bytes, bool odd_record = false) {
  const std::string prose(vek_wire_bench::kProse);
  json records = json::array();
  std::size_t approx = 0;
  double seq = 1;
  while (approx < target_bytes) {
    json event;
    int kind = static_cast<int>(seq) % 4;
    if (kind == 0) {
      event = {{"type", "message"},
               {"data", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", prose}}}}}}};
    } else if (kind == 1) {
      event = {{"type", "tool-call"},
               {"data",
                {{"toolCallId", "call_" + std::to_string(static_cast<long>(seq))},
                 {"name", "shell"},
                 {"args", {{"command", "grep -rn parse_config src/"}, {"timeoutMs", 120000}}}}}};
    } else if (kind == 2) {
      event = {{"type", "tool-result"},
               {"data",
                {{"toolCallId", "call_" + std::to_string(static_cast<long>(seq - 1))},
                 {"ok", true},
                 {"output", "src/app/config.hpp:12: Config parse_config(std::string_view);\n"},
                 {"exitCode", 0},
                 {"durationMs", 17.25}}}};
    } else {
      event = {{"type", "status"},
               {"ignorable", true},
               {"data", {{"phase", "thinking"}, {"tokens", {{"in", 1532}, {"out", 88}}}}}};
    }
    if (!odd_record || seq != 2) event["seq"] = seq;
    event["time"] = 1765900000000.0 + seq * 37.0;
    json record = {{"event", std::move(event)}, {"cursor", seq}};
    approx += record.dump().size() + 1;
    records.push_back(std::move(record));
    seq += 1;
  }
  json snapshot = {{"header",
                    {{"sessionId", "sess-0123456789"},
                     {"updatedAt", 1765900000000.0},
                     {"running", false},
                     {"cwd", "/home/user/project"}}},
                   {"cursor", seq},
                   {"records", std::move(records)},
                   {"hasMore", false},
                   {"projections", {{"title", "Fix the linker error"}}}};
  return snapshot.dump();
}

// A snapshot of about `target_bytes` of many small events (about 150 bytes each), as a chatty
// agent writes them: short prompts and replies, one a record, the way the long-session benchmark's
// seed writes its small shape. With `json` its objects' keys come sorted (as the fake Host sends
// it); with nlohmann::ordered_json in the order written, as the Host's own writer keeps them.
template <class Json>
std::string make_small_events_snapshot(std::size_t target_bytes) {
  Json records = Json::array();
  std::size_t approx = 0;
  for (std::size_t i = 0; approx < target_bytes; ++i) {
    const bool user = i % 2 == 0;
    const std::string file = "view_" + std::to_string(i % 97) + ".cpp";
    const std::string text =
        user ? "Check " + std::to_string(i / 2 + 1) + ": is " + file + " done?" : "Yes, " + file + " builds.";
    Json content = Json::array({{{"type", "text"}, {"text", text}}});
    Json data = user ? Json{{"source", {{"kind", "user"}}}, {"content", std::move(content)}}
                     : Json{{"message", {{"role", "assistant"}, {"content", std::move(content)}}}};
    Json record = {{"event",
                    {{"type", user ? "user/message" : "assistant/message"},
                     {"seq", i + 1},
                     {"time", std::uint64_t{1700000000000} + i * 1000},
                     {"data", std::move(data)}}}};
    approx += record.dump().size() + 1;
    records.push_back(std::move(record));
  }
  const std::size_t count = records.size();
  Json snapshot = {{"header", {{"title", "Small session"}, {"cwd", "/tmp/seeded"}}},
                   {"cursor", count},
                   {"records", std::move(records)},
                   {"projections", Json::object()}};
  return snapshot.dump();
}

// The snapshot as the session stream brings it: one item frame of the multiplexed socket.
std::string snapshot_frame(std::size_t target_bytes, bool odd_record) {
  return vek_wire_bench::snapshot_item_frame(make_snapshot(target_bytes, odd_record));
}

using vek_wire_bench::thread_seconds;

// Decodes the frame on one road, round after round, each round beside the fast parser's bare
// parse of the same bytes as a warm loop of it runs (so that the machine's load weighs on both
// alike): the bytes are parsed twice in a row and the second parse is timed, its parser's buffers
// and the text as warm as in a loop of parses alone. A parse timed right after a decode would run
// on caches the decode left cold, and flatter the decode. The decoding alone is timed for the
// rate; the records and the frame of a round are let go before the next (as the program hands
// them on to the session model, which keeps them for a while), and the rate with that release
// counted too is printed beside it. The times are the thread's CPU time.
enum class Shape { kMixed, kOddRecord, kSmallEvents, kSmallEventsInOrderWritten };

template <class Decode>
void decode_frames(benchmark::State& state, Decode decode, Shape shape = Shape::kMixed) {
  struct clock {
    static double now() { return thread_seconds(); }
  };
  const auto seconds = [](double a, double b) { return b - a; };
  const std::size_t target = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string text =
      shape == Shape::kSmallEvents ? vek_wire_bench::snapshot_item_frame(make_small_events_snapshot<json>(target))
      : shape == Shape::kSmallEventsInOrderWritten
          ? vek_wire_bench::snapshot_item_frame(make_small_events_snapshot<nlohmann::ordered_json>(target))
          : snapshot_frame(target, shape == Shape::kOddRecord);
  simdjson::dom::parser parser;
  std::size_t events = 0;
  double bare = 0, decoding = 0, released = 0, wall = 0;
  for (auto _ : state) {
    simdjson::dom::element root;
    bool parsed = true;
    double t0 = 0;
    for (int warm = 0; warm < 2 && parsed; ++warm) {
      t0 = clock::now();
      parsed = !parser.parse(text.data(), text.size(), true).get(root);
      benchmark::DoNotOptimize(root);
    }
    if (!parsed) {
      state.SkipWithError("snapshot does not parse");
      break;
    }
    const auto t1 = clock::now();
    const auto w1 = std::chrono::steady_clock::now();
    auto decoded = decode(text);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w1).count();
    if (!decoded || !decoded->records) {
      state.SkipWithError("snapshot does not decode");
      break;
    }
    auto header = vek::wire::read_session_summary(std::move(decoded->frame["value"]["header"]));
    const auto t2 = clock::now();
    events = decoded->records->size();
    benchmark::DoNotOptimize(header);
    benchmark::DoNotOptimize(decoded);
    decoded.reset();
    bare += seconds(t0, t1);
    decoding += seconds(t1, t2);
    released += seconds(t1, clock::now());
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  state.counters["warm_parse_MiB/s"] = bare > 0 ? bytes / bare / (1 << 20) : 0;
  state.counters["decode_MiB/s"] = decoding > 0 ? bytes / decoding / (1 << 20) : 0;
  // (The decoding's wall time: where it reads a long frame's records on threads of its own, its
  // thread's CPU time is only its share.)
  state.counters["decode_wall_MiB/s"] = wall > 0 ? bytes / wall / (1 << 20) : 0;
  state.counters["x_warm_parse"] = decoding > 0 ? bare / decoding : 0;
  state.counters["with_release_MiB/s"] = released > 0 ? bytes / released / (1 << 20) : 0;
  state.counters["events"] = static_cast<double>(events);
  state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The program's road: the frame read once by the fast parser, the events filled in place.
void decode_snapshot(benchmark::State& state) {
  decode_frames(state, [](const std::string& t) { return vek::wire::decode_frame_with_records(t, "value"); });
}

// The program's road on a snapshot of many small events.
void decode_small_events(benchmark::State& state) {
  decode_frames(
      state, [](const std::string& t) { return vek::wire::decode_frame_with_records(t, "value"); },
      Shape::kSmallEvents);
}
void decode_small_events_in_order_written(benchmark::State& state) {
  decode_frames(
      state, [](const std::string& t) { return vek::wire::decode_frame_with_records(t, "value"); },
      Shape::kSmallEventsInOrderWritten);
}

// The program's road on a snapshot one of whose records does not read: that record is read on
// its own, the others stay on the fast road.
void decode_snapshot_one_odd_record(benchmark::State& state) {
  decode_frames(
      state, [](const std::string& t) { return vek::wire::decode_frame_with_records(t, "value"); }, Shape::kOddRecord);
}

// The road through the JSON tree: the frame decoded into the tree, then the events read from it.
void decode_snapshot_via_tree(benchmark::State& state) {
  decode_frames(state, [](const std::string& t) { return vek::wire::decode_frame_with_records_via_tree(t, "value"); });
}

// The program's road on the snapshot of a session the window holds up to its last few records (a
// switch back to it): the records before the last 1% are left out unread.
void decode_snapshot_from_held_end(benchmark::State& state) {
  const std::string text = snapshot_frame(static_cast<std::size_t>(state.range(0)) << 20, false);
  const auto all = vek::wire::decode_frame_with_records(text, "value");
  if (!all || !all->records || all->records->empty()) {
    state.SkipWithError("snapshot does not decode");
    return;
  }
  const auto& held = (*all->records)[all->records->size() * 99 / 100];
  const std::string kind = held.kind;
  const vek::wire::RecordMark mark{held.seq, held.time, kind};
  decode_frames(state, [&](const std::string& t) { return vek::wire::decode_frame_from_mark(t, "value", mark); });
}

// Only the JSON decoding, to show what the record reading adds.
void parse_snapshot_text(benchmark::State& state) {
  const std::string text = make_snapshot(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto value = vek::wire::parse_host_json(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The fast parser's bare parse of the same text (no tree copied out), the ceiling of the above.
void simdjson_parse_snapshot_text(benchmark::State& state) {
  const std::string text = make_snapshot(static_cast<std::size_t>(state.range(0)) << 20);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root)) {
      state.SkipWithError("snapshot does not parse");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The JSON library's own parser on the same text, as the yardstick of the two above.
void library_parse_snapshot_text(benchmark::State& state) {
  const std::string text = make_snapshot(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto value = json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

// The small events first: their share of the bare parse is the figure most at stake.
BENCHMARK(decode_small_events)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_small_events_in_order_written)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_snapshot)->Arg(1)->Arg(10)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_snapshot_from_held_end)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_snapshot_one_odd_record)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_snapshot_via_tree)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(library_parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
