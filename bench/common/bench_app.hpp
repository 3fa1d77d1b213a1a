// What the App benchmarks share: an App over a temporary configuration folder whose Host link is a
// pair of in-process queues (commands the App sent, events the benchmark injects), and the
// offscreen GUI application the view benchmarks draw with (bench_gui.hpp, all a benchmark of one
// panel's view needs).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "common/bench_gui.hpp"

namespace veknative::bench {

// One tick as the window runs it: the injected Host events are handed over, each as its own
// message, as their wake-up does, then the tick.
inline toolkit::Task reports_then_tick(app::App& a) {
  for (auto& event : a.take_host_events()) (void)a.update(std::move(event));
  return a.update(app::msg::Tick());
}

// An App for a Host at a dummy address, its first tick done (it ends at the tickets load).
struct BenchApp {
  explicit BenchApp(const std::string& folder) {
    root = std::filesystem::temp_directory_path() / folder;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    app::AppEnvironment env;
    env.config_root = root;
    env.preferences = base::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    env.connect_host = [this](const app::HostEndpoint&) -> std::optional<app::HostLink> {
      auto [cmd_tx, cmd_rx] = protocol::make_channel<protocol::HostCommand>();
      auto [ev_tx, ev_rx] = protocol::make_channel<protocol::HostEvent>();
      commands.emplace(std::move(cmd_rx));
      events = std::move(ev_tx);
      return app::HostLink{std::move(cmd_tx),
                           std::make_shared<protocol::Receiver<protocol::HostEvent>>(std::move(ev_rx)), nullptr};
    };
    app::AppInputs in;
    in.host_endpoint.base = "http://127.0.0.1:1";
    a = app::App::create(in, std::move(env)).first;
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

}  // namespace veknative::bench
