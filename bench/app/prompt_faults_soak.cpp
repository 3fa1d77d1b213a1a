// The prompt soak's fault kinds: the window (the App in the toolkit's runtime on the Qt event loop,
// its real Host client) against a Host that keeps its session's records and queue (SoakHost, on the
// scripted fake over loopback sockets), each kind a benchmark of its own:
// - BM_HostCutsSoak/lost_reply: the answer to a prompt is lost after the Host ran it (the call's
//   connection reset, or a proxy's 502), or the connection resets and the Host never took it.
// - BM_HostCutsSoak/host_restart: the Host restarts (its port closed for a second) a random moment
//   after a prompt left; it keeps its records, so a prompt it took is in them under its request.
// - BM_HostCutsSoak/hung_host: the Host stops (its sockets open, nothing answered) for 6 s while a
//   prompt is on its way; `said_ms` is how long the window took to say the Host is not answering.
// - BM_HostCutsSoak/slow_rpc: a prompt queued behind a streaming turn waits 8 s for its answer;
//   `worst_stall_ms` is the longest the window's transcript stood still while the Host streamed.
// - BM_HostCutsSoak/clock_ahead: prompts queued behind a running turn, the window quits, the Host
//   runs some of them and forgets the rest, the window starts again; the window's clock runs a
//   minute ahead and the Host's records a minute behind.
// - BM_HostCutsSoak/many_records: the same, each turn the Host ran leaving more than a snapshot's
//   25 records.
// - BM_HostCutsSoak/dropped_resend: the prompts offered after a start are queued again and the Host
//   drops some re-sends untaken, takes others with their answers lost, and the window quits right
//   after the re-send every other time.
// Per kind: the cuts, the prompts `lost` (the Host never took them and the window holds them
// nowhere), `doubled` (the Host took them twice; a prompt the window put back or offered though
// the Host had it is sent again, as a user does, and counts here), and `said_ms`: from the cut
// until the window said what it knows (the prompt's fate settled, the offer shown), worst and
// mean. The bench fails on a lost or doubled prompt. VEK_SOAK_SHORT=1 runs a fifth of the cycles;
// VEK_SOAK_DEBUG=1 prints what the window held of a prompt lost or offered though the Host took it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/services.hpp"
#include "app/soak_host.hpp"
#include "common/bench_gui.hpp"
#include "common/event_loop.hpp"
#include "e2e/support/queue_rows.hpp"
#include "fakes/fake_host.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "vek/wire/rpc.hpp"

namespace {

using namespace veknative;
using namespace std::chrono_literals;
using bench::loop_for;
using bench::loop_until;
using bench::SoakHost;
using Answer = SoakHost::Answer;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The window's clock a minute ahead of the computer's.
class AheadClock final : public app::Clock {
 public:
  std::uint64_t unix_seconds() const override { return app::Clock::unix_seconds() + 60; }
};

// The window of one run of the program; quit and started again on the same configuration and
// prompt queue.
struct SoakWindow {
  std::filesystem::path root;
  std::string url;
  std::shared_ptr<app::Clock> clock;
  std::unique_ptr<app::App> a;
  std::unique_ptr<toolkit::Runtime> rt;

