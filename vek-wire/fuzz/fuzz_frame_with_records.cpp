// A Host frame read on the fast road and on the road through the JSON tree: where the fast road
// reads a frame, it must give what the tree road gives, to the kind of every number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vek/wire/frame_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::wire;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto fast = read_frame_with_records_fast(text, "value", text.capacity());
  if (!fast) return 0;
  auto tree = decode_frame_with_records_via_tree(text, "value");
  if (!tree || !identical(*fast, *tree)) std::abort();
  return 0;
}
