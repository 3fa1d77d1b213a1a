// A Host frame read on the fast road and on the road through the JSON tree: where the fast road
// reads a frame, it must give what the tree road gives, to the kind of every number. And the same
// frame skimmed as it comes, in pieces, for a reader holding its history up to a mark: what is kept
// reads from the mark as the whole frame does, or, where records went, not from the mark at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vek/wire/frame_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::wire;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    const RecordMark mark{3, 30, "step/end"};
    SnapshotSkim skim("follow-1", "value", mark.seq);
    std::string kept;
    for (std::size_t at = 0; at < text.size(); at += 37) skim.take(std::string_view(text).substr(at, 37), kept);
    skim.finish(kept);
    const auto from_kept = decode_frame_from_mark(kept, "value", mark);
    const auto from_whole = decode_frame_from_mark(text, "value", mark);
    const auto same = [](const auto& a, const auto& b) { return a.has_value() == b.has_value() && (!a || identical(*a, *b)); };
    if (skim.cut() ? from_kept && from_kept->from_mark && !same(from_kept, from_whole) : !same(from_kept, from_whole))
      std::abort();
  }
  auto fast = read_frame_with_records_fast(text, "value", text.capacity());
  if (!fast) return 0;
  auto tree = decode_frame_with_records_via_tree(text, "value");
  if (!tree || !identical(*fast, *tree)) std::abort();
  return 0;
}