  bool start() {
    app::AppEnvironment env;
    env.config_root = root / "config";
    env.preferences = base::default_preferences();
    env.queue_database = root / "queued-prompts.db";
    env.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    if (clock) env.services.clock = clock;
    app::AppInputs in;
    in.host_endpoint = *vek::wire::parse_host_url(url);
    a = app::App::create(in, std::move(env)).first;
    rt = std::make_unique<toolkit::Runtime>(toolkit::program_of(*a));
    rt->resize({1280, 800}, 1);
    rt->start();
    return loop_until([&] { return connected() && a->session_model.open_session.has_value(); }, 20s);
  }
  void quit() {
    rt.reset();
    a.reset();
  }
  bool connected() const { return a->session_model.connection == model::Connection::Connected; }
  void send(const std::string& text) {
    a->composer.composer_editor.set_text(text);
    rt->send(toolkit::Msg(app::Message(app::msg::ComposerSend())));
  }
  void accept_offer() { rt->send(toolkit::Msg(app::Message(app::msg::QueueRestoreAccept()))); }
  bool road_empty() const {
    const auto& road = a->composer.prompt_road;
    return road.deliveries.empty() && road.unknown.empty();
  }
  bool settled() const { return connected() && road_empty(); }
  // Whether the window holds the prompt where the user sees it: the composer or a draft.
  bool holds(const std::string& text) const {
    if (a->composer.composer_editor.text().find(text) != std::string::npos) return true;
    for (const auto& [session, draft] : a->composer.composer_drafts)
      if (draft.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> offered() const {
    std::vector<std::string> texts;
    if (a->composer.queue_restore_offer)
      for (const auto& item : a->composer.queue_restore_offer->items) texts.push_back(item.text);
    return texts;
  }
};

// The figures of one kind.
struct Tally {
  int cuts = 0, prompts = 0, lost = 0, doubled = 0, put_back_taken = 0, offered_taken = 0, not_settled = 0,
      still_offered = 0;
  double said_worst = 0, said_sum = 0;
  int said_n = 0;
  void said(double ms) {
    said_worst = std::max(said_worst, ms);
    said_sum += ms;
    ++said_n;
  }
};

// The Host, its fake and the window, in a folder of their own.
struct Soak {
  fakes::FakeHost fake;
  SoakHost host{fake};
  SoakWindow w;
  std::mt19937 random{29};

  explicit Soak(std::shared_ptr<app::Clock> clock = nullptr) {
    bench::gui();
    w.root = std::filesystem::temp_directory_path() / ("vek-prompt-soak-" + std::to_string(::getpid()));
    std::filesystem::remove_all(w.root);
    std::filesystem::create_directories(w.root);
    w.url = fake.url();
    w.clock = std::move(clock);
  }
  ~Soak() {
    w.quit();
    std::error_code ec;
    std::filesystem::remove_all(w.root, ec);
  }
  int moment(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }

  // Sends `text` from the composer and waits until the window knows what became of it.
  bool send_and_settle(const std::string& text, std::chrono::milliseconds limit = 20s) {
    w.send(text);
    return loop_until([&] { return w.settled(); }, limit);
  }

  // The end of one prompt's road: one the window put back is sent again as the user would, and
  // then the Host must have taken it exactly once.
  void account(Tally& t, const std::string& text) {
    ++t.prompts;
    if (w.holds(text)) {
      if (host.taken(text) > 0) ++t.put_back_taken;
      w.a->composer.composer_editor.set_text({});
      w.a->composer.composer_drafts.clear();
      if (!send_and_settle(text)) ++t.not_settled;
    }
    const int taken = host.taken(text);
    const auto offered = w.offered();
    const bool kept = w.holds(text) || std::find(offered.begin(), offered.end(), text) != offered.end();
    if (taken == 0 && kept) ++t.still_offered;
    if (taken == 0 && !kept) {
      ++t.lost;
      if (std::getenv("VEK_SOAK_DEBUG")) {
        std::string offered, kept;
        for (const auto& o : w.offered()) offered += " \"" + o + "\"";
        for (const auto& [session, rows] : w.a->composer.prompt_queue.put_away)
          for (const auto& r : rows) kept += " \"" + r.text + "\"";
        std::printf("lost: \"%s\" asked %d; offered:%s; kept:%s; stored rows %zu\n", text.c_str(), host.asked(text),
                    offered.c_str(), kept.c_str(),
                    e2e::stored_queue_rows(w.root / "queued-prompts.db", SoakHost::kSession));
      }
    }
    if (taken >= 2) ++t.doubled;
    w.a->composer.composer_editor.set_text({});
  }
};

int cycles(int full) {
  const char* shortened = std::getenv("VEK_SOAK_SHORT");
  return shortened && *shortened == '1' ? std::max(2, full / 5) : full;
}

void report(benchmark::State& state, const char* kind, const Tally& t) {
  state.counters["cuts"] = t.cuts;
  state.counters["prompts"] = t.prompts;
  state.counters["lost"] = t.lost;
  state.counters["doubled"] = t.doubled;
  state.counters["put_back_taken"] = t.put_back_taken;
  state.counters["offered_taken"] = t.offered_taken;
  state.counters["not_settled"] = t.not_settled;
  state.counters["still_offered"] = t.still_offered;
  state.counters["worst_said_ms"] = t.said_worst;
  state.counters["mean_said_ms"] = t.said_n ? t.said_sum / t.said_n : 0;
  std::printf(
      "soak %s: cuts %d, prompts %d, lost %d, sent twice %d (put back though taken %d, offered though taken %d, "
      "unsettled %d, never taken but still offered %d), said worst %.0f ms, mean %.0f ms\n",
      kind, t.cuts, t.prompts, t.lost, t.doubled, t.put_back_taken, t.offered_taken, t.not_settled, t.still_offered,
      t.said_worst, t.said_n ? t.said_sum / t.said_n : 0.0);
  std::fflush(stdout);
  if (t.lost || t.doubled) state.SkipWithError("a prompt was lost or went twice");
}

bool opened(benchmark::State& state, Soak& s) {
  if (!s.w.start()) {
    state.SkipWithError("the session did not open");
    return false;
  }
  loop_for(1500ms);  // what the start asked settles
  return true;
}

// ---- a reply lost after the Host ran the prompt ----
void BM_LostReply(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  const Answer answers[] = {Answer::LoseReply, Answer::ProxyLoses, Answer::LoseReply, Answer::DropUntaken};
  for (auto _ : state) {
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle) {
      const std::string text = "lost reply prompt " + std::to_string(cycle);
      s.host.answer_next({answers[cycle % 4]});
      const bool settled = s.send_and_settle(text);
      ++t.cuts;
      if (const auto cut = s.host.last_cut(); settled && cut) t.said(std::max(0.0, ms_since(*cut)));
      if (!settled) ++t.not_settled;
      s.account(t, text);
      (void)s.host.wait_idle(10s);
    }
  }
  report(state, "lost_reply", t);
}

// ---- the Host restarted while a prompt is on its way ----
// The Host keeps its records over the restart (they are on its disk): a prompt it took before it
// went is in them under its request, one it never read is not.
void BM_HostRestart(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  double worst_shown = 0, worst_found = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle) {
      const std::string text = "restart prompt " + std::to_string(cycle);
      s.w.send(text);
      loop_for(std::chrono::milliseconds(s.moment(0, 60)));
      const auto cut = Clock::now();
      std::atomic<bool> reopened{false};
      Clock::time_point reopened_at;
      std::thread cutter([&] {
        (void)s.fake.restart(1000ms);
        reopened_at = Clock::now();
        reopened = true;
      });
      ++t.cuts;
      const bool shown = loop_until([&] { return !s.w.connected(); }, 5s);
      worst_shown = std::max(worst_shown, ms_since(cut));
      (void)loop_until([&] { return reopened.load(); }, 5s);
      cutter.join();
      const bool found = loop_until([&] { return s.w.connected(); }, 15s);
      worst_found = std::max(worst_found, ms_since(reopened_at));
      if (!shown || !found || !loop_until([&] { return s.w.settled(); }, 20s))
        ++t.not_settled;
      else
        t.said(ms_since(cut));
      s.account(t, text);
      (void)s.host.wait_idle(10s);
    }
  }
  state.counters["worst_shown_ms"] = worst_shown;
  state.counters["worst_found_ms"] = worst_found;
  std::printf(
      "soak host_restart: the lost Host shown worst %.0f ms after the cut, found again worst %.0f ms after its "
      "return\n",
      worst_shown, worst_found);
  report(state, "host_restart", t);
}

