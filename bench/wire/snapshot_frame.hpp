// What the snapshot benchmarks share: a paragraph of text, the snapshot as the session stream
// brings it, and the clock.
#pragma once

#include <string>
#include <string_view>

#include <time.h>

#include "vek/wire/frame_records.hpp"

namespace vek_wire_bench {

// A paragraph of an agent's reply, with escapes and non-ASCII text.
inline constexpr std::string_view kProse =
    "Reading the build log: the linker reports an undefined reference to `parse_config` in "
    "\"src/app/main.cpp\", line 42.\nLet me look at the header — 设置 文件 — and fix it.\t";

// A snapshot's object (its text without "type") as one item frame of the multiplexed socket,
// with room after the text as the socket hands it on.
inline std::string snapshot_item_frame(std::string_view snapshot) {
  std::string frame;
  frame.reserve(snapshot.size() + 64 + vek::wire::kFrameTextSlack);
  frame = R"({"streamId":"follow-1","type":"item","value":{"type":"snapshot",)";
  frame.append(snapshot.substr(1));
  frame += '}';
  return frame;
}

// The CPU time the calling thread has used, in seconds: on a shared machine the wall clock also
// counts the waits for a core, which fall on one road or the other by chance.
inline double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace vek_wire_bench
