// Cost of the dispatcher's frame and of one tick that drains a batch of Host events.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app.hpp"
#include "app/message_payloads.hpp"

namespace {

using namespace veknative;

struct BenchApp {
  BenchApp() {
    root = std::filesystem::temp_directory_path() / "vek-app-bench";
    std::filesystem::create_directories(root);
    app::AppEnvironment env;
    env.config_root = root;
    env.preferences = startup::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    env.connect_host = [this](const app::HostEndpoint&) -> std::optional<app::HostLink> {
      auto [cmd_tx, cmd_rx] = protocol::make_channel<protocol::HostCommand>();
      auto [ev_tx, ev_rx] = protocol::make_channel<protocol::HostEvent>();
      commands.emplace(std::move(cmd_rx));
      events = std::move(ev_tx);
      return app::HostLink{std::move(cmd_tx), std::move(ev_rx), nullptr};
    };
    app::AppInputs in;
    in.host_endpoint.base = "http://127.0.0.1:1";
    a = app::App::create(in, std::move(env)).first;
    (void)a->update(app::msg::Tick());  // the first tick ends at the tickets load
  }
  void drain_commands() {
    while (commands->try_recv()) {
    }
  }
  std::filesystem::path root;
  std::optional<protocol::Receiver<protocol::HostCommand>> commands;
  protocol::Sender<protocol::HostEvent> events;
  std::unique_ptr<app::App> a;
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
    benchmark::DoNotOptimize(b.a->update(app::msg::Tick()));
    b.drain_commands();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TickDrainingSessionLists)->Arg(1)->Arg(16);

void BM_IdleTick(benchmark::State& state) {
  BenchApp b;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.a->update(app::msg::Tick()));
    b.drain_commands();
  }
}
BENCHMARK(BM_IdleTick);

}  // namespace