// ---- a Host that hangs while a prompt is on its way ----
void BM_HungHost(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  double back_worst = 0;
  int over_5s = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle) {
      const std::string text = "hung host prompt " + std::to_string(cycle);
      const auto hang = 6s;
      s.fake.hang(hang);
      const auto hung_at = Clock::now();
      loop_for(std::chrono::milliseconds(s.moment(0, 200)));
      s.w.send(text);
      ++t.cuts;
      const bool said = loop_until([&] { return s.w.a->session_model.host_not_answering || !s.w.connected(); }, 10s);
      const double said_ms = ms_since(hung_at);
      if (said) t.said(said_ms);
      if (!said || said_ms > 5000) ++over_5s;
      (void)loop_until([&] { return Clock::now() - hung_at >= hang; }, 10s);
      const auto woke = Clock::now();
      if (loop_until([&] { return !s.w.a->session_model.host_not_answering && s.w.settled(); }, 30s))
        back_worst = std::max(back_worst, ms_since(woke));
      else
        ++t.not_settled;
      s.account(t, text);
      (void)s.host.wait_idle(10s);
    }
  }
  state.counters["said_over_5s"] = over_5s;
  state.counters["worst_back_ms"] = back_worst;
  std::printf(
      "soak hung_host: said later than 5 s (or never) %d times; answering again worst %.0f ms after the Host woke\n",
      over_5s, back_worst);
  report(state, "hung_host", t);
  if (over_5s) state.SkipWithError("a hung Host was not said within 5 s");
}

