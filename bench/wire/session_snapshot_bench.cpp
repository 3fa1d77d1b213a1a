// Decoding a session snapshot as the Host sends it: the frame text parsed, then every record of
// the snapshot read into session wire events, plus the session summary of its header.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "vek/wire/host_json.hpp"
#include "vek/wire/records/session.hpp"

namespace {

using nlohmann::json;

// A snapshot of about `target_bytes` of JSON text: message, tool-call, tool-result and status
// events with the shapes of a real transcript (nested payloads, escapes, non-ASCII text).
std::string make_snapshot(std::size_t target_bytes) {
  const std::string prose =
      "Reading the build log: the linker reports an undefined reference to `parse_config` in "
      "\"src/app/main.cpp\", line 42.\nLet me look at the header — 设置 文件 — and fix it.\t";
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
      event = {{"type", "status"}, {"ignorable", true},
               {"data", {{"phase", "thinking"}, {"tokens", {{"in", 1532}, {"out", 88}}}}}};
    }
    event["seq"] = seq;
    event["time"] = 1765900000000.0 + seq * 37.0;
    json record = {{"event", std::move(event)}, {"cursor", seq}};
    approx += record.dump().size() + 1;
    records.push_back(std::move(record));
    seq += 1;
  }
  json snapshot = {{"header", {{"sessionId", "sess-0123456789"}, {"updatedAt", 1765900000000.0},
                               {"running", false}, {"cwd", "/home/user/project"}}},
                   {"cursor", seq},
                   {"records", std::move(records)},
                   {"hasMore", false},
                   {"projections", {{"title", "Fix the linker error"}}}};
  return snapshot.dump();
}

// The bare parse of the fast parser on `text` in bytes a second, timed over at least a fifth of a
// second: the yardstick the decoding is measured against in the same run.
double bare_parse_rate(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  std::size_t rounds = 0;
  do {
    if (parser.parse(text.data(), text.size(), true).get(root)) return 0;
    benchmark::DoNotOptimize(root);
    ++rounds;
  } while (clock::now() - start < std::chrono::milliseconds(200));
  double seconds = std::chrono::duration<double>(clock::now() - start).count();
  return static_cast<double>(rounds * text.size()) / seconds;
}

void decode_snapshot(benchmark::State& state) {
  const std::string text = make_snapshot(static_cast<std::size_t>(state.range(0)) << 20);
  const double bare = bare_parse_rate(text);
  std::size_t events = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto value = vek::wire::decode_host_frame(text);
    if (!value) {
      state.SkipWithError("snapshot does not decode");
      break;
    }
    auto header = vek::wire::read_session_summary(std::move((*value)["header"]));
    auto records = vek::wire::session_page_events(std::move((*value)["records"]));
    events = records.size();
    benchmark::DoNotOptimize(header);
    benchmark::DoNotOptimize(records);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double rate = static_cast<double>(state.iterations() * text.size()) / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["bare_parse_MiB/s"] = bare / (1 << 20);
  state.counters["decode_MiB/s"] = rate / (1 << 20);
  state.counters["x_bare_parse"] = bare > 0 ? rate / bare : 0;
  state.counters["events"] = static_cast<double>(events);
  state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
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

BENCHMARK(decode_snapshot)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(simdjson_parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(library_parse_snapshot_text)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
