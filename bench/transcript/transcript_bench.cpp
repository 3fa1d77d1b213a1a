// Frame cost of the virtual transcript window with a generated 10,000-entry transcript (mixed
// markdown, code and tool cards): scrolling with the wheel, and a reply streaming in at one token
// per frame (50 tokens/s at the window's frame rate), a reply item added per frame at 1,000 and
// 10,000 items, plus the resident memory afterwards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/transcript/views.hpp"
#include "app/window/views.hpp"
#include "app/transcript_test_support.hpp"
#include "toolkit/runtime.hpp"
#include "ui/palette.hpp"

namespace {

using namespace veknative;
namespace tk = toolkit;

double resident_mb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Bench {
  explicit Bench(std::size_t items = 10'000) {
    bench::gui();
    root = std::filesystem::temp_directory_path() / "vek-transcript-bench";
    std::filesystem::create_directories(root);
    app::AppEnvironment env;
    env.config_root = root;
    env.preferences = startup::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    env.connect_host = [](const app::HostEndpoint&) -> std::optional<app::HostLink> { return std::nullopt; };
    app::AppInputs in;
    in.host_endpoint.base = "http://127.0.0.1:1";
    in.virtualized = true;
    a = app::App::create(in, std::move(env)).first;
    a->virtualized_transcript = true;
    app::testing::open_session_with(*a, app::testing::generated_transcript(items));
    a->transcript.transcript_follow = true;
    a->transcript.scroll_pending = true;
    tk::Program p;
    p.update = [this](tk::Msg m) -> tk::Task {
      if (auto* msg = m.get<app::Message>()) return a->update(*msg);
      return {};
    };
    p.view = [this] { return app::view_transcript(*a); };
    p.theme = [this] { return ui::app_theme(a->appearance); };
    rt = std::make_unique<tk::Runtime>(std::move(p));
    rt->start();
    rt->resize({1000, 800}, 1);
    rt->send(tk::Msg(app::msg::Tick()));
    frame();
    frame();
  }
  // One frame: pending messages, then the view built, laid out and drawn.
  void frame() {
    rt->process_messages();
    image = rt->render();
  }
  std::filesystem::path root;
  std::unique_ptr<app::App> a;
  std::unique_ptr<tk::Runtime> rt;
  QImage image;
};

void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  double sum = 0;
  for (double v : ms) sum += v;
  state.counters["mean_ms"] = sum / ms.size();
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
  state.counters["rss_MB"] = resident_mb();
  state.counters["rows_built"] = static_cast<double>(app::transcript::last_frame_rows().laid_out());
}

void BM_TranscriptScrollFrame(benchmark::State& state) {
  Bench b;
  std::vector<double> ms;
  float dir = 1;
  int n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    b.rt->dispatch(tk::ev::CursorMoved{{500, 300}});
    b.rt->dispatch(tk::ev::WheelScrolled{true, 0, dir * 3});
    b.frame();
    // The next frame builds the rows of the new position (the App learnt it from the scroll).
    b.frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 2);
    if (++n % 400 == 0) dir = -dir;
  }
  report(state, ms);
}
BENCHMARK(BM_TranscriptScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_TranscriptStreamingFrame(benchmark::State& state) {
  Bench b;
  auto& t = *b.a->session_model.open_session;
  t.active_attempt = vek::wire::StreamingAttempt{"a1", "", "", 1, 1, true};
  static const char* tokens[] = {"The ", "build ", "fails ", "because ", "**", "the ", "runner** ", "uses ", "`gcc-9`", ".\n\n",
                                 "```cpp\n", "int x = 0;\n", "```\n\n", "- one\n", "- two\n"};
  std::vector<double> ms;
  std::size_t k = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    t.active_attempt->text += tokens[k++ % std::size(tokens)];
    ++b.a->session_model.revision;
    b.rt->send(tk::Msg(app::msg::Tick()));
    b.frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, ms);
}
BENCHMARK(BM_TranscriptStreamingFrame)->Unit(benchmark::kMillisecond)->Iterations(500);

// The transcript growing at its end: a reply item added per frame to a transcript of 1,000 or
// 10,000 items, the view following the end. The cost per frame should not grow with the length.
void BM_TranscriptGrowingFrame(benchmark::State& state) {
  Bench b(static_cast<std::size_t>(state.range(0)));
  auto& t = *b.a->session_model.open_session;
  std::uint64_t seq = 1'000'000;
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    t.items.push_back(app::testing::reply(seq++, "The build passes now; the runner uses **gcc-12**."));
    ++b.a->session_model.revision;
    b.rt->send(tk::Msg(app::msg::Tick()));
    b.frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, ms);
}
BENCHMARK(BM_TranscriptGrowingFrame)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(10'000)->Iterations(300);

}  // namespace
