// Events per second from the fake Host's remote-mux stream into HostEvents: a burst of 100k small
// items on the followed session's stream, timed until the application side has taken them all.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_host.hpp"
#include "protocol/client.hpp"
#include "vek/wire/rpc.hpp"

namespace {

using namespace veknative;
using nlohmann::json;

constexpr int kBurst = 100000;

struct Rig {
  fakes::FakeHost host;
  protocol::HostClient client;
  std::string stream_id;

  Rig() {
    auto endpoint = vek::wire::parse_host_url(host.url());
    client = protocol::spawn_host_client(*endpoint, false);
    wait_for<protocol::ev::Connected>();
    client.send(protocol::cmd::FollowSession{"bench-session"});
    stream_id = host.wait_for_open("session/follow").value_or("");
  }

  template <class E>
  void wait_for() {
    while (auto e = client.events.recv_for(std::chrono::seconds(10)))
      if (std::holds_alternative<E>(*e)) return;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

std::vector<std::string> burst(const std::string& stream_id, bool wire_events) {
  std::vector<std::string> out;
  out.reserve(kBurst);
  for (int i = 0; i < kBurst; ++i) {
    json value = wire_events
                     ? json{{"type", "event"},
                            {"event", {{"type", "agent.delta"}, {"seq", i}, {"time", 1.5}, {"data", {{"text", "ok"}}}}}}
                     : json{{"type", "assistant-stream"}, {"frame", {{"delta", "ok"}, {"index", i}}}};
    out.push_back(json{{"streamId", stream_id}, {"type", "item"}, {"value", std::move(value)}}.dump());
  }
  return out;
}

void run_burst(benchmark::State& state, bool wire_events) {
  Rig& r = rig();
  const auto texts = burst(r.stream_id, wire_events);
  for (auto _ : state) {
    r.host.send_texts(texts);
    int got = 0;
    while (got < kBurst) {
      auto e = r.client.events.recv_for(std::chrono::seconds(10));
      if (!e) {
        state.SkipWithError("the burst did not arrive");
        return;
      }
      if (std::holds_alternative<protocol::ev::AssistantFrame>(*e) || std::holds_alternative<protocol::ev::Event>(*e))
        ++got;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_AssistantFrameBurst(benchmark::State& state) { run_burst(state, false); }
void BM_SessionEventBurst(benchmark::State& state) { run_burst(state, true); }

BENCHMARK(BM_AssistantFrameBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SessionEventBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
