// The whole road of opening a session: the snapshot's frame decoded as the socket hands it on,
// then folded into the session's transcript, as the window's model does on the GUI thread. Each
// round also parses the same bytes bare with the fast parser, the ceiling of the decoding. Printed:
// the rates of the three, the decoding's share of the bare parse, and the heap the decoded
// snapshot and the folded transcript keep.
#include <benchmark/benchmark.h>

#include <string>

#include <malloc.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "model/transcript.hpp"
#include "vek/wire/frame_records.hpp"
#include "wire/snapshot_frame.hpp"

namespace {

using nlohmann::json;

// A session of about `target_bytes` of JSON text with the events a real one has, in turns: a
// user prompt, tool calls with their results, an assistant reply with usage, a title, a todo list.
// With `json` its objects' keys come sorted; with nlohmann::ordered_json in the order written, as
// a writer that keeps the order of its fields gives them.
template <class Json>
std::string make_session_snapshot(std::size_t target_bytes) {
  const std::string prose(vek_wire_bench::kProse);
  Json records = Json::array();
  std::size_t approx = 0;
  double seq = 1;
  std::size_t call = 0;
  const auto push = [&](const char* type, Json data) {
    Json event = {{"type", type}, {"seq", seq}, {"time", 1765900000000.0 + seq * 37.0}, {"data", std::move(data)}};
    Json record = {{"event", std::move(event)}, {"cursor", seq}};
    approx += record.dump().size() + 1;
    records.push_back(std::move(record));
    seq += 1;
  };
  while (approx < target_bytes) {
    push("turn/start", {{"turn", seq}});
    push("user/message", {{"source", {{"kind", "user"}}}, {"content", {{{"type", "text"}, {"text", prose}}}}});
    for (int i = 0; i < 3; ++i) {
      const std::string id = "call_" + std::to_string(call++);
      push("tool/call", {{"callId", id},
                         {"name", "shell"},
                         {"turn", 1},
                         {"step", i},
                         {"arguments", R"({"command":"grep -rn parse_config src/","timeoutMs":120000})"}});
      push("tool/result",
           {{"message",
             {{"toolCallId", id},
              {"isError", i == 2},
              {"content",
               {{{"type", "text"}, {"text", "src/app/config.hpp:12: Config parse_config(std::string_view);\n"}}}}}},
            {"durationMs", 17.25}});
    }
    push("todo/write", {{"todos", {{{"content", "fix the link"}, {"status", "done"}}, {{"content", "explain"}}}}});
    push("assistant/message",
         {{"message",
           {{"content",
             {{{"type", "reasoning"}, {"text", "The header lacks it."}}, {{"type", "text"}, {"text", prose}}}},
            {"usage", {{"inputTokens", 1532}, {"outputTokens", 88}, {"cacheReadTokens", 800}}}}}});
    push("turn/end", {{"reason", {{"kind", "completed"}}}});
  }
  Json snapshot = {
      {"header", {{"sessionId", "sess-0123456789"}, {"updatedAt", 1765900000000.0}, {"cwd", "/home/user/project"}}},
      {"cursor", seq},
      {"records", std::move(records)},
      {"hasMore", false},
      {"projections", {{"title", "Fix the linker error"}}}};
  return vek_wire_bench::snapshot_item_frame(snapshot.dump());
}

using vek_wire_bench::thread_seconds;

double heap_bytes() { return static_cast<double>(mallinfo2().uordblks); }

void decode_and_fold_snapshot(benchmark::State& state) {
  const std::size_t bytes_wanted = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string text = state.range(1) ? make_session_snapshot<nlohmann::ordered_json>(bytes_wanted)
                                          : make_session_snapshot<json>(bytes_wanted);
  simdjson::dom::parser parser;
  double bare = 0, decoding = 0, folding = 0, kept_decoded = 0, kept_folded = 0;
  std::size_t events = 0, items = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root)) {
      state.SkipWithError("snapshot does not parse");
      break;
    }
    benchmark::DoNotOptimize(root);
    const double heap0 = heap_bytes();
    const double t1 = thread_seconds();
    auto decoded = vek::wire::decode_frame_with_records(text, "value");
    const double t2 = thread_seconds();
    if (!decoded || !decoded->records) {
      state.SkipWithError("snapshot does not decode");
      break;
    }
    kept_decoded = heap_bytes() - heap0;
    const double t3 = thread_seconds();
    veknative::protocol::SessionSnapshot snapshot;
    snapshot.session_id = "sess-0123456789";
    json& value = decoded->frame["value"];
    snapshot.header = std::move(value["header"]);
    snapshot.cursor = value["cursor"].get<double>();
    snapshot.records = std::move(*decoded->records);
    decoded.reset();
    auto transcript = veknative::model::transcript_from_snapshot(std::move(snapshot));
    const double t4 = thread_seconds();
    kept_folded = heap_bytes() - heap0;
    events = transcript.events.size();
    items = transcript.items.size();
    benchmark::DoNotOptimize(transcript);
    bare += t1 - t0;
    decoding += t2 - t1;
    folding += t4 - t3;
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(text.size());
  const double mib = 1 << 20;
  state.counters["bare_parse_MiB/s"] = bare > 0 ? bytes / bare / mib : 0;
  state.counters["decode_MiB/s"] = decoding > 0 ? bytes / decoding / mib : 0;
  state.counters["x_bare_parse"] = decoding > 0 ? bare / decoding : 0;
  state.counters["decode_fold_MiB/s"] = decoding + folding > 0 ? bytes / (decoding + folding) / mib : 0;
  state.counters["fold_ms"] = state.iterations() ? folding * 1e3 / static_cast<double>(state.iterations()) : 0;
  state.counters["kept_decoded_MiB"] = kept_decoded / mib;
  state.counters["kept_transcript_MiB"] = kept_folded / mib;
  state.counters["text_MB"] = static_cast<double>(text.size()) / mib;
  state.counters["events"] = static_cast<double>(events);
  state.counters["items"] = static_cast<double>(items);
}

}  // namespace

// Arguments: the megabytes of the snapshot, and whether its keys come in the order written.
BENCHMARK(decode_and_fold_snapshot)->Args({1, 0})->Args({10, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);
