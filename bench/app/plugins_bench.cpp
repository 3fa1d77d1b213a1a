// The plugins page of the apps surface with 300 bundles from the Host: one toggle's update, the
// page built again and the frame drawn (target: at most 8 ms per frame).
#include <benchmark/benchmark.h>

#include <QImage>

#include "app/apps/messages.hpp"
#include "app/apps/view.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/message_payloads.hpp"
#include "app/apps/state.hpp"
#include "app/settings/state.hpp"
#include "common/bench_app.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"

namespace {

using namespace veknative;

// 300 installed bundles: the maker's ranked ones first, then others, official and not.
std::vector<vek::wire::BundleInfo> three_hundred_bundles() {
  const char* ranked[] = {"@vek-host/plugin-agent-team",     "@vek-host/plugin-subagent-tools",
                          "@vek-host/plugin-session-search", "@vek-host/plugin-worktree-manager",
                          "@vek-host/plugin-voice-input",    "@vek-host/plugin-cot-inspector"};
  std::vector<vek::wire::BundleInfo> out;
  for (int i = 0; i < 300; ++i) {
    vek::wire::BundleInfo b;
    b.name = i < 6 ? ranked[i] : "@third/plugin-" + std::to_string(i) + (i % 3 == 0 ? "-terminal" : "-tools");
    b.official = i % 2 == 0;
    b.installed = true;
    b.enabled = i % 4 != 1;
    b.description = "A plugin bundle that adds tools, prompts and views to the Host; number " + std::to_string(i) + ".";
    out.push_back(std::move(b));
  }
  return out;
}

void BM_PluginsPageFrame(benchmark::State& state) {
  bench::gui();
  bench::BenchApp b("vek-plugins-bench");
  b.a->session_model.plugins = three_hundred_bundles();
  b.a->apps.apps_page = app::AppsPage::Plugins;
  const toolkit::Theme theme = ui::app_theme(1);
  bool on = false;
  for (auto _ : state) {
    // Each frame one row's change goes out and shows its spinner; the one before it was answered.
    b.a->settings.plugin_panel.bundle_in_flight.reset();
    (void)b.a->update(app::msg::PluginEnabledSet(app::PluginToggle{"@third/plugin-10-tools", on = !on}));
    toolkit::Element view = app::view_apps(*b.a, app::AppsPage::Plugins);
    benchmark::DoNotOptimize(toolkit::render_to_image(view, {980, 860}, 1, theme));
  }
  state.counters["bundles"] = 300;
}
BENCHMARK(BM_PluginsPageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
