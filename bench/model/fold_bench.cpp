// Folding a generated 10,000-event session history into the session model: events per second and
// peak heap use (counted by replacing the global allocator).
#include <atomic>
#include <cstdlib>
#include <new>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "model/session_model.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t now = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Every block carries its size in a 16-byte header so that frees can be counted.
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  note_alloc(n);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(base), std::memory_order_relaxed);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace veknative::model {
namespace {

namespace ev = protocol::ev;
using nlohmann::json;

// A realistic history: turns of a user prompt, tool calls with results, assistant replies with
// usage, todo updates and turn ends; a control projection every 50 events.
std::vector<protocol::HostEvent> generate_history(std::size_t count) {
  std::vector<protocol::HostEvent> out;
  out.reserve(count + 1);
  protocol::SessionSnapshot snap;
  snap.session_id = "bench-session";
  snap.header = json{{"cwd", "/work/project"}};
  out.emplace_back(ev::Snapshot{std::move(snap)});
  double seq = 1;
  std::size_t call = 0;
  while (out.size() < count + 1) {
    auto push = [&](std::string kind, json data) {
      if (out.size() >= count + 1) return;
      out.emplace_back(ev::Event{"bench-session", {std::move(kind), seq, seq * 0.25, std::move(data), false}});
      seq += 1;
    };
    push("turn/start", json::object());
    push("user/message",
         {{"source", {{"kind", "user"}}},
          {"content",
           {{{"type", "text"}, {"text", "Please fix the failing test in src/foo.cpp and explain why it failed."}}}}});
    for (int i = 0; i < 4; ++i) {
      const std::string id = "call-" + std::to_string(call++);
      push("tool/call",
           {{"callId", id}, {"name", "bash"}, {"arguments", R"({"command":"ctest -R foo --output-on-failure"})"}});
      push("tool/result", {{"message",
                            {{"toolCallId", id},
                             {"isError", i == 3},
                             {"content", {{{"type", "text"}, {"text", std::string(400, 'o')}}}}}}});
      if (out.size() % 50 == 0) {
        out.emplace_back(ev::ControlProjection{"bench-session", "inbox", json{{"next-turn", json::array()}}, seq});
      }
    }
    push("todo/write", {{"todos", {{{"content", "fix"}, {"status", "done"}}, {{"content", "explain"}}}}});
    push("assistant/message",
         {{"message",
           {{"content", {{{"type", "text"}, {"text", std::string(600, 'a')}}}},
            {"usage", {{"inputTokens", 1200}, {"outputTokens", 300}, {"cacheReadTokens", 800}}}}}});
    push("turn/end", {{"reason", "completed"}});
  }
  return out;
}

void BM_FoldSessionHistory(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto history = generate_history(count);
  std::size_t peak_delta = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto events = history;  // folding consumes the events
    SessionModel m;
    const std::size_t base = g_live.load();
    g_peak.store(base);
    state.ResumeTiming();
    for (auto& e : events) benchmark::DoNotOptimize(apply_host_event(m, std::move(e)));
    state.PauseTiming();
    peak_delta = std::max(peak_delta, g_peak.load() - base);
    benchmark::DoNotOptimize(m.revision);
    events.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (count + 1)));
  state.counters["peak_heap_MiB"] = static_cast<double>(peak_delta) / (1024.0 * 1024.0);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["max_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_FoldSessionHistory)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same history arriving as one snapshot (the transcript is built in one pass).
void BM_SnapshotOfHistory(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  protocol::SessionSnapshot snap;
  snap.session_id = "bench-session";
  for (auto& e : generate_history(count)) {
    if (auto* w = std::get_if<ev::Event>(&e)) snap.records.push_back(std::move(w->event));
  }
  for (auto _ : state) {
    SessionModel m;
    benchmark::DoNotOptimize(apply_host_event(m, ev::Snapshot{snap}));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * snap.records.size()));
}
BENCHMARK(BM_SnapshotOfHistory)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veknative::model
