// Typing latency: one keystroke in the composer (update, view, layout and draw of the main
// window) with a 2,000-item transcript open, offscreen.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "app/message_payloads.hpp"
#include "app/view_root.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette.hpp"

namespace {

using namespace veknative;

QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "bench_typing";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

struct MainWindow {
  MainWindow() {
    root = std::filesystem::temp_directory_path() / "vek-typing-bench";
    std::filesystem::remove_all(root);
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
    a->root_view = app::view_root;
    a->window_size = {1440, 900};
    a->auto_selected = true;
    (void)a->update(app::msg::Tick());

    events.send(protocol::ev::Connected{});
    protocol::ev::WorkspaceBaseline baseline;
    protocol::ev::SessionList list;
    for (int w = 0; w < 10; ++w) {
      vek::wire::WorkspaceView view;
      view.workspace_id = "w" + std::to_string(w);
      view.title = "project-" + std::to_string(w);
      view.path = "/work/project-" + std::to_string(w);
      for (int i = 0; i < 20; ++i) view.session_ids.push_back("session-" + std::to_string(w * 20 + i));
      baseline.baseline.items.push_back(view);
    }
    for (int i = 0; i < 200; ++i) {
      vek::wire::SessionSummary s;
      s.session_id = "session-" + std::to_string(i);
      s.updated_at = 1.7e12 + i;
      list.sessions.push_back(s);
    }
    events.send(baseline);
    events.send(list);
    (void)a->update(app::msg::Tick());
    (void)a->update(app::msg::SessionOpen("session-0"));
    protocol::SessionSnapshot snap;
    snap.session_id = "session-0";
    snap.header = nlohmann::json::object();
    snap.projections = nlohmann::json::object();
    for (int i = 0; i < 4000; ++i) {
      vek::wire::SessionWireEvent e;
      const bool user = i % 2 == 0;
      e.kind = user ? "user/message" : "assistant/message";
      e.seq = i + 1;
      e.time = 1.7e12 + i * 1000.0;
      std::string text = user ? "Please look at the parser and tell me what item " + std::to_string(i) + " does."
                              : "Item " + std::to_string(i) +
                                    " reads the **header**, then walks the `records` in order; each record is "
                                    "folded into the transcript and the trace rows.";
      e.data = {{"message",
                 {{"role", user ? "user" : "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
      snap.records.push_back(std::move(e));
    }
    events.send(protocol::ev::Snapshot{std::move(snap)});
    (void)a->update(app::msg::Tick());
    while (commands->try_recv()) {
    }
  }
  std::filesystem::path root;
  std::optional<protocol::Receiver<protocol::HostCommand>> commands;
  protocol::Sender<protocol::HostEvent> events;
  std::unique_ptr<app::App> a;
};

void BM_ComposerKeystroke(benchmark::State& state) {
  gui();
  MainWindow w;
  toolkit::Runtime rt(toolkit::program_of(*w.a));
  rt.resize({1440, 900}, 1);
  rt.start();
  QImage first = rt.render();
  benchmark::DoNotOptimize(first);
  // Into the composer, then a few keys so that every kept row and text is warm.
  rt.dispatch(toolkit::ev::CursorMoved{{700, 800}});
  rt.dispatch(toolkit::ev::ButtonPressed{});
  rt.dispatch(toolkit::ev::ButtonReleased{});
  auto key = [&rt](const char* c) {
    rt.dispatch(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, c}, 0, c});
    rt.dispatch(toolkit::ev::KeyReleased{toolkit::Key{toolkit::NamedKey::None, c}, 0});
  };
  for (const char* c : {"h", "i", " "}) {
    key(c);
    (void)rt.render();
  }
  const std::size_t before = w.a->composer_editor.text().size();
  int n = 0;
  for (auto _ : state) {
    key(++n % 40 == 0 ? " " : "a");  // update, view and layout
    QImage frame = rt.render();      // draw
    benchmark::DoNotOptimize(frame);
  }
  state.counters["typed"] = static_cast<double>(w.a->composer_editor.text().size() - before);
  state.counters["items"] = w.a->session_model.open_session ? static_cast<double>(w.a->session_model.open_session->items.size()) : 0;
}
BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
