// Cost of the dispatcher's frame, of one tick that drains a batch of Host events, and of the
// pictures a long session asks for.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "model/session_model.hpp"
#include "model/transcript.hpp"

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

// A 50,000-item session with a picture every 80 items (625 attachments), opened: the attachments
// asked for at the open (every one of them, before the requests followed the view), then the cost
// of a tick with the session open. Arg 0: the paged transcript (the default), 1: the virtual one.
void BM_PicturesOfA50000ItemSession(benchmark::State& state) {
  BenchApp b;
  b.a->virtualized_transcript = state.range(0) == 1;
  // Folded from the Host's records, as a session opened from its snapshot is.
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = "long";
  std::size_t pictures = 0;
  for (std::uint64_t i = 1; i <= 50000; ++i) {
    nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", "message " + std::to_string(i)}}});
    if (i % 80 == 0) {
      content.push_back(
          {{"type", "image"}, {"attachment", {{"attachmentId", "a" + std::to_string(i)}, {"mediaType", "image/png"}}}});
      ++pictures;
    }
    const double seq = static_cast<double>(i);
    snapshot.records.push_back(vek::wire::SessionWireEvent{
        "user/message", seq, seq, {{"source", {{"kind", "user"}}}, {"content", content}}, false});
  }
  b.a->session_model.selected_session_id = "long";
  b.a->session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  ++b.a->session_model.revision;
  (void)bench::reports_then_tick(*b.a);
  std::size_t asked = 0;
  while (auto c = b.commands->try_recv()) asked += std::holds_alternative<protocol::cmd::LoadAttachment>(*c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::reports_then_tick(*b.a));
    b.drain_commands();
  }
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["asked_at_open"] = static_cast<double>(asked);
}
BENCHMARK(BM_PicturesOfA50000ItemSession)->ArgName("virtual")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