// ---- one slow RPC while the stream runs ----
void BM_SlowRpc(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  double worst_stall = 0;
  int falsely_not_answering = 0;
  for (auto _ : state) {
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle) {
      const std::string running = "slow rpc turn " + std::to_string(cycle);
      const std::string queued = "slow rpc queued " + std::to_string(cycle);
      s.host.set_turn({1, 200, 50ms});  // ten seconds of chunks
      if (!s.send_and_settle(running)) ++t.not_settled;
      (void)loop_until([&] { return s.host.streaming(); }, 5s);
      loop_for(300ms);
      s.host.answer_next({Answer::Slow});
      s.w.send(queued);
      ++t.cuts;
      const auto sent = Clock::now();
      // While the answer waits and the Host streams: the longest the transcript stood still.
      auto revision = s.w.a->session_model.revision;
      auto moved = Clock::now();
      double stall = 0;
      bool said_quiet = false;
      (void)loop_until(
          [&] {
            if (s.w.a->session_model.revision != revision) {
              revision = s.w.a->session_model.revision;
              moved = Clock::now();
            } else if (s.host.streaming()) {
              stall = std::max(stall, ms_since(moved));
            }
            said_quiet = said_quiet || s.w.a->session_model.host_not_answering;
            return s.w.road_empty() && !s.host.streaming();
          },
          30s);
      t.said(ms_since(sent));
      worst_stall = std::max(worst_stall, stall);
      if (said_quiet) ++falsely_not_answering;
      s.host.set_turn({});
      (void)s.host.wait_idle(20s);
      (void)loop_until([&] { return s.w.settled(); }, 10s);
      s.account(t, running);
      s.account(t, queued);
    }
  }
  state.counters["worst_stall_ms"] = worst_stall;
  state.counters["said_not_answering"] = falsely_not_answering;
  std::printf(
      "soak slow_rpc: the stream's longest stall while an 8 s answer waited %.0f ms; \"not answering\" said %d times\n",
      worst_stall, falsely_not_answering);
  report(state, "slow_rpc", t);
}

// ---- prompts queued, a quit, the Host runs some of them, a start ----
struct QuitCycle {
  int queued = 3;              // prompts queued behind a running turn
  int ran = 0;                 // of them, run by the Host while the window was away
  SoakHost::Turn turn;         // what each leaves
  std::vector<Answer> resend;  // the Host's answers to the re-sends of the offer
  bool quit_after_resend = false;
};

// Whether the window offers exactly `expected`; a prompt offered that the Host ran counts.
void check_offer(Soak& s, Tally& t, const std::vector<std::string>& expected) {
  if (!s.w.a->composer.queue_restore_offer) return;
  for (const auto& item : s.w.a->composer.queue_restore_offer->items) {
    if (std::find(expected.begin(), expected.end(), item.text) != expected.end() || s.host.taken(item.text) == 0)
      continue;
    ++t.offered_taken;
    if (std::getenv("VEK_SOAK_DEBUG")) {
      std::string held;
      if (const auto& open = s.w.a->session_model.open_session)
        for (const auto& e : open->events) {
          const auto* source = e.data->find("source");
          const auto rpc = source ? source->string_member("rpcId") : std::nullopt;
          held += " " + std::string(e.kind) + "#" + std::to_string(e.seq) + (rpc ? "(" + std::string(*rpc) + ")" : "");
        }
      std::printf("offered though taken: \"%s\" request %s after %lld; held:%s\n", item.text.c_str(),
                  item.request_id.value_or("none").c_str(), static_cast<long long>(item.after_seq), held.c_str());
    }
  }
}

// Waits after a start for the offer of `expected` (none: for the window to settle without one).
bool wait_offer(Soak& s, const std::vector<std::string>& expected) {
  if (expected.empty()) {
    loop_for(2s);
    return !s.w.a->composer.queue_restore_offer;
  }
  return loop_until([&] { return s.w.offered().size() >= expected.size(); }, 20s);
}

