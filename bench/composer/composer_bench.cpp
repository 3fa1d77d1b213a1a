// Typing latency: one keystroke in the composer (update, view, layout and draw of the next frame)
// with an open session of 2,000 transcript items, offscreen at 1440 × 900.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/sessions/state.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace {

using namespace veknative;

std::string record_text(int i) {
  if (i % 2 == 0)
    return "Question " + std::to_string(i) + ": why does the build of module " + std::to_string(i % 17) + " fail?";
  return "## Finding " + std::to_string(i) +
         "\n\nThe runner uses an **older compiler**; see `CMakeLists.txt`:\n\n```cmake\nset(CMAKE_CXX_STANDARD 20)\n"
         "add_library(mod STATIC a.cpp)\n```\n\n- bump the image\n- pin the toolchain\n";
}

struct OpenSession : bench::BenchApp {
  explicit OpenSession(int items) : bench::BenchApp("vek-composer-bench") {
    a->root_view = app::view_root;
    a->window_size = {1440, 900};
    a->sessions.auto_selected = true;
    (void)bench::reports_then_tick(*a);

    events.send(protocol::ev::Connected{});
    protocol::ev::WorkspaceBaseline baseline;
    vek::wire::WorkspaceView view;
    view.workspace_id = "w0";
    view.title = "project";
    view.path = "/work/project";
    view.session_ids = {"session-0"};
    baseline.baseline.items.push_back(view);
    protocol::ev::SessionList list;
    vek::wire::SessionSummary s;
    s.session_id = "session-0";
    s.updated_at = 1.7e12;
    list.sessions.push_back(s);
    events.send(baseline);
    events.send(list);
    (void)bench::reports_then_tick(*a);
    (void)a->update(app::msg::SessionOpen("session-0"));
    protocol::SessionSnapshot snap;
    snap.session_id = "session-0";
    snap.header = nlohmann::json::object();
    snap.projections = nlohmann::json::object();
    for (int i = 0; i < items; ++i) {
      vek::wire::SessionWireEvent e;
      const bool user = i % 2 == 0;
      e.kind = user ? "user/message" : "assistant/message";
      e.seq = static_cast<std::uint64_t>(i + 1);
      e.time = 1.7e12 + i * 1000.0;
      const nlohmann::json content = {{{"type", "text"}, {"text", record_text(i)}}};
      e.data = user ? nlohmann::json{{"source", {{"kind", "user"}}}, {"content", content}}
                    : nlohmann::json{{"message", {{"role", "assistant"}, {"content", content}}}};
      snap.records.push_back(std::move(e));
    }
    events.send(protocol::ev::Snapshot{std::move(snap)});
    (void)bench::reports_then_tick(*a);
    while (commands->try_recv()) {
    }
  }
};

void BM_ComposerKeystroke(benchmark::State& state) {
  bench::gui();
  OpenSession w(static_cast<int>(state.range(0)));
  toolkit::Runtime rt(toolkit::program_of(*w.a));
  rt.resize({1440, 900}, 1);
  rt.start(toolkit::focus("composer-editor"));
  rt.process_messages();
  QImage first = rt.render();  // the first frame shapes every visible text once
  benchmark::DoNotOptimize(first);
  toolkit::ev::KeyPressed key;
  key.key.character = "a";
  key.text = "a";
  rt.dispatch(key);
  if (w.a->composer.composer_editor.text() != "a") {
    state.SkipWithError("the keystroke did not reach the composer");
    return;
  }
  std::size_t typed = 0;
  for (auto _ : state) {
    rt.dispatch(key);            // the editor's action: update, view and layout
    QImage frame = rt.render();  // draw
    benchmark::DoNotOptimize(frame);
    if (++typed % 200 == 0) w.a->composer.composer_editor.set_text("");  // keep the line short, as typing does
  }
  state.counters["items"] =
      w.a->session_model.open_session ? static_cast<double>(w.a->session_model.open_session->items.size()) : 0;
}
BENCHMARK(BM_ComposerKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The App's share of the keystroke: the update and the building of the widget tree, without the
// toolkit's layout and drawing.
void BM_ComposerKeystrokeUpdateAndView(benchmark::State& state) {
  bench::gui();
  OpenSession w(static_cast<int>(state.range(0)));
  toolkit::EditorAction type;
  type.kind = toolkit::EditorAction::Kind::Insert;
  type.text = "a";
  std::size_t typed = 0;
  for (auto _ : state) {
    (void)w.a->update(app::msg::ComposerEdit(type));
    auto tree = static_cast<const app::App&>(*w.a).view();
    benchmark::DoNotOptimize(tree);
    if (++typed % 200 == 0) w.a->composer.composer_editor.set_text("");
  }
}
BENCHMARK(BM_ComposerKeystrokeUpdateAndView)->Arg(2000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
