// Frame cost of the virtual transcript window with a generated 10,000-entry transcript (mixed
// markdown, code and tool cards, opened from the records a snapshot brings): scrolling with the
// wheel, and a reply streaming in at one token per frame (50 tokens/s at the window's frame rate)
// beside earlier replies of growing length, a live reply of 10 KB to 1 MB growing by 100 characters
// a frame, a reply pushed per frame at 1,000 and 10,000 items, memory while scrolling end to start
// and back and over 100 session switches, the switch back to a long session seen before, plus the
// resident memory afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <time.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/app.hpp"
#include "app/transcript/state.hpp"
#include "common/bench_app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/messages.hpp"
#include "app/sessions/messages.hpp"
#include "protocol/host_event.hpp"
#include "protocol/mux.hpp"
#include "app/transcript/views.hpp"
#include "app/window/view_root.hpp"
#include "app/window/views.hpp"
#include "app/transcript_test_support.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text.hpp"
#include "ui/palette_fwd.hpp"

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

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

using Entry = vek::wire::TranscriptEntry;

nlohmann::json text_content(const std::string& text) {
  return nlohmann::json::array({{{"type", "text"}, {"text", text}}});
}

vek::wire::SessionWireEvent assistant_event(double seq, const std::string& text) {
  return {"assistant/message", seq, seq, {{"message", {{"content", text_content(text)}}}}, false};
}

// The Host's records that fold into these items (a tool item: its call and its result), with
// `extra` bytes of markdown added to the first reply: the session is opened from them as from a
// snapshot, so that its transcript is built as a real session's is.
std::vector<vek::wire::SessionWireEvent> records_of(const std::vector<Entry>& items, std::size_t extra = 0) {
  std::vector<vek::wire::SessionWireEvent> out;
  double seq = 1;
  bool first_reply = true;
  for (const auto& item : items) {
    if (const auto* u = std::get_if<Entry::User>(&item.value)) {
      out.push_back({"user/message", seq, seq,
                     nlohmann::json{{"source", {{"kind", "user"}}}, {"content", text_content(u->text.str())}}, false});
    } else if (const auto* r = std::get_if<Entry::Assistant>(&item.value)) {
      std::string text = r->text.str();
      if (first_reply)
        while (text.size() < extra)
          text += "\n\nMore of the **early** reply: `code` and words to wrap across the line.";
      first_reply = false;
      out.push_back(assistant_event(seq, text));
    } else if (const auto* t = item.tool()) {
      out.push_back({"tool/call", seq, seq,
                     nlohmann::json{{"callId", t->call_id}, {"name", t->name}, {"arguments", t->arguments.str()}},
                     false});
      if (t->output) {
        seq += 1;
        out.push_back({"tool/result", seq, seq,
                       nlohmann::json{{"message",
                                       {{"toolCallId", t->call_id},
                                        {"isError", t->output->is_error},
                                        {"content", text_content(t->output->text.str())}}}},
                       false});
      }
    }
    seq += 1;
  }
  return out;
}

// The records of the session the window's scroll benchmark (bench/startup/seed_session.py) seeds
// the fake Host with: user prompts and markdown replies in turn, the last reply ending in a marker.
std::vector<vek::wire::SessionWireEvent> seeded_records(std::size_t n) {
  std::vector<vek::wire::SessionWireEvent> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double seq = static_cast<double>(i + 1);
    std::string text;
    if (i % 2 == 0) {
      text = "Step " + std::to_string(i / 2 + 1) + ": read the session view and tell me where the rows are built.";
    } else {
      text = "## Reply " + std::to_string(i / 2 + 1) +
             "\n\nThe rows are built in `push_row`, one per item, and kept across frames while what they show is "
             "unchanged.\n\n"
             "- the paged window shows the last rows\n- the virtual window measures them\n\n"
             "```cpp\nfor (std::size_t r = start; r < end; ++r) push_row(col, app, summary, items, rows, r);\n```\n";
    }
    if (i + 1 == n) text += "\nEnd of the seeded session.";
    if (i % 2 == 0) {
      out.push_back(
          {"user/message", seq, seq, {{"source", {{"kind", "user"}}}, {"content", text_content(text)}}, false});
    } else {
      out.push_back({"assistant/message",
                     seq,
                     seq,
                     {{"message", {{"role", "assistant"}, {"content", text_content(text)}}}},
                     false});
    }
  }
  return out;
}

