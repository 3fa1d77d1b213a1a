// Memory during a 512 MiB installer download from a loopback server (target: growth ≤ 16 MiB),
// and the SHA-256 check of a finished installer in MB/s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "runtime/sha256.hpp"
#include "self_update/download.hpp"
#include "self_update/release_server.hpp"

namespace vu = veknative::self_update;
namespace fs = std::filesystem;

namespace {

// Resident set size in bytes.
std::uint64_t rss_bytes() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

constexpr std::uint64_t kBody = std::uint64_t{512} << 20;

void BM_InstallerDownload512MiB(benchmark::State& state) {
  vektest::ReleaseServer server;
  const vektest::TempFolder folder("vek-update-bench-downloads-");
  std::uint64_t growth = 0;
  for (auto _ : state) {
    const std::uint64_t before = rss_bytes();
    std::uint64_t peak = before;
    std::uint64_t calls = 0;
    vu::InstallerDownload req{server.base_url() + "/bench/" + std::to_string(kBody),
                              "1.0",
                              vu::UpdatePlatform::Linux,
                              std::nullopt,
                              folder,
                              std::chrono::seconds(60),
                              {}};
    auto got = vu::download_installer(req, [&](const vu::InstallerProgress&) {
      if (++calls % 64 == 0) peak = std::max(peak, rss_bytes());
    });
    peak = std::max(peak, rss_bytes());
    if (!got) {
      state.SkipWithError(got.error().c_str());
      break;
    }
    growth = std::max(growth, peak - before);
    fs::remove(*got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
}
BENCHMARK(BM_InstallerDownload512MiB)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_DigestCheck(benchmark::State& state) {
  const vektest::TempFolder folder("vek-update-bench-digest-");
  const fs::path file = folder / "installer.bin";
  const std::uint64_t size = std::uint64_t{256} << 20;
  {
    std::ofstream f(file, std::ios::binary);
    std::string chunk(1 << 20, '\x5a');
    for (std::uint64_t i = 0; i < size / chunk.size(); ++i)
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  const std::string expected(64, '0');  // never matches: the whole file is read and hashed
  for (auto _ : state) benchmark::DoNotOptimize(veknative::runtime::verify_file_sha256(file, expected));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DigestCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
