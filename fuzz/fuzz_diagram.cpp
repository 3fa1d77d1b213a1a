// Diagram source of any bytes (it comes from a reply's code block): parsed, then laid out at a
// width and text size taken from the first bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagram/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veknative::diagram;
  if (size < 2) return 0;
  const float width = 40.0f + float(data[0]) * 6.0f, font = 6.0f + float(data[1] % 24);
  std::string_view source(reinterpret_cast<const char*>(data + 2), size - 2);
  auto parsed = parse_diagram(source);
  if (!parsed) return 0;
  ApproxTextMeasurer measurer;
  (void)layout_diagram(*parsed, width, font, measurer);
  return 0;
}
