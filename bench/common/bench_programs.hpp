// Benchmarks of several programs compiled in one unit: the App's benchmark programs share one or
// two objects, so that a change to the App's headers compiles the App's benchmarks once or twice
// instead of once a program. In such a unit BENCHMARK makes each benchmark at start-up under the
// name of the program it belongs to (VEK_BENCH_PROGRAM where it is written), and a program's main
// registers its own alone: every program runs, lists and filters just the benchmarks it always had.
#pragma once

#include <benchmark/benchmark.h>

#include <string_view>
#include <utility>
#include <vector>

namespace vekbench {

// The benchmarks made so far, each with the program it belongs to.
inline std::vector<std::pair<std::string_view, benchmark::internal::Benchmark*>>& deferred_benchmarks() {
  static std::vector<std::pair<std::string_view, benchmark::internal::Benchmark*>> made;
  return made;
}

// Keeps a benchmark for its program; the benchmark, for its settings to be chained on.
inline benchmark::internal::Benchmark* defer_benchmark(std::string_view program, benchmark::internal::Benchmark* b) {
  deferred_benchmarks().emplace_back(program, b);
  return b;
}

// Defined in the first shared unit: a program's main calls it, so that the linker keeps the units'
// library, whose registrations nothing else names.
void app_benches_linked();

// Registers the program's benchmarks, in the order they were made, and drops the others'.
inline void register_program_benchmarks(std::string_view program) {
  for (auto& [owner, b] : deferred_benchmarks()) {
    if (owner == program)
      benchmark::internal::RegisterBenchmarkInternal(b);
    else
      delete b;
  }
  deferred_benchmarks().clear();
}

}  // namespace vekbench

#undef BENCHMARK
#define BENCHMARK(...) \
  BENCHMARK_PRIVATE_DECLARE(_benchmark_) = ::vekbench::defer_benchmark( \
      VEK_BENCH_PROGRAM, new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__))
