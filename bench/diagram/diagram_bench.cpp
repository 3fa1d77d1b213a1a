// Parse + layout of a 200-node flowchart and a 100-message sequence diagram, with the Qt text
// measurer the application uses and with the Qt-free estimate.
#include <benchmark/benchmark.h>

#include "diagram/corpus.hpp"
#include "diagram/painter.hpp"
#include "diagram/render.hpp"
#include "offscreen_gui.hpp"

namespace {

using namespace veknative::diagram;

const TextMeasurer& qt_measurer() {
  vektest::offscreen_gui("bench_diagram");
  static QtTextMeasurer measurer;
  return measurer;
}

void run(benchmark::State& state, const std::string& source, const TextMeasurer& measurer) {
  for (auto _ : state) {
    auto parsed = parse_diagram(source);
    if (!parsed) {
      state.SkipWithError("source did not parse");
      return;
    }
    DiagramScene scene = layout_diagram(*parsed, 760, 14, measurer);
    benchmark::DoNotOptimize(scene.items.data());
  }
}

void BM_Flowchart200(benchmark::State& state) {
  static const std::string src = testing::generated_flowchart(200);
  run(state, src, state.range(0) ? qt_measurer() : static_cast<const TextMeasurer&>(ApproxTextMeasurer()));
}
BENCHMARK(BM_Flowchart200)->Arg(1)->Arg(0)->ArgName("qt")->Unit(benchmark::kMillisecond);

void BM_Sequence100(benchmark::State& state) {
  static const std::string src = testing::generated_sequence(100);
  run(state, src, state.range(0) ? qt_measurer() : static_cast<const TextMeasurer&>(ApproxTextMeasurer()));
}
BENCHMARK(BM_Sequence100)->Arg(1)->Arg(0)->ArgName("qt")->Unit(benchmark::kMillisecond);

void BM_ParseOnlyFlowchart200(benchmark::State& state) {
  static const std::string src = testing::generated_flowchart(200);
  for (auto _ : state) benchmark::DoNotOptimize(parse_diagram(src));
}
BENCHMARK(BM_ParseOnlyFlowchart200)->Unit(benchmark::kMicrosecond);

}  // namespace
