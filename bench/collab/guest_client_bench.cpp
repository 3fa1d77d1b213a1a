// The guest screen's timeline: a 2,000-item snapshot frame read and applied, and one upsert frame
// read and applied into that timeline (the place found by binary search, one insertion).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "collab/guest_client/guest_client_events.hpp"

using namespace veknative::collab;

namespace {

std::string snapshot_frame(std::size_t n) {
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(
        {{"seq", 2 * i + 1},
         {"role", i % 2 ? "assistant" : "user"},
         {"kind", "message"},
         {"text", "a line of the room's transcript, about as long as a short chat message " + std::to_string(i)}});
  return nlohmann::json{{"type", "snapshot"}, {"items", items}, {"last_seq", 2 * n - 1}}.dump();
}

void BM_GuestSnapshot2000(benchmark::State& state) {
  const std::string frame = snapshot_frame(2000);
  for (auto _ : state) {
    GuestRoomTimeline room;
    apply_room_event(room, *read_room_event(frame));
    benchmark::DoNotOptimize(room.items.data());
  }
}
BENCHMARK(BM_GuestSnapshot2000)->Unit(benchmark::kMillisecond);

void BM_GuestUpsertInto2000(benchmark::State& state) {
  GuestRoomTimeline base;
  apply_room_event(base, *read_room_event(snapshot_frame(2000)));
  const std::string upsert =
      R"({"type":"upsert","item":{"seq":2000,"role":"assistant","kind":"message","text":"a reply"}})";
  // The new item goes in at its place in the middle; it is taken out again off the clock.
  for (auto _ : state) {
    apply_room_event(base, *read_room_event(upsert));
    benchmark::DoNotOptimize(base.items.data());
    state.PauseTiming();
    base.items.erase(base.items.begin() + 1000);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GuestUpsertInto2000)->Unit(benchmark::kMicrosecond);

}  // namespace
