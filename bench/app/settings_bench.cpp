// One keystroke on the settings window's Config file page holding a 2 MB namespace document: the
// edit's update, the view built again and the frame drawn (target: at most 8 ms per frame).
#include <benchmark/benchmark.h>

#include <QImage>
#include <nlohmann/json.hpp>

#include "app/settings/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/settings/state.hpp"
#include "common/bench_app.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"

namespace {

using namespace veknative;

// A namespace whose value prints to about 2 MB of JSON, chosen on the Config file page.
void load_large_namespace(app::App& a) {
  nlohmann::json value = nlohmann::json::object();
  for (int i = 0; i < 20000; ++i)
    value["entry" + std::to_string(i)] = {{"label", std::string(60, 'a' + i % 26)}, {"limit", i}, {"on", i % 2 == 0}};
  vek::wire::SettingsNamespaceView ns;
  ns.ns = "large";
  ns.value = std::move(value);
  ns.schema = nullptr;
  ns.revision = 1;
  vek::wire::SettingsDescribeValue all;
  all.writable = true;
  all.namespaces.push_back(std::move(ns));
  a.session_model.settings = std::move(all);
  (void)a.update(app::msg::ConfigSectionOpen());
}

void BM_ConfigPageKeystroke(benchmark::State& state) {
  bench::gui();
  bench::BenchApp b("vek-settings-bench");
  load_large_namespace(*b.a);
  state.counters["document_MB"] = static_cast<double>(b.a->settings.raw_json_editor.text().size()) / 1e6;
  const toolkit::Theme theme = ui::app_theme(1);
  toolkit::EditorAction key;
  key.kind = toolkit::EditorAction::Kind::Insert;
  key.text = "x";
  for (auto _ : state) {
    (void)b.a->update(app::msg::RawJsonEdit(key));
    toolkit::Element view = app::view_settings(*b.a);
    benchmark::DoNotOptimize(toolkit::render_to_image(view, {1040, 784}, 1, theme));
  }
}
BENCHMARK(BM_ConfigPageKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
