// The branch panel of a repository with 5,000 local branches: the listing job (real git, the
// panel's answer sorted with the current branch first) and the panel built and drawn (target: at
// most 8 ms per frame). What a push carries, read from a 50 MB diff, with the summary request
// built from it: time, and the peak memory of this process.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QImage>

#include "app/core/message_payloads.hpp"
#include "app/core/services.hpp"
#include "app/git/messages.hpp"
#include "app/git/update.hpp"
#include "app/git/views.hpp"
#include "app/git/payloads.hpp"
#include "common/bench_gui.hpp"
#include "git/summary.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"

namespace {

using namespace veknative;
namespace fs = std::filesystem;

// A scratch folder with its own HOME and git configuration, so that nothing of the machine's
// settings takes part.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "vek-git-bench-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    std::ofstream(root / "gitconfig") << "[user]\n\tname = Bench\n\temail = bench@example.invalid\n"
                                      << "[init]\n\tdefaultBranch = main\n";
    setenv("HOME", root.c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void sh(const fs::path& dir, const std::string& command) const {
    const std::string full = "cd '" + dir.string() + "' && (" + command + ") >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) {
      std::fprintf(stderr, "setup failed: %s\n", command.c_str());
      std::abort();
    }
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// One commit on main and 4,999 more branches on it, made in one update-ref transaction.
const fs::path& five_thousand_branches() {
  static const fs::path dir = [] {
    const fs::path d = scratch().root / "branches";
    fs::create_directories(d);
    scratch().sh(d, "git init -q && echo one > f.txt && git add f.txt && git commit -qm one");
    {
      std::ofstream refs(d / "refs.txt");
      for (int i = 1; i < 5000; ++i) refs << "create refs/heads/feature/topic-" << i << " HEAD\n";
    }
    scratch().sh(d, "git update-ref --stdin < refs.txt && rm refs.txt");
    return d;
  }();
  return dir;
}

struct NoQueries : app::Queries {
  std::optional<std::string> working_folder() const override { return std::nullopt; }
};

// The listing job's work as the pool runs it, then the panel's answer.
void BM_ListFiveThousandBranches(benchmark::State& state) {
  const std::string dir = five_thousand_branches().string();
  auto port = app::git::make_git_info();
  app::CoreFacts facts;
  NoQueries ask;
  app::AppServices services;
  app::EffectSink effects;
  app::OverlaySlot overlay;
  std::size_t shown = 0;
  for (auto _ : state) {
    app::GitSlice g;
    overlay = app::overlay::BranchPanel{};
    g.git_dir = dir;
    g.branch_listing = true;
    g.branch_list_serial = 1;
    app::GitTaskOutcome out = app::git::read_branches(*port, dir, 1, true);
    if (out.error) state.SkipWithError(out.error->c_str());
    app::Context ctx{facts, ask, services, effects, overlay};
    app::Message m = app::msg::GitTaskFinished(std::move(out));
    (void)app::git::git_task_finished(g, ctx, m);
    shown = g.branch_list.size();
  }
  state.counters["branches"] = static_cast<double>(shown);
}
BENCHMARK(BM_ListFiveThousandBranches)->Unit(benchmark::kMillisecond)->UseRealTime();

app::GitSlice five_thousand_listed() {
  app::GitSlice g;
  g.git_dir = "/repo";
  g.current_branch_text = "main";
  g.branch_list.push_back("main");
  for (int i = 1; i < 5000; ++i) g.branch_list.push_back("feature/topic-" + std::to_string(i));
  return g;
}

// A frame of the open panel in a running window: the view built again (the footer's spinner
// moves while a job runs), laid out and drawn; the 5,000 rows themselves are unchanged.
// Arg: 0 dark, 1 light.
struct Tick {
  bool operator==(const Tick&) const = default;
};
void BM_BranchPanelFrameFiveThousand(benchmark::State& state) {
  bench::gui();
  app::GitSlice g = five_thousand_listed();
  g.branch_op = app::GitOpKind::Refresh;
  const int appearance = static_cast<int>(state.range(0));
  float phase = 0;
  toolkit::Program program;
  program.update = [&phase](toolkit::Msg) -> toolkit::Task {
    phase += 0.01f;
    return {};
  };
  program.view = [&] {
    return toolkit::container(app::git::view_branches(g, ui::UiLanguage::English, ui::palette_for(appearance), phase))
        .padding(10);
  };
  program.theme = [appearance] { return ui::app_theme(appearance); };
  toolkit::Runtime rt(program);
  rt.resize({360, 620}, 1);
  rt.start();
  for (auto _ : state) {
    rt.send(toolkit::Msg(Tick{}));
    rt.process_messages();
    benchmark::DoNotOptimize(rt.render());
  }
  state.counters["branches"] = 5000;
}
BENCHMARK(BM_BranchPanelFrameFiveThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame after a listing: the panel built, laid out and drawn from nothing (the rows near
// the top of the list; the rest is space of their height).
void BM_BranchPanelFirstFrameFiveThousand(benchmark::State& state) {
  bench::gui();
  const app::GitSlice g = five_thousand_listed();
  const toolkit::Theme theme = ui::app_theme(0);
  for (auto _ : state) {
    toolkit::Element view = app::git::view_branches(g, ui::UiLanguage::English, ui::palette_for(0), 0);
    benchmark::DoNotOptimize(toolkit::render_to_image(view, {360, 620}, 1, theme));
  }
  state.counters["branches"] = 5000;
}
BENCHMARK(BM_BranchPanelFirstFrameFiveThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames while the list is scrolled down a row at a time by the wheel: the list reports each new
// position and the panel builds the rows near it (again every few rows).
void BM_BranchPanelScrollFiveThousand(benchmark::State& state) {
  bench::gui();
  app::GitSlice g = five_thousand_listed();
  toolkit::Program program;
  program.update = [&g](toolkit::Msg m) -> toolkit::Task {
    if (auto* v = m.get<app::Message>(); v && v->kind() == app::kind::BranchPanelScrolled)
      g.branch_list_scroll = v->get<app::kind::BranchPanelScrolled>();
    return {};
  };
  program.view = [&] {
    return toolkit::container(app::git::view_branches(g, ui::UiLanguage::English, ui::palette_for(0), 0)).padding(10);
  };
  program.theme = [] { return ui::app_theme(0); };
  toolkit::Runtime rt(program);
  rt.resize({360, 620}, 1);
  rt.start();
  rt.dispatch(toolkit::ev::CursorMoved{{120, 150}});
  float step = -32;
  for (auto _ : state) {
    // Down to the end, then back up.
    if (g.branch_list_scroll >= 32.0f * 4990) step = 32;
    if (g.branch_list_scroll <= 0) step = -32;
    rt.dispatch(toolkit::ev::WheelScrolled{false, 0, step});
    rt.process_messages();
    benchmark::DoNotOptimize(rt.render());
  }
  state.counters["branches"] = 5000;
}
BENCHMARK(BM_BranchPanelScrollFiveThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// main pushed to a bare origin, then one commit adding 50 MB of text lines.
const fs::path& fifty_megabyte_diff() {
  static const fs::path dir = [] {
    const fs::path d = scratch().root / "big";
    fs::create_directories(d);
    scratch().sh(scratch().root, "git init -q --bare origin.git");
    scratch().sh(d,
                 "git init -q && echo one > f.txt && git add f.txt && git commit -qm one && git remote add origin '" +
                     (scratch().root / "origin.git").string() + "' && git push -q -u origin main");
    {
      std::ofstream big(d / "big.txt");
      std::string line = "row 0000000 of the generated data set, padded out to about sixty-four bytes\n";
      std::size_t written = 0;
      for (std::size_t i = 0; written < 50u * 1024 * 1024; ++i) {
        std::string n = std::to_string(i);
        line.replace(4, 7, std::string(7 - std::min<std::size_t>(7, n.size()), '0') + n.substr(0, 7));
        big << line;
        written += line.size();
      }
    }
    scratch().sh(d, "git add big.txt && git commit -qm 'add the data set'");
    return d;
  }();
  return dir;
}

double max_rss_mb(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_GitSummaryFiftyMegabyteDiff(benchmark::State& state) {
  const std::string dir = fifty_megabyte_diff().string();
  const double before = max_rss_mb(RUSAGE_SELF);
  std::size_t request = 0;
  for (auto _ : state) {
    auto summary = git::git_summary(dir, "main", true);
    if (!summary) {
      state.SkipWithError(summary.error().c_str());
      break;
    }
    auto texts = git::change_summary_request(false, "main", *summary);
    request = texts.user.size();
    benchmark::DoNotOptimize(texts);
  }
  state.counters["request_chars"] = static_cast<double>(request);
  state.counters["self_peak_rss_mb"] = max_rss_mb(RUSAGE_SELF);
  state.counters["self_peak_rss_before_mb"] = before;
}
BENCHMARK(BM_GitSummaryFiftyMegabyteDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
