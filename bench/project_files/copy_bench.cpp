// Pasting a copied folder of 5,000 small files inside a project (the project tree's Copy and
// Paste): files per second, on the temporary folder's file system.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "project_files/operations.hpp"

namespace {

namespace fs = std::filesystem;
namespace pf = veknative::project_files;

void BM_PasteFolderOf5000Files(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "vek-copy-bench";
  fs::remove_all(root);
  fs::create_directories(root / "source");
  fs::create_directories(root / "target");
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(root / "source" / ("note-" + std::to_string(i) + ".txt")) << "small file " << i << '\n';
  std::int64_t copied = 0;
  for (auto _ : state) {
    auto made = pf::copy_entry(root, root / "source", root / "target");
    if (!made) {
      std::ostringstream why;
      why << made.error();
      state.SkipWithError(why.str().c_str());
      break;
    }
    copied += kFiles;
    state.PauseTiming();
    fs::remove_all(*made);
    state.ResumeTiming();
  }
  state.counters["files_per_second"] = benchmark::Counter(static_cast<double>(copied), benchmark::Counter::kIsRate);
  fs::remove_all(root);
}
BENCHMARK(BM_PasteFolderOf5000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
