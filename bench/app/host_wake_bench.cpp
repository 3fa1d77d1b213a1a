// The window and its Host link, run as the program runs them: the App inside the toolkit's runtime
// on the Qt event loop (offscreen), its real Host client on a fake Host over a loopback WebSocket.
// - BM_HostEventToUpdate: a reply delta the Host sends, timed from the send until the App's update
//   has folded it (the session model's revision moved), the event loop waiting as it does in use.
//   Each send comes at a random moment of the loop's life, so a periodic poll shows its average.
// - BM_StillWindowWakeups: a connected window with an open session and nothing coming in, watched
//   for three seconds: the main thread's event-loop wake-ups and the views built, per second.
// - BM_StillWindowWithRoomWakeups: the same with a collaboration room open and no traffic in it:
//   the room keeps no timer of the window (its changes wake it), so the figures are the still
//   window's.
// - BM_HostCutsSoak/<ms>: the window with its session open while its Host is cut under it again and
//   again, a prompt sent from the composer just before each cut and the Host's reply to it a random
//   moment late. Every fifth cut the Host restarts (its connections dropped, its port closed for
//   <ms>), the others drop the mux socket alone. Each prompt must reach the Host once, or come back
//   to the composer: `lost` and `doubled` count those that did neither or went twice (the bench
//   fails on either); `unconfirmed_*` those the Host read but whose reply the cut took, which the
//   window keeps in the composer as not confirmed. Of each restart, how long the window took to show
//   the Host lost (from the cut) and to find it again (from its port's opening), worst and mean.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/services.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/window/view_root.hpp"
#include "common/bench_gui.hpp"
#include "common/event_loop.hpp"
#include "fakes/fake_host.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "vek/wire/rpc.hpp"

namespace {

using namespace veknative;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int g_views = 0;
toolkit::Element counted_root(const app::App& a) {
  ++g_views;
  return app::view_root(a);
}

using bench::loop_for;
using bench::loop_until;

// A collaboration service with one room open and nothing happening in it.
class QuietRoom final : public app::CollabRooms {
 public:
  QuietRoom() {
    room_.space_id = "sp-bench";
    room_.workspace_id = "ws-bench";
    room_.state = app::CollabRoomInfo::State::Live;
    room_.room_session_id = "room-bench";
  }
  bool collab_has_rooms() const override { return true; }
  std::vector<app::CollabRoomInfo> list_rooms() const override { return {room_}; }

 private:
  app::CollabRoomInfo room_;
};

struct Window {
  fakes::FakeHost host;
  std::filesystem::path root;
  std::unique_ptr<app::App> a;
  std::unique_ptr<toolkit::Runtime> rt;
  std::string stream_id;

