// The main of a benchmark program whose benchmarks are compiled in a unit shared with other
// programs (bench_programs.hpp): it registers its own benchmarks (VEK_BENCH_PROGRAM), then runs
// as Google Benchmark's own main does.
#include "common/bench_programs.hpp"

int main(int argc, char** argv) {
  vekbench::app_benches_linked();
  vekbench::register_program_benchmarks(VEK_BENCH_PROGRAM);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
