// The guest server's other costly steps: one prompt request from the guest to the room's Host
// hand-off (guards, receipt, limits, rate window, precheck text, the Host's confirmation), the
// re-encoding of a 12 MP photo, and the peak memory of re-encoding a 40 MP one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

#include "collab/guest_server/fake_room_access.hpp"
#include "collab/guest_server/guest_image.hpp"
#include "collab/guest_server/guest_routes.hpp"
#include "picture/picture.hpp"

using namespace veknative::collab;
namespace picture = veknative::picture;

namespace {

constexpr std::uint64_t kPictureNow = 1'900'000'000'000ULL;

void BM_PromptToHost(benchmark::State& state) {
  collabtest::FakeRoomAccess access;
  Space s;
  s.id = "room1";
  s.max_guests = 10;
  s.write = true;
  const std::string digest = token_hash("tok");
  s.links.push_back(SpaceLink{.token = "tok",
                              .token_hash = digest,
                              .created_ms = 0,
                              .expires_ms = kPictureNow * 2,
                              .max_guests = 10,
                              .revoked = false,
                              .editor = true});
  access.spaces["room1"] = s;
  access.rooms["room1"] = RoomSnapshot{};
  std::uint64_t now = kPictureNow;
  GuestRoutes routes(access, GuestSeams{[&now] { return now; }});
  std::string token;
  access.with_sessions([&](GuestSessionStore& st) {
    token = st.create_guest_session("room1", "tok", "Ann", true, true, kPictureNow * 2, "127.0.0.1", kPictureNow);
  });
  veknative::net::Request r;
  r.method = "POST";
  r.target = "/c/room1/api/prompt";
  r.headers = {{"X-Collab", "1"}, {"Content-Type", "application/json"}, {"Cookie", "vekn_collab=" + token}};
  r.peer_address = "127.0.0.1";
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    now += 61'000;  // a fresh rate window each time
    r.body = R"({"text":"please add a test for the parser","requestId":"r)" + std::to_string(++n) + "\"}";
    state.ResumeTiming();
    auto reply = routes.handle(r);
    if (reply.status != 202) state.SkipWithError(("prompt refused: " + reply.body).c_str());
  }
}
BENCHMARK(BM_PromptToHost)->Unit(benchmark::kMicrosecond);

// A photo-like picture: smooth light with fine grain, as a camera JPEG.
std::string photo(std::uint32_t w, std::uint32_t h) {
  picture::Rgba p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      px[0] = static_cast<std::uint8_t>(std::clamp(120 + 100 * std::sin(fx * 9) + grain(gen), 0.0, 255.0));
      px[1] = static_cast<std::uint8_t>(std::clamp(110 + 90 * std::cos(fy * 7) + grain(gen), 0.0, 255.0));
      px[2] = static_cast<std::uint8_t>(std::clamp(100 + 80 * std::sin((fx + fy) * 5) + grain(gen), 0.0, 255.0));
      px[3] = 255;
    }
  return *picture::encode_jpeg(p, 92);
}

void BM_Reencode12MPPhoto(benchmark::State& state) {
  const std::string jpeg = photo(4000, 3000);
  std::uint64_t out = 0;
  for (auto _ : state) {
    auto r = compress_guest_image(jpeg, 204800);
    if (!r)
      state.SkipWithError(r.error().text().c_str());
    else
      out = r->bytes.size();
  }
  state.counters["input_KiB"] = static_cast<double>(jpeg.size()) / 1024;
  state.counters["output_KiB"] = static_cast<double>(out) / 1024;
}
BENCHMARK(BM_Reencode12MPPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

// The process's peak resident memory (VmHWM), in MiB; writing 5 to clear_refs starts it again.
double peak_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}
double resident_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

void BM_Reencode40MPPeakMemory(benchmark::State& state) {
  const std::string jpeg = photo(8000, 5000);
  double peak = 0, base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    base = resident_mib();
    state.ResumeTiming();
    auto r = compress_guest_image(jpeg, 204800);
    if (!r) state.SkipWithError(r.error().text().c_str());
    peak = std::max(peak, peak_mib() - base);
  }
  state.counters["input_MiB"] = static_cast<double>(jpeg.size()) / (1024 * 1024);
  state.counters["peak_extra_MiB"] = peak;  // above what the process held before the call
}
BENCHMARK(BM_Reencode40MPPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
