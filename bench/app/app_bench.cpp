// Cost of the dispatcher's frame and of one tick that drains a batch of Host events.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"

namespace {

using namespace veknative;

struct BenchApp : bench::BenchApp {
  BenchApp() : bench::BenchApp("vek-app-bench") {
    (void)bench::reports_then_tick(*a);  // the first tick ends at the tickets load
  }
};

void BM_DispatchUnbuiltKind(benchmark::State& state) {
  BenchApp b;
  auto m = app::msg::SessionOpen("session-1");
  for (auto _ : state) benchmark::DoNotOptimize(b.a->update(m));
}
BENCHMARK(BM_DispatchUnbuiltKind);

void BM_TickDrainingSessionLists(benchmark::State& state) {
  BenchApp b;
  b.events.send(protocol::ev::Connected{});
  protocol::ev::SessionList list;
  for (int i = 0; i < 200; ++i) {
    vek::wire::SessionSummary s;
    s.session_id = "session-" + std::to_string(i);
    list.sessions.push_back(s);
  }
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) b.events.send(list);
    benchmark::DoNotOptimize(bench::reports_then_tick(*b.a));
    b.drain_commands();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TickDrainingSessionLists)->Arg(1)->Arg(16);

void BM_IdleTick(benchmark::State& state) {
  BenchApp b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::reports_then_tick(*b.a));
    b.drain_commands();
  }
}
BENCHMARK(BM_IdleTick);

}  // namespace