void quit_cycle(Soak& s, Tally& t, const std::string& name, const QuitCycle& c) {
  s.host.answer_next({});
  s.host.hold(true);
  const std::string first = name + " running";
  if (!s.send_and_settle(first)) ++t.not_settled;
  std::vector<std::string> texts;
  for (int i = 0; i < c.queued; ++i) {
    texts.push_back(name + " queued " + std::to_string(i));
    if (!s.send_and_settle(texts.back())) ++t.not_settled;
  }
  const auto database = s.w.root / "queued-prompts.db";
  if (!loop_until([&] { return e2e::stored_queue_rows(database, SoakHost::kSession) == texts.size(); }, 10s))
    ++t.not_settled;
  s.w.quit();
  ++t.cuts;
  s.host.set_turn(c.turn);
  (void)s.host.run_queued_then_forget(c.ran, 60s);
  const std::vector<std::string> left(texts.begin() + c.ran, texts.end());
  const auto started = Clock::now();
  if (!s.w.start()) {
    ++t.not_settled;
    return;
  }
  const bool shown = wait_offer(s, left);
  if (shown)
    t.said(ms_since(started) - (left.empty() ? 2000.0 : 0.0));
  else
    ++t.not_settled;
  check_offer(s, t, left);
  if (!c.resend.empty() && !left.empty()) {
    s.host.answer_next(c.resend);
    s.w.accept_offer();
    t.cuts +=
        static_cast<int>(std::count_if(c.resend.begin(), c.resend.end(), [](Answer a) { return a != Answer::Take; }));
    if (c.quit_after_resend) {
      loop_for(std::chrono::milliseconds(s.moment(50, 500)));
      s.w.quit();
      ++t.cuts;
      (void)s.host.wait_idle(20s);
      if (!s.w.start()) {
        ++t.not_settled;
        return;
      }
      loop_for(3s);
    } else {
      (void)loop_until([&] { return s.w.settled(); }, 20s);
      loop_for(500ms);
    }
  }
  // What is offered still goes, as the user queues it again, until nothing is offered.
  for (int round = 0; round < 4 && s.w.a->composer.queue_restore_offer; ++round) {
    std::vector<std::string> expected;
    for (const auto& text : texts)
      if (s.host.taken(text) == 0) expected.push_back(text);
    check_offer(s, t, expected);
    s.w.accept_offer();
    (void)loop_until([&] { return s.w.settled() && !s.w.a->composer.queue_restore_offer; }, 20s);
    loop_for(300ms);
  }
  s.host.hold(false);
  (void)s.host.wait_idle(60s);
  (void)loop_until([&] { return s.w.settled(); }, 10s);
  s.account(t, first);
  for (const auto& text : texts) s.account(t, text);
  s.host.set_turn({});
}

void BM_ClockAhead(benchmark::State& state) {
  Soak s(std::make_shared<AheadClock>());
  s.host.set_clock_offset(-60s);
  if (!opened(state, s)) return;
  Tally t;
  for (auto _ : state)
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle)
      quit_cycle(s, t, "clock ahead " + std::to_string(cycle), {3, cycle % 4, {3, 0, 2ms}, {}, false});
  report(state, "clock_ahead", t);
}

void BM_ManyRecords(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  for (auto _ : state)
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle)
      quit_cycle(s, t, "many records " + std::to_string(cycle), {6, cycle % 7, {30, 0, 1ms}, {}, false});
  report(state, "many_records", t);
}

void BM_DroppedResend(benchmark::State& state) {
  Soak s;
  if (!opened(state, s)) return;
  Tally t;
  const std::vector<Answer> resends[] = {
      {Answer::DropUntaken, Answer::Take, Answer::Take},
      {Answer::LoseReply, Answer::DropUntaken, Answer::Take},
      {Answer::DropUntaken, Answer::DropUntaken, Answer::DropUntaken},
      {Answer::Slow, Answer::ProxyLoses, Answer::DropUntaken},
  };
  for (auto _ : state)
    for (int cycle = 0; cycle < cycles(static_cast<int>(state.range(0))); ++cycle)
      quit_cycle(s, t, "dropped resend " + std::to_string(cycle),
                 {3, 0, {2, 0, 2ms}, resends[cycle % 4], cycle % 2 == 1});
  report(state, "dropped_resend", t);
}

BENCHMARK(BM_LostReply)->Name("BM_HostCutsSoak/lost_reply")->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostRestart)->Name("BM_HostCutsSoak/host_restart")->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HungHost)->Name("BM_HostCutsSoak/hung_host")->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowRpc)->Name("BM_HostCutsSoak/slow_rpc")->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClockAhead)->Name("BM_HostCutsSoak/clock_ahead")->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyRecords)->Name("BM_HostCutsSoak/many_records")->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DroppedResend)
    ->Name("BM_HostCutsSoak/dropped_resend")
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