// Opens session `id` on the App from these records, as its snapshot would.
void open_from_records(app::App& a, const std::string& id, std::vector<vek::wire::SessionWireEvent> records) {
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = id;
  snapshot.records = std::move(records);
  a.session_model.selected_session_id = id;
  a.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
}

// The transcript as the window draws it by default (pages of rows) or the virtual list of rows
// (--virtualized).
enum class Road { kPaged = 0, kVirtual = 1 };
const char* road_name(Road r) { return r == Road::kPaged ? "paged" : "virtual"; }

// What the benchmark's runtime shows: the transcript alone, or the whole window around it (the
// sidebar, the header, the composer) as the program's window does.
enum class Shown { kTranscript, kWindow };

// What the session holds: the generated transcript (mixed markdown, code and tool cards), or the
// records the window's scroll benchmark seeds its fake Host with.
enum class Content { kGenerated, kSeeded };

struct Bench {
  explicit Bench(std::size_t items = 10'000, std::size_t extra = 0, Road road = Road::kPaged,
                 Shown shown = Shown::kTranscript, Content content = Content::kGenerated) {
    bench::gui();
    root = std::filesystem::temp_directory_path() / "vek-transcript-bench";
    std::filesystem::create_directories(root);
    app::AppEnvironment env;
    env.config_root = root;
    env.preferences = base::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    env.connect_host = [](const app::HostEndpoint&) -> std::optional<app::HostLink> { return std::nullopt; };
    app::AppInputs in;
    in.host_endpoint.base = "http://127.0.0.1:1";
    in.virtualized = road == Road::kVirtual;
    a = app::App::create(in, std::move(env)).first;
    a->virtualized_transcript = road == Road::kVirtual;
    open_from_records(*a, "s1",
                      content == Content::kSeeded ? seeded_records(items)
                                                  : records_of(app::testing::generated_transcript(items), extra));
    a->transcript.transcript_follow = true;
    a->transcript.scroll_pending = true;
    tk::Program p;
    p.update = [this](tk::Msg m) -> tk::Task {
      if (auto* msg = m.get<app::Message>()) return a->update(*msg);
      return {};
    };
    if (shown == Shown::kWindow) {
      a->root_view = app::view_root;
      p.view = [this] { return a->view(); };
    } else {
      p.view = [this] { return app::view_transcript(*a); };
    }
    p.theme = [this] { return ui::app_theme(a->appearance); };
    // As the window hands them over: the view reads where the last layout placed its measured
    // widgets (the session's tab row sizes its topic pill by it) and the runtime asks for the
    // App's subscriptions after each update.
    p.subscription = [this] { return a->subscription(); };
    p.attach_layout = [this](const tk::LayoutQuery* query) { a->attach_layout(query); };
    p.attach_view_times = [this](const tk::ViewTimes* times) { a->attach_view_times(times); };
    rt = std::make_unique<tk::Runtime>(std::move(p));
    rt->start();
    rt->resize({1000, 800}, 1);
    // The first ticks take the opened session in (its replies parsed) before anything is timed;
    // the very first one ends early (the start-up tickets load).
    ++a->session_model.revision;
    for (int i = 0; i < 2; ++i) {
      tick();
      frame();
    }
  }
  // The App's tick: the step it takes and the view that step builds.
  void tick() {
    const double c0 = thread_cpu_ms();
    rt->send(tk::Msg(app::msg::Tick()));
    built_cpu_ms += thread_cpu_ms() - c0;
  }
  // An input event, as the window hands it over: the messages it sends are handled at once.
  void dispatch(const tk::Event& e) {
    const double c0 = thread_cpu_ms();
    rt->dispatch(e);
    built_cpu_ms += thread_cpu_ms() - c0;
  }
  // One frame: pending messages, then the view built, laid out and drawn over the last frame in
  // the image the bench keeps, as the window draws over the backing store it keeps (the frame
  // taken down, compared with the last one, and drawn within where they differ). (A new image per
  // frame faulted its 3.2 MB in afresh whenever the allocator had handed the last one back or
  // given its place away: 10-20 ms more on those frames, the first streaming frames among them.)
  void frame() {
    const double c0 = thread_cpu_ms();
    rt->process_messages();
    const double c1 = thread_cpu_ms();
    if (image.isNull()) image = QImage(1000, 800, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    rt->paint_over(painter);
    painter.end();
    built_cpu_ms += c1 - c0;
    painted_cpu_ms += thread_cpu_ms() - c1;
  }
  // As the window does: the pending messages, then a frame only when the runtime wants one.
  bool frame_if_wanted() {
    const double c0 = thread_cpu_ms();
    rt->process_messages();
    built_cpu_ms += thread_cpu_ms() - c0;
    if (!rt->needs_redraw()) return false;
    frame();
    return true;
  }
  // The GUI thread's CPU time the ticks and frames took so far: their messages handled and views
  // built and laid out, and their drawing.
  double built_cpu_ms = 0, painted_cpu_ms = 0;
  std::filesystem::path root;
  std::unique_ptr<app::App> a;
  std::unique_ptr<tk::Runtime> rt;
  QImage image;
};

// Frame times, by the wall clock and by the GUI thread's CPU time: on a shared machine the wall
// figures carry the waits for a core, the CPU figures what the frame itself costs. Of the CPU
// time, the part the bench's ticks and frames spent building (messages, view, layout) and drawing;
// the rest is the bench's own step (a record pushed to the transcript).
struct Frames {
  explicit Frames(const Bench& bench) : b(bench) {}
  const Bench& b;
  std::vector<double> wall, cpu, built, painted;
  std::chrono::steady_clock::time_point t0;
  double c0 = 0, b0 = 0, p0 = 0;
  void begin() {
    t0 = std::chrono::steady_clock::now();
    c0 = thread_cpu_ms();
    b0 = b.built_cpu_ms;
    p0 = b.painted_cpu_ms;
  }
  void end(double frames = 1) {
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames);
    cpu.push_back((thread_cpu_ms() - c0) / frames);
    built.push_back((b.built_cpu_ms - b0) / frames);
    painted.push_back((b.painted_cpu_ms - p0) / frames);
  }
};