  // `collab`: the collaboration service the App reaches, when not the one that does nothing.
  explicit Window(std::shared_ptr<app::CollabRooms> collab = nullptr) {
    bench::gui();
    root = std::filesystem::temp_directory_path() / ("vek-host-wake-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    host.on_rpc("session/list",
                fakes::RpcReply::ok({{"items", json::array({{{"sessionId", "s-bench"}, {"cwd", "/work/bench"}}})}}));
    json records = json::array();
    for (int i = 0; i < 20; ++i) {
      const bool user = i % 2 == 0;
      records.push_back(
          {{"seq", i + 1},
           {"time", 1.7e12 + i * 1000.0},
           {"kind", user ? "user/message" : "assistant/message"},
           {"data",
            {{"message",
              {{"role", user ? "user" : "assistant"},
               {"content", json::array({{{"type", "text"}, {"text", "Line " + std::to_string(i)}}})}}}}}});
    }
    fakes::StreamScript follow;
    follow.items.push_back({{"type", "snapshot"},
                            {"header", {{"title", "Bench"}, {"cwd", "/work/bench"}}},
                            {"cursor", records.size()},
                            {"records", records},
                            {"projections", json::object()}});
    host.on_stream("session/follow", follow);

    app::AppEnvironment env;
    env.config_root = root / "config";
    env.preferences = base::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    if (collab) env.services.collab = std::move(collab);
    app::AppInputs in;
    in.host_endpoint = *vek::wire::parse_host_url(host.url());
    a = app::App::create(in, std::move(env)).first;
    a->root_view = counted_root;
    rt = std::make_unique<toolkit::Runtime>(toolkit::program_of(*a));
    rt->resize({1280, 800}, 1);
    rt->start();
    if (!loop_until([&] { return a->session_model.open_session.has_value(); }, std::chrono::seconds(20))) return;
    stream_id = host.wait_for_open("session/follow").value_or("");
    loop_for(std::chrono::seconds(2));  // what the start-up asked settles
  }
  ~Window() {
    rt.reset();
    a.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

void BM_HostEventToUpdate(benchmark::State& state) {
  Window w;
  if (w.stream_id.empty()) {
    state.SkipWithError("the session did not open");
    return;
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause_ms(0, 40);
  int index = 0;
  double worst = 0;
  for (auto _ : state) {
    loop_for(std::chrono::milliseconds(pause_ms(random)));  // a random moment of the loop's life
    const auto revision = w.a->session_model.revision;
    const auto start = Clock::now();
    w.host.send_item(w.stream_id, {{"type", "assistant-stream"}, {"frame", {{"delta", "ok "}, {"index", index++}}}});
    if (!loop_until([&] { return w.a->session_model.revision != revision; }, std::chrono::seconds(5))) {
      state.SkipWithError("the event did not reach the App");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(BM_HostEventToUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// Watches the still window for three seconds an iteration: the loop's wake-ups and the views
// built, per second.
void watch_still(benchmark::State& state, Window& w) {
  if (w.stream_id.empty()) {
    state.SkipWithError("the session did not open");
    return;
  }
  auto* dispatcher = QAbstractEventDispatcher::instance();
  int wakeups = 0;
  auto counting = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
  double seconds = 0;
  int views = 0;
  for (auto _ : state) {
    const int v = g_views;
    const auto start = Clock::now();
    loop_for(std::chrono::seconds(3));
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    views += g_views - v;
  }
  QObject::disconnect(counting);
  // The watching loop's own entry and its stop timer wake it once each an iteration.
  const double own = 2.0 * static_cast<double>(state.iterations());
  state.counters["wakeups_per_s"] = (static_cast<double>(wakeups) - own) / seconds;
  state.counters["views_per_s"] = static_cast<double>(views) / seconds;
}

void BM_StillWindowWakeups(benchmark::State& state) {
  Window w;
  watch_still(state, w);
}
BENCHMARK(BM_StillWindowWakeups)->Unit(benchmark::kMillisecond)->Iterations(1);

// A room open, no traffic, nothing of it on screen: no timer runs for it, so the wake-ups are the
// still window's.
void BM_StillWindowWithRoomWakeups(benchmark::State& state) {
  Window w(std::make_shared<QuietRoom>());
  watch_still(state, w);
}
BENCHMARK(BM_StillWindowWithRoomWakeups)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostCutsSoak(benchmark::State& state) {
  Window w;
  if (w.stream_id.empty()) {
    state.SkipWithError("the session did not open");
    return;
  }
  std::mt19937 random(11);
  auto reply_late = std::make_shared<std::atomic<int>>(0);
  w.host.on_rpc("session/prompt", [reply_late](const json&) {
    return fakes::RpcReply::ok(json::object()).after(std::chrono::milliseconds(reply_late->load()));
  });
  std::uniform_int_distribution<int> moment_ms(0, 60);
  const std::chrono::milliseconds down(state.range(0));
  const auto connected = [&] { return w.a->session_model.connection == model::Connection::Connected; };
  int cycle = 0, restarts = 0, lost = 0, doubled = 0, put_back = 0, unconfirmed_cut = 0, unconfirmed_restart = 0;
  double worst_shown = 0, worst_found = 0, shown_sum = 0, found_sum = 0;
  std::vector<std::string> texts;
  for (auto _ : state) {
    if (!loop_until(connected, std::chrono::seconds(10))) {
      state.SkipWithError("the window did not find the Host again");
      return;
    }
    const std::string text = "soak prompt " + std::to_string(cycle);
    texts.push_back(text);
    reply_late->store(moment_ms(random));
    w.a->composer.composer_editor.set_text(text);
    w.rt->send(toolkit::Msg(app::Message(app::msg::ComposerSend())));
    loop_for(std::chrono::milliseconds(moment_ms(random)));
    const bool restart = cycle % 5 == 4;
    const auto cut = Clock::now();
    std::atomic<bool> reopened{false};
    Clock::time_point reopened_at;
    std::thread cutter;
    if (restart) {
      cutter = std::thread([&] {
        (void)w.host.restart(down);
        reopened_at = Clock::now();
        reopened = true;
      });
    } else {
      w.host.drop_mux();
    }
    if (restart) {
      ++restarts;
      const bool shown = loop_until([&] { return !connected(); }, std::chrono::seconds(5));
      const double shown_s = std::chrono::duration<double>(Clock::now() - cut).count();
      (void)loop_until([&] { return reopened.load(); }, std::chrono::seconds(5));
      cutter.join();
      const bool found = shown && loop_until(connected, std::chrono::seconds(15));
      const double found_s = std::chrono::duration<double>(Clock::now() - reopened_at).count();
      if (!shown || !found) {
        state.SkipWithError(!shown ? "the lost Host was not shown" : "the Host was not found again");
        return;
      }
      worst_shown = std::max(worst_shown, shown_s), shown_sum += shown_s;
      worst_found = std::max(worst_found, found_s), found_sum += found_s;
      state.SetIterationTime(shown_s + found_s);
    } else {
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - cut).count());
    }
    // The prompt's road ends: the Host took it, or it came back to the composer.
    (void)loop_until([&] { return connected() && w.a->composer.prompt_road.deliveries.empty(); },
                     std::chrono::seconds(10));
    loop_for(std::chrono::milliseconds(200));  // a retry the window might make has had its moment
    std::size_t got = 0;
    for (const auto& r : w.host.requests_to("/api/session/prompt"))
      if (r.body.find("\"" + text + "\"") != std::string::npos) ++got;
    const bool back = w.a->composer.composer_editor.text().find(text) != std::string::npos;
    if (got > 1)
      ++doubled;
    else if (got == 0 && !back)
      ++lost;
    else if (got == 0)
      ++put_back;
    else if (back)
      ++(restart ? unconfirmed_restart : unconfirmed_cut);  // the Host had it; the window kept it as unconfirmed
    w.a->composer.composer_editor.set_text({});
    ++cycle;
  }
  state.counters["cuts"] = cycle;
  state.counters["restarts"] = restarts;
  state.counters["lost"] = lost;
  state.counters["doubled"] = doubled;
  state.counters["put_back"] = put_back;
  state.counters["unconfirmed_cut"] = unconfirmed_cut;
  state.counters["unconfirmed_restart"] = unconfirmed_restart;
  state.counters["worst_shown_ms"] = worst_shown * 1000.0;
  state.counters["mean_shown_ms"] = restarts ? shown_sum * 1000.0 / restarts : 0;
  state.counters["worst_found_ms"] = worst_found * 1000.0;
  state.counters["mean_found_ms"] = restarts ? found_sum * 1000.0 / restarts : 0;
  if (lost || doubled) state.SkipWithError("a prompt was lost or went twice");
}
BENCHMARK(BM_HostCutsSoak)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(150)->Arg(1000)->Arg(3000);

}  // namespace
