// Receiver figures: one frame of the receiver window with 200 strokes of 2,000 points over a page
// (target at most 8 ms), a 1280 x 720 video at 15 fps drained as the window drains it (the queue
// must not grow; the CPU per second of video is reported), and a control request to the page
// drawn, with the 250 ms tick at a random phase (target at most 300 ms).
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/process.hpp"
#include "cast/annotation.hpp"
#include "cast/display.hpp"
#include "cast/deck_build.hpp"
#include "cast/session_store.hpp"
#include "cast/store_file.hpp"
#include "offscreen_gui.hpp"
#include "png_bytes.hpp"
#include "receiver/state.hpp"
#include "toolkit/runtime/runtime.hpp"

namespace {

namespace fs = std::filesystem;
namespace cast = veknative::cast;
namespace rc = veknative::receiver;
namespace tk = veknative::toolkit;
using namespace std::chrono_literals;

fs::path bench_dir(const char* tag) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  return ::mkdtemp(tmpl.data());
}

// A live receiver on a session of `count` 1600 x 900 pages routed to its display.
struct LiveReceiver {
  fs::path dir;
  std::string id;
  rc::ReceiverState state;
  explicit LiveReceiver(int count) : dir(bench_dir("vek-recv-bench")) {
    std::vector<cast::PageImage> pages;
    for (int i = 0; i < count; ++i)
      pages.push_back({"p", "png", vektest::png_bytes(1600, 900, QColor(30 + i * 40, 80, 160)), 1600u, 900u});
    id = cast::deck_from_images(dir, pages, std::string("bench")).value().first;
    auto store = cast::session_store_in(dir);
    auto s = cast::new_cast_session(id, {"phone", "手机"}, {"bench/main"},
                                    {id, "bench", cast::DeckKind::ImageSet, static_cast<std::uint32_t>(count)});
    (void)cast::insert_session(store, s, {"bench/main"});
    (void)cast::set_display_session(dir / "displays.json", "bench/main", id);
    state = rc::receiver_new(dir, "", std::string("bench/main"), true);
    rc::receiver_update(state, rc::msg::Tick{});
    state.incoming.reset();
  }
  ~LiveReceiver() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_ReceiverFrame200StrokesOf2000Points(benchmark::State& st) {
  vektest::offscreen_gui("bench_cast");
  LiveReceiver r(1);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 200; ++i) {
    auto s = cast::new_local_stroke(r.id, 1, cast::StrokeTool::Pen);
    double x = u(rng), y = u(rng);
    for (int k = 0; k < 2000; ++k) {
      x = std::clamp(x + (u(rng) - 0.5) * 0.01, 0.0, 1.0);
      y = std::clamp(y + (u(rng) - 0.5) * 0.01, 0.0, 1.0);
      s.points.emplace_back(x, y);
    }
    r.state.strokes.push_back(std::move(s));
  }
  r.state.window_size = {1920, 1080};
  tk::Runtime runtime(tk::Program{[](tk::Msg) { return tk::Task(); }, [&] { return rc::receiver_view(r.state); },
                                  nullptr, [] { return tk::Theme::dark(); }});
  runtime.resize({1920, 1080}, 1);
  runtime.start();
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  {
    // The first frame draws the stored strokes into the overlay's picture; later frames, as while
    // a page is shown or a stroke is drawn over it, copy that picture.
    const auto t0 = std::chrono::steady_clock::now();
    QPainter p(&target);
    runtime.paint(p);
    st.counters["first_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  for (auto _ : st) {
    runtime.send(tk::Msg(0));  // a new frame: the view is built, laid out and painted again
    runtime.process_messages();
    QPainter p(&target);
    runtime.paint(p);
  }
  st.counters["points"] = 200.0 * 2000;
}
BENCHMARK(BM_ReceiverFrame200StrokesOf2000Points)->Unit(benchmark::kMillisecond)->Iterations(30);

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void BM_Video720pAt15FpsDrained(benchmark::State& st) {
  vektest::offscreen_gui("bench_cast");
  fs::path dir = bench_dir("vek-recv-video");
  fs::path clip = dir / "clip.mp4";
  veknative::base::ProcessSpec make;
  make.program = "ffmpeg";
  make.args = {"-y", "-loglevel", "error",    "-f",      "lavfi",      "-i", "testsrc=size=1920x1080:rate=30",
               "-t", "6",         "-pix_fmt", "yuv420p", clip.string()};
  auto made = veknative::base::run_process(make, 120s);
  if (!made || made->status != 0) {
    st.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  std::size_t frames = 0, most_pending = 0;
  double cpu = 0, seconds = 0;
  for (auto _ : st) {
    rc::ReceiverState s;
    const double self0 = cpu_seconds(RUSAGE_SELF), kids0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    s.media = rc::MediaPlayback::start(clip, true);
    // The window's 33 ms media tick: at most 8 events per call; whatever waits counts as queue.
    while (s.media && std::chrono::steady_clock::now() - t0 < 30s) {
      std::this_thread::sleep_for(33ms);
      auto before = s.video_frame ? s.video_frame->id() : 0;
      rc::drain_media_events(s);
      if (s.video_frame && s.video_frame->id() != before) ++frames;
      if (s.media) most_pending = std::max(most_pending, s.media->pending_events());
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.media.reset();
    cpu = (cpu_seconds(RUSAGE_SELF) - self0) + (cpu_seconds(RUSAGE_CHILDREN) - kids0);
  }
  st.counters["frames_shown"] = static_cast<double>(frames);
  st.counters["seconds"] = seconds;
  st.counters["cpu_per_s"] = seconds > 0 ? cpu / seconds : 0;
  st.counters["fps_shown"] = seconds > 0 ? frames / seconds : 0;
  st.counters["most_queued"] = static_cast<double>(most_pending);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_Video720pAt15FpsDrained)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ControlRequestToPageDrawn(benchmark::State& st) {
  vektest::offscreen_gui("bench_cast");
  LiveReceiver r(20);
  auto store = cast::session_store_in(r.dir);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> phase_ms(0, 249);
  std::uint32_t page = 1;
  double worst = 0;
  for (auto _ : st) {
    page = page % 20 + 1;
    // The window's tick runs every 250 ms; the request lands somewhere between two ticks.
    const auto next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(phase_ms(rng));
    const auto t0 = std::chrono::steady_clock::now();
    (void)cast::apply_control_request(store, r.id, cast::ControlPage{page}, std::nullopt);
    std::this_thread::sleep_until(next_tick);
    rc::receiver_update(r.state, rc::msg::Tick{});
    QImage frame = tk::render_to_image(rc::receiver_view(r.state), {1920, 1080}, 1, tk::Theme::dark());
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.state.page != page) st.SkipWithError("the page did not turn");
    worst = std::max(worst, secs * 1000);
    st.SetIterationTime(secs);
    benchmark::DoNotOptimize(frame);
  }
  st.counters["worst_ms"] = worst;
}
BENCHMARK(BM_ControlRequestToPageDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