// The figures of the frames, with the worst frame's place among them (counted from 0) and what it
// spent building and drawing: a frame far over the others shows where it fell and what it did.
// With VEK_BENCH_FRAMES naming a file, every frame's CPU, built and drawn figures are added to it.
void report(benchmark::State& state, Frames& f, const Bench& b) {
  if (!f.cpu.empty()) {
    const std::size_t worst = static_cast<std::size_t>(std::max_element(f.cpu.begin(), f.cpu.end()) - f.cpu.begin());
    state.counters["max_at"] = static_cast<double>(worst);
    state.counters["max_built_cpu_ms"] = f.built[worst];
    state.counters["max_painted_cpu_ms"] = f.painted[worst];
  }
  if (const char* dump = std::getenv("VEK_BENCH_FRAMES")) {
    std::ofstream out(dump, std::ios::app);
    out << "frames of the next case (first argument " << state.range(0) << "): cpu built painted\n";
    for (std::size_t i = 0; i < f.cpu.size(); ++i)
      out << i << " " << f.cpu[i] << " " << f.built[i] << " " << f.painted[i] << "\n";
  }
  auto figures = [&](std::vector<double>& ms, const std::string& suffix) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    state.counters["mean" + suffix] = sum / ms.size();
    state.counters["p95" + suffix] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["p99" + suffix] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max" + suffix] = ms.back();
  };
  figures(f.wall, "_ms");
  figures(f.cpu, "_cpu_ms");
  state.counters["rss_MB"] = resident_mb();
  state.counters["rows_built"] =
      static_cast<double>(app::transcript::frame_rows(b.rt->measurements().laid_out()).laid_out());
}

