// Figures of the phone preview's hot paths, on a real exchange folder in the temporary directory.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "phone_preview/files.hpp"
#include "base/clock.hpp"
#include "phone_preview/frames.hpp"
#include "picture/picture.hpp"
#include "phone_preview/requests.hpp"

namespace {

namespace fs = std::filesystem;
using namespace veknative::phone_preview;
namespace picture = veknative::picture;

fs::path fresh_folder() {
  std::string pattern = (fs::temp_directory_path() / "vek-preview-bench-XXXXXX").string();
  return fs::path(::mkdtemp(pattern.data())) / "pc-preview";
}

// A desktop-like picture: gradients with sharp edges, so the encoder has real work.
picture::Rgba desktop(std::uint32_t w, std::uint32_t h) {
  picture::Rgba image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / w);
      p[1] = static_cast<std::uint8_t>((x / 40 + y / 24) % 2 ? 230 : 30);
      p[2] = static_cast<std::uint8_t>(y * 255 / h);
      p[3] = 255;
    }
  return image;
}

void BM_WindowFrame1080To1280(benchmark::State& state) {
  const auto source = desktop(1920, 1080);
  const CaptureGeometry geometry{1920, 1080, 30, 0, 0};  // a title band cut off, as for a window
  for (auto _ : state) {
    auto frame = encode_window_frame(source, geometry, 1280, 70);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_WindowFrame1080To1280)->Unit(benchmark::kMillisecond);

void BM_IdlePreviewTick(benchmark::State& state) {
  const auto dir = fresh_folder();
  fs::create_directories(dir);
  std::ofstream(dir / "preview.json") << R"({"enabled":true,"control":true})";
  auto preview = open_preview_state(dir);
  for (auto _ : state) {
    // What a tick asks of the folder when nobody watches or asks: no request, no grant, no frame.
    const auto wall = std::chrono::system_clock::now();
    bool busy = apply_target_request(preview);
    const auto now_ms = veknative::base::unix_ms(wall);
    if (control_allowed(preview) && !control_grant_state(preview, now_ms))
      busy |= control_request_pending(preview, wall);
    busy |= web_request_pending(preview, wall);
    busy |= expire_web_ticket(preview, now_ms);
    busy |= preview_capture_due(preview, std::chrono::steady_clock::now(), wall);
    benchmark::DoNotOptimize(busy);
  }
  fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_IdlePreviewTick)->Unit(benchmark::kMicrosecond);

// One input batch file as the phone's plugin writes it: 64 events, moves and keys in turn.
std::string batch_of_64() {
  std::string batch = R"({"events":[)";
  for (int e = 0; e < 64; ++e)
    batch += std::string(e ? "," : "") + (e % 2 ? R"({"kind":"pointer","u":0.25,"v":0.75,"action":"move"})"
                                                : R"({"kind":"key","key":"enter","mods":["ctrl"]})");
  return batch + "]}";
}

void BM_DrainSixteenBatches(benchmark::State& state) {
  const auto dir = fresh_folder();
  fs::create_directories(dir / "input");
  const std::string batch = batch_of_64();
  auto preview = open_preview_state(dir);
  std::size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 16; ++i)
      std::ofstream(dir / "input" / ("00000000000000" + std::to_string(10 + i) + "-b.json")) << batch;
    state.ResumeTiming();
    events += read_input_events(preview).size();
  }
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
  fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_DrainSixteenBatches)->Unit(benchmark::kMillisecond);

// The reading alone, without the folder: what the drain spends on the JSON of its batches.
void BM_ReadSixteenBatchTexts(benchmark::State& state) {
  const std::string batch = batch_of_64();
  std::size_t events = 0;
  for (auto _ : state)
    for (int i = 0; i < 16; ++i) events += read_input_batch(batch).size();
  state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadSixteenBatchTexts)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_PartResize(benchmark::State& state) {
  const auto source = desktop(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(picture::resize_triangle(source, 1280, 720));
}
BENCHMARK(BM_PartResize)->Unit(benchmark::kMillisecond);
void BM_PartJpeg(benchmark::State& state) {
  const auto source = desktop(1280, 720);
  for (auto _ : state) benchmark::DoNotOptimize(picture::encode_jpeg(source, 70));
}
BENCHMARK(BM_PartJpeg)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {
void BM_PartParseBatch(benchmark::State& state) {
  const std::string batch = batch_of_64();
  for (auto _ : state) benchmark::DoNotOptimize(read_input_batch(batch));
}
BENCHMARK(BM_PartParseBatch)->Unit(benchmark::kMicrosecond);
}  // namespace
