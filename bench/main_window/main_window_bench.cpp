// One frame of the main window after the first: update (a pointer move), view, layout and draw,
// with 200 sessions in the sidebar and an open session of 500 transcript items, offscreen; the
// same window left still: ten seconds' worth of 33 ms ticks, the views they build and their
// cost; and, with two of its sessions running, one step of their animations drawn over the last
// frame as the window draws it (the sidebar spinners and the shimmering workspace name).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/app.hpp"
#include "app/sessions/state.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/palette_fwd.hpp"

namespace {

using namespace veknative;

struct MainWindow : bench::BenchApp {
  explicit MainWindow(int running = 0) : bench::BenchApp("vek-main-window-bench") {
    a->root_view = app::view_root;
    a->window_size = {1440, 900};
    a->sessions.auto_selected = true;
    (void)bench::reports_then_tick(*a);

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
      s.running = i >= 1 && i <= running;
      list.sessions.push_back(s);
    }
    events.send(baseline);
    events.send(list);
    (void)bench::reports_then_tick(*a);
    (void)a->update(app::msg::SessionOpen("session-0"));
    protocol::SessionSnapshot snap;
    snap.session_id = "session-0";
    snap.header = nlohmann::json::object();
    snap.projections = nlohmann::json::object();
    for (int i = 0; i < 500; ++i) {
      vek::wire::SessionWireEvent e;
      const bool user = i % 2 == 0;
      e.kind = user ? "user/message" : "assistant/message";
      e.seq = i + 1;
      e.time = 1.7e12 + i * 1000.0;
      std::string text = user ? "Please look at the parser and tell me what item " + std::to_string(i) + " does."
                              : "Item " + std::to_string(i) +
                                    " reads the **header**, then walks the `records` in order; each record is "
                                    "folded into the transcript and the trace rows.";
      e.data = {
          {"message", {{"role", user ? "user" : "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
      snap.records.push_back(std::move(e));
    }
    events.send(protocol::ev::Snapshot{std::move(snap)});
    (void)bench::reports_then_tick(*a);
    while (commands->try_recv()) {
    }
  }
};

void BM_MainWindowFrame(benchmark::State& state) {
  bench::gui();
  MainWindow w;
  toolkit::Runtime rt(toolkit::program_of(*w.a));
  rt.resize({1440, 900}, 1);
  rt.start();
  QImage first = rt.render();  // the first frame shapes every text once
  benchmark::DoNotOptimize(first);
  float x = 700;
  for (auto _ : state) {
    x = x > 900 ? 700 : x + 1;
    rt.dispatch(toolkit::ev::CursorMoved{{x, 500}});  // update, view and layout
    QImage frame = rt.render();                       // draw
    benchmark::DoNotOptimize(frame);
  }
  state.counters["sessions"] = static_cast<double>(w.a->session_model.sessions.size());
  state.counters["items"] =
      w.a->session_model.open_session ? static_cast<double>(w.a->session_model.open_session->items.size()) : 0;
}
BENCHMARK(BM_MainWindowFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int g_views = 0;
toolkit::Element counted_root(const app::App& a) {
  ++g_views;
  return app::view_root(a);
}

// 303 ticks (10 s of the window's timer) of a still window: views built and time taken.
void BM_MainWindowStill10s(benchmark::State& state) {
  bench::gui();
  MainWindow w;
  w.a->root_view = counted_root;
  toolkit::Runtime rt(toolkit::program_of(*w.a));
  rt.resize({1440, 900}, 1);
  rt.start();
  auto tick = [&] { rt.send(toolkit::Msg(app::Message(app::msg::Tick()))); };
  for (int i = 0; i < 60; ++i) tick();  // the ticks after start-up settle
  int views = 0;
  for (auto _ : state) {
    const int before = g_views;
    for (int i = 0; i < 303; ++i) tick();
    views += g_views - before;
  }
  state.counters["views_per_10s"] = double(views) / double(state.iterations());
  state.counters["layouts"] = double(rt.layouts_done());
}
BENCHMARK(BM_MainWindowStill10s)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A window that repaints what it is asked to at once (the step's paint follows below).
struct StillHost final : toolkit::WindowHost {
  void request_update() override {}
  void set_cursor(toolkit::CursorShape) override {}
  void window_action(const toolkit::WindowAction&) override {}
  void input_method_changed() override {}
  void exit() override {}
};

// One animation step as the window's timer runs it: the animations' rectangles drawn again over the
// frame the backing store (an RGB32 image) shows.
void BM_MainWindowAnimationStep(benchmark::State& state) {
  bench::gui();
  MainWindow w(2);
  StillHost host;
  toolkit::Runtime rt(toolkit::program_of(*w.a), &host);
  rt.resize({1440, 900}, 1);
  rt.start();
  QImage surface(1440, 900, QImage::Format_RGB32);
  const auto paint = [&] {
    QPainter p(&surface);
    rt.paint_over(p);
  };
  paint();
  paint();  // the first frame taken down
  // The clock moves on as the window's timer does: to the next change of an animation's look.
  std::int64_t t = 0;
  rt.set_animation_time(std::chrono::milliseconds(t));
  const auto steps = rt.animation_frames_drawn();
  std::int64_t waited = 0;
  for (auto _ : state) {
    const int wait = rt.next_animation_step_ms().value_or(toolkit::kAnimationStepMs);
    t += wait;
    waited += wait;
    rt.set_animation_time(std::chrono::milliseconds(t));
    rt.step_animations();
    paint();
  }
  const auto per = [&](std::uint64_t n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
  state.counters["animations"] = static_cast<double>(rt.animated_rects().size());
  state.counters["steps"] = per(rt.animation_frames_drawn() - steps);
  // Steps a second of the clock, rectangles drawn from the pixels kept under their animations
  // (the first step takes them), and those copied from a look kept before.
  state.counters["steps/s"] = 1000.0 * static_cast<double>(rt.animation_frames_drawn() - steps) /
                              static_cast<double>(std::max<std::int64_t>(1, waited));
  state.counters["kept"] = per(rt.animation_steps_from_kept());
  state.counters["looks"] = per(rt.animation_steps_from_looks());
}
BENCHMARK(BM_MainWindowAnimationStep)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