void BM_TranscriptScrollFrame(benchmark::State& state) {
  const Road road = static_cast<Road>(state.range(0));
  // The road the window takes for a wheel step (its pointer resting over the transcript): a notch
  // of the wheel (a line), the whole window's view built, laid out and drawn after it, then the
  // App's next tick and the frame it asks for, if any (the window draws none when nothing
  // changed). At the top or the end of the rows shown the scrolling turns round, as a user's does:
  // a step there would move and draw nothing. The second argument: the generated transcript, or
  // the records the window's own scroll benchmark seeds its session with. The third: the pause
  // between steps in milliseconds, the thread asleep as the window's is between wheel steps
  // (untimed). 33 is the window's pace (its scroll benchmark sends a step every 33 ms) and the
  // reference for it: the steps do the same work at any pause (callgrind counts the same
  // instructions back to back and at 33 ms), yet each costs more the longer the core did other
  // things since the last (caches and predictors gone cold); 0 is the same work kept warm.
  Bench b(10'000, 0, road, Shown::kWindow, static_cast<Content>(state.range(1)));
  const auto pause = std::chrono::milliseconds(state.range(2));
  state.SetLabel(std::string(road_name(road)) +
                 (pause.count() ? ", a step every " + std::to_string(pause.count()) + " ms" : ""));
  b.dispatch(tk::ev::CursorMoved{{640, 400}});
  b.frame();
  Frames ms(b);
  float dir = 1;
  std::size_t steps = 0, moved = 0, turns = 0, frames = 0;
  for (auto _ : state) {
    if (pause.count()) {
      state.PauseTiming();
      std::this_thread::sleep_for(pause);
      state.ResumeTiming();
    }
    const float before = b.a->transcript.transcript_offset;
    ms.begin();
    b.dispatch(tk::ev::WheelScrolled{true, 0, dir});
    int drawn = b.frame_if_wanted() ? 1 : 0;
    b.tick();
    drawn += b.frame_if_wanted() ? 1 : 0;
    ms.end(std::max(drawn, 1));
    frames += static_cast<std::size_t>(drawn);
    ++steps;
    if (b.a->transcript.transcript_offset != before) {
      ++moved;
    } else {
      dir = -dir;
      ++turns;
    }
  }
  report(state, ms, b);
  state.counters["moved_steps"] = steps ? static_cast<double>(moved) / static_cast<double>(steps) : 0;
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["frames_a_step"] = steps ? static_cast<double>(frames) / static_cast<double>(steps) : 0;
  // The frames that moved the transcript's pixels already drawn instead of drawing them again.
  state.counters["shifted_frames"] = static_cast<double>(b.rt->shifted_frames_drawn());
}
BENCHMARK(BM_TranscriptScrollFrame)
    ->Unit(benchmark::kMillisecond)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 1, 5})
    ->Args({0, 1, 33})
    ->Iterations(600);

// Resident memory as a user scrolls a 10,000-item transcript from its end to its start and back,
// a screen a step (every row built once on the way), and after the session is closed for another
// of a few items: the rows a frame builds must not pile up, and closing it brings the figure back
// near the one of the program idle with the small session open, before the long one was opened.
void BM_TranscriptScrollEndToEndAndBack(benchmark::State& state) {
  Bench b(10);
  const auto switch_to = [&](const std::string& id, std::size_t items) {
    b.rt->send(tk::Msg(app::msg::SessionOpen(id)));
    b.rt->process_messages();
    open_from_records(*b.a, id, records_of(app::testing::generated_transcript(items)));
    ++b.a->session_model.revision;
    b.tick();
    b.frame();
    b.frame();
  };
  const double idle = resident_mb();
  switch_to("s-long", 10'000);
  const double opened = resident_mb();
  double peak = opened, end = 0, closed = 0;
  float lowest = 1e30f, highest = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    for (float dir : {1.f, -1.f}) {
      float last = -1;
      for (int still = 0, i = 0; still < 3 && i < 20'000; ++i, ++steps) {
        b.dispatch(tk::ev::CursorMoved{{500, 300}});
        b.dispatch(tk::ev::WheelScrolled{false, 0, dir * 700});
        b.frame();
        b.frame();
        const float offset = b.a->transcript.transcript_offset;
        still = offset == last ? still + 1 : 0;
        last = offset;
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
        peak = std::max(peak, resident_mb());
      }
    }
    end = resident_mb();
    switch_to("s2", 10);
    closed = resident_mb();
  }
  state.counters["rss_idle_MB"] = idle;
  state.counters["rss_opened_MB"] = opened;
  state.counters["rss_peak_MB"] = peak;
  state.counters["rss_back_at_end_MB"] = end;
  state.counters["rss_closed_MB"] = closed;
  state.counters["closed_over_idle"] = closed / idle;
  state.counters["shaped_cached"] = static_cast<double>(tk::Paragraph::cache_size());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["offsets_px"] = highest - lowest;  // the distance covered each way
}
BENCHMARK(BM_TranscriptScrollEndToEndAndBack)->Unit(benchmark::kMillisecond)->Iterations(1);

// The argument: bytes of markdown added to an early reply (off screen): a streamed frame should
// not cost more for the text of the replies already there.
void BM_TranscriptStreamingFrame(benchmark::State& state) {
  Bench b(10'000, static_cast<std::size_t>(state.range(0)));
  auto& t = *b.a->session_model.open_session;
  t.active_attempt = vek::wire::StreamingAttempt{"a1", "", "", 1, 1, true};
  static const char* tokens[] = {"The ",     "build ",       "fails ",  "because ", "**",
                                 "the ",     "runner** ",    "uses ",   "`gcc-9`",  ".\n\n",
                                 "```cpp\n", "int x = 0;\n", "```\n\n", "- one\n",  "- two\n"};
  Frames ms(b);
  std::size_t k = 0;
  for (auto _ : state) {
    ms.begin();
    t.active_attempt->text += tokens[k++ % std::size(tokens)];
    ++b.a->session_model.revision;
    b.tick();
    b.frame();
    ms.end();
  }
  report(state, ms, b);
}
BENCHMARK(BM_TranscriptStreamingFrame)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Iterations(500);

// A long live reply: the argument's bytes of markdown streamed so far, then 100 characters per
// frame as the Host sends them (each frame counted by the throughput meter, folded, drawn). The
// cost per frame should follow the 100 characters, not the reply's length.
void BM_TranscriptLongLiveReply(benchmark::State& state) {
  Bench b(1'000);
  auto chunk = [&](const std::string& text) {
    b.a->on_host_event(
        protocol::ev::AssistantFrame{"s1", {{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", text}}}}});
  };
  b.a->on_host_event(
      protocol::ev::AssistantFrame{"s1", {{"type", "start"}, {"attemptId", "a1"}, {"turn", 1}, {"step", 1}}});
  std::string start;
  for (int i = 0; start.size() < static_cast<std::size_t>(state.range(0)); ++i)
    start += "## Part " + std::to_string(i) + "\n\nThe **build** passes with `gcc-12`; a [link](https://example.com/" +
             std::to_string(i) +
             ") and words enough to wrap across the line twice over at this width.\n\n- one\n- two\n\n" +
             "```cpp\nint x = " + std::to_string(i) + ";\n```\n\n";
  chunk(start + "The reply goes on");
  for (int i = 0; i < 2; ++i) {
    b.tick();
    b.frame();
  }
  Frames ms(b);
  int round = 0;
  for (auto _ : state) {
    std::string tail = " " + std::to_string(round++) + " ";
    while (tail.size() < 100) tail += "more streamed words ";
    ms.begin();
    chunk(tail.substr(0, 100));
    b.tick();
    b.frame();
    ms.end();
  }
  report(state, ms, b);
}
BENCHMARK(BM_TranscriptLongLiveReply)
    ->Unit(benchmark::kMillisecond)
    ->Arg(10 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Iterations(100);

// The transcript growing at its end: a reply item added per frame to a transcript of 1,000 or
// 10,000 items, the view following the end. The cost per frame should not grow with the length.
void BM_TranscriptGrowingFrame(benchmark::State& state) {
  const Road road = static_cast<Road>(state.range(1));
  state.SetLabel(road_name(road));
  Bench b(static_cast<std::size_t>(state.range(0)), 0, road);
  auto& t = *b.a->session_model.open_session;
  double seq = 1'000'000;
  Frames ms(b);
  for (auto _ : state) {
    ms.begin();
    model::transcript_push_event(t, assistant_event(seq++, "The build passes now; the runner uses **gcc-12**."));
    ++b.a->session_model.revision;
    b.tick();
    b.frame();
    ms.end();
  }
  report(state, ms, b);
}
BENCHMARK(BM_TranscriptGrowingFrame)
    ->Unit(benchmark::kMillisecond)
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({1'000, 1})
    ->Args({10'000, 1})
    ->Iterations(300);

// A generated session of 50,000 items opened on the paged transcript as from its snapshot (the
// transcript made from the records on a thread of its own, as the Host client makes it, and taken
// in by the fold; the first frame drawn), the ticks after it that parse the
// rest of its replies a few at a time (in all, and the longest of them), then scrolled a wheel
// step a frame towards its start; beside it the same for a session of 200 items, measured in the
// same run.
void BM_TranscriptLongSessionOpenAndScroll(benchmark::State& state) {
  const std::size_t items = static_cast<std::size_t>(state.range(0));
  Bench b(10);
  auto records = records_of(app::testing::generated_transcript(items));
  auto small = records_of(app::testing::generated_transcript(200));
  double fold_ms = 0;
  const auto open = [&](const std::string& id, std::vector<vek::wire::SessionWireEvent> r) {
    // The snapshot's transcript made on a thread of its own, as the Host client's thread makes it.
    protocol::SessionSnapshot snapshot;
    snapshot.session_id = id;
    snapshot.records = std::move(r);
    std::thread([&] { model::prepare_snapshot_transcript(snapshot); }).join();
    const double c0 = thread_cpu_ms();
    b.rt->send(tk::Msg(app::msg::SessionOpen(id)));
    b.rt->process_messages();
    const double f0 = thread_cpu_ms();
    b.a->session_model.selected_session_id = id;
    b.a->session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
    fold_ms = thread_cpu_ms() - f0;
    ++b.a->session_model.revision;
    b.tick();
    b.frame();
    return thread_cpu_ms() - c0;
  };
  double open_ms = 0, open_fold_ms = 0, small_ms = 0, rest_ms = 0, rest_max_ms = 0, rest_ticks = 0;
  Frames ms(b);
  for (auto _ : state) {
    small_ms = open("s-small", small);
    open_ms = open("s-long", records);
    open_fold_ms = fold_ms;
    while (b.a->transcript.markdown_pending && rest_ticks < 10'000) {
      const double c0 = thread_cpu_ms();
      b.tick();
      b.frame_if_wanted();
      const double spent = thread_cpu_ms() - c0;
      rest_ms += spent;
      rest_max_ms = std::max(rest_max_ms, spent);
      ++rest_ticks;
    }
    for (int i = 0; i < 200; ++i) {
      ms.begin();
      b.dispatch(tk::ev::CursorMoved{{500, 300}});
      b.dispatch(tk::ev::WheelScrolled{true, 0, 3});
      b.frame();
      b.frame();
      ms.end(2);
    }
  }
  report(state, ms, b);
  state.counters["open_cpu_ms"] = open_ms;
  state.counters["open_fold_cpu_ms"] = open_fold_ms;  // of it: the snapshot's fold
  state.counters["open_rest_cpu_ms"] = rest_ms;
  state.counters["open_rest_max_tick_cpu_ms"] = rest_max_ms;
  state.counters["open_rest_ticks"] = rest_ticks;
  state.counters["open_200_items_cpu_ms"] = small_ms;
  state.counters["items"] =
      static_cast<double>(b.a->session_model.open_session ? b.a->session_model.open_session->items.size() : 0);
}
BENCHMARK(BM_TranscriptLongSessionOpenAndScroll)->Unit(benchmark::kMillisecond)->Arg(50'000)->Iterations(1);

// The text of the Host's snapshot frame of these records on stream "follow-1".
std::string snapshot_frame_text(const std::vector<vek::wire::SessionWireEvent>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : records)
    list.push_back({{"event", {{"type", r.kind}, {"seq", r.seq}, {"time", r.time}, {"data", r.data.to_json()}}}});
  const nlohmann::json frame = {
      {"type", "item"},
      {"streamId", "follow-1"},
      {"value", {{"type", "snapshot"}, {"cursor", records.size()}, {"records", std::move(list)}}}};
  return frame.dump();
}

// The same text, put together from the text of each record's entry, made once for records that
// only grow at their end: no tree of the whole frame is made and freed before each use. (Made and
// freed on the window's thread just before a switch, the many small blocks of that tree were left
// for the switch's first large allocation to sort, and counted in the switch's time.)
struct SnapshotFrameTexts {
  std::vector<std::string> entries;
  std::string frame(const std::vector<vek::wire::SessionWireEvent>& records) {
    for (std::size_t i = entries.size(); i < records.size(); ++i) {
      const auto& r = records[i];
      entries.push_back(
          nlohmann::json{{"event", {{"type", r.kind}, {"seq", r.seq}, {"time", r.time}, {"data", r.data.to_json()}}}}
              .dump());
    }
    constexpr std::string_view kMark = "\"records-here\"";
    const std::string outer =
        nlohmann::json{{"type", "item"},
                       {"streamId", "follow-1"},
                       {"value", {{"type", "snapshot"}, {"cursor", records.size()}, {"records", "records-here"}}}}
            .dump();
    const std::size_t at = outer.find(kMark);
    std::size_t size = outer.size() + records.size() + 1;
    for (std::size_t i = 0; i < records.size(); ++i) size += entries[i].size();
    std::string text;
    text.reserve(size);
    text.append(outer, 0, at);
    text += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) text += ',';
      text += entries[i];
    }
    text += ']';
    text.append(outer, at + kMark.size());
    return text;
  }
};

// Switching between a session of the argument's items and one of 50, both seen before, as the
// window does it: the session chosen, its snapshot arriving from the Host (its frame decoded on a
// thread of its own by the Host client's frame handler, which leaves out what the window holds,
// and its transcript made there unless a transcript held takes it, with a few records more than
// when it was last shown), the tick and the frame drawn; by the GUI thread's CPU time, and by the
// CPU time of both threads (the process's work on the switch). Beside it, in the same run, the
// first opening of the long session and the switch to the small one. The second argument: 1 when
// the client leaves out what the window holds.
void BM_SessionSwitchBack(benchmark::State& state) {
  const std::size_t items = static_cast<std::size_t>(state.range(0));
  Bench b(10);
  auto long_records = records_of(app::testing::generated_transcript(items));
  const auto small_records = records_of(app::testing::generated_transcript(50));
  double seq = long_records.back().seq + 1;
  double folded_ms = 0;
  double client_ms = 0;  // the Host client's thread on the switch just made
  // With the second argument 0 the client reads every snapshot whole, as it did before it left out
  // what the window holds (the figures to compare with).
  const bool from_held_end = state.range(1) != 0;
  double from_held_end_count = 0, seen_client_ms = 0, frame_bytes = 0;
  std::map<std::string, SnapshotFrameTexts> frame_texts;
  const auto open = [&](const std::string& id, const std::vector<vek::wire::SessionWireEvent>& records, double* shown) {
    protocol::SessionSnapshot snapshot;
    // Decoded on a thread of its own, as the Host client's thread decodes a snapshot's frame in the
    // program: their memory is not the window thread's (freeing them afterwards, off the window's
    // thread, then does not contend with the window's own allocations).
    // The Host client's thread makes the snapshot's transcript too, unless a transcript the window
    // holds will take the snapshot.
    const std::string text = frame_texts[id].frame(records);
    frame_bytes = static_cast<double>(text.size());
    std::thread([&] {
      protocol::StreamState streams;
      streams.send_frame = [](const nlohmann::json&) {};
      if (from_held_end) streams.held_end = model::held_end_reader(b.a->session_model.held_transcripts);
      streams.prepare_snapshot = model::snapshot_preparer(b.a->session_model.held_transcripts);
      auto [tx, rx] = protocol::make_channel<protocol::HostEvent>();
      std::optional<std::string> followed;
      protocol::follow_session_stream(streams, id);
      const double d0 = thread_cpu_ms();
      protocol::handle_mux_frame(text, streams, followed, tx);
      auto event = rx.try_recv();
      client_ms = thread_cpu_ms() - d0;
      if (event) snapshot = std::move(std::get<protocol::ev::Snapshot>(*event).snapshot);
      if (snapshot.from_held_end) ++from_held_end_count;
      seen_client_ms = client_ms;
    }).join();
    const double c0 = thread_cpu_ms();
    b.rt->send(tk::Msg(app::msg::SessionOpen(id)));
    b.rt->process_messages();
    b.frame();
    const double c1 = thread_cpu_ms();
    b.a->on_host_event(protocol::ev::Snapshot{std::move(snapshot)});
    const double c2 = thread_cpu_ms();
    b.tick();
    b.frame();
    if (shown) {
      *shown += c1 - c0;
      folded_ms += c2 - c1;
    }
    return thread_cpu_ms() - c0;
  };
  // The text put together is the frame's own, byte for byte.
  if (SnapshotFrameTexts{}.frame(small_records) != snapshot_frame_text(small_records)) {
    state.SkipWithError("the snapshot frame put together differs from the frame's text");
    return;
  }
  const double first_open = open("s-long", long_records, nullptr);
  double long_ms = 0, small_ms = 0, shown_ms = 0, long_process_ms = 0, small_process_ms = 0, seen_client_total_ms = 0;
  // The same over the second half of the switches: the first ones also take the pictures of the
  // text lines they draw (a line drawn again is copied from its pixels), more of them for the long
  // session's rows.
  double long_later_ms = 0, small_later_ms = 0;
  const auto later = static_cast<int>(state.max_iterations / 2);
  int n = 0;
  for (auto _ : state) {
    const double small = open("s-small", small_records, nullptr);
    small_process_ms += small + client_ms;
    // The session went on while another was shown.
    long_records.push_back(assistant_event(seq++, "The build passes now; the runner uses **gcc-12**."));
    const double seen = open("s-long", long_records, &shown_ms);
    long_process_ms += seen + client_ms;
    seen_client_total_ms += seen_client_ms;
    small_ms += small;
    long_ms += seen;
    if (n >= later) {
      small_later_ms += small;
      long_later_ms += seen;
    }
    ++n;
  }
  state.counters["first_open_cpu_ms"] = first_open;
  state.counters["switch_seen_cpu_ms"] = long_ms / n;
  state.counters["switch_seen_shown_cpu_ms"] = shown_ms / n;
  state.counters["switch_seen_snapshot_cpu_ms"] = folded_ms / n;
  state.counters["switch_small_cpu_ms"] = small_ms / n;
  state.counters["seen_over_small"] = long_ms / std::max(small_ms, 1e-9);
  state.counters["seen_over_small_later"] = long_later_ms / std::max(small_later_ms, 1e-9);
  state.counters["switch_seen_process_cpu_ms"] = long_process_ms / n;
  state.counters["switch_small_process_cpu_ms"] = small_process_ms / n;
  state.counters["process_seen_over_small"] = long_process_ms / std::max(small_process_ms, 1e-9);
  state.counters["switch_seen_client_cpu_ms"] = seen_client_total_ms / n;  // of it: the Host client's thread
  state.counters["from_held_end"] = from_held_end_count;                   // the snapshots read from the end held
  state.counters["snapshot_MB"] = frame_bytes / (1 << 20);                 // the long session's, at the end
  state.counters["items"] =
      static_cast<double>(b.a->session_model.open_session ? b.a->session_model.open_session->items.size() : 0);
  state.counters["rss_MB"] = resident_mb();
}
BENCHMARK(BM_SessionSwitchBack)->Unit(benchmark::kMillisecond)->Args({5'000, 0})->Args({5'000, 1})->Iterations(20);

// Resident memory over 100 switches among the argument's sessions of 2,000 items each: each switch
// opens the next session as its snapshot would (a new transcript) and draws it. What one session's
// view keeps must go with it, and what is kept of sessions shown before is bounded: with more
// sessions than are kept, each switch keeps one more and lets the oldest go, and the figure after
// 100 switches stays near the one after 10. The shaped paragraphs cached at the end are beside it.
void BM_SessionSwitches(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  Bench b(2'000);
  const auto records = records_of(app::testing::generated_transcript(2'000));
  double after_10 = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string id = "s" + std::to_string(1 + (n + 1) % sessions);
    b.rt->send(tk::Msg(app::msg::SessionOpen(id)));
    b.rt->process_messages();
    open_from_records(*b.a, id, records);
    ++b.a->session_model.revision;
    b.tick();
    b.frame();
    b.frame();
    if (++n == 10) after_10 = resident_mb();
  }
  state.counters["rss_after_10_MB"] = after_10;
  state.counters["rss_MB"] = resident_mb();
  state.counters["growth_10_to_100_MB"] = resident_mb() - after_10;
  state.counters["shaped_cached"] = static_cast<double>(tk::Paragraph::cache_size());
  state.counters["kept_sessions"] = static_cast<double>(b.a->session_model.kept_sessions.size());
}
BENCHMARK(BM_SessionSwitches)->Unit(benchmark::kMillisecond)->Arg(2)->Arg(10)->Iterations(100);

}  // namespace
