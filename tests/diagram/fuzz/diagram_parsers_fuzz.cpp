// libFuzzer target over the three diagram parsers and, for what parses, the layouts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diagram/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veknative::diagram;
  std::string_view src(reinterpret_cast<const char*>(data), size);
  // Each parser directly, whatever the header says, then the entry point.
  auto f = parse_flowchart(src);
  auto s = parse_sequence_diagram(src);
  auto e = parse_er_diagram(src);
  static ApproxTextMeasurer measurer;
  if (f) fit_flowchart(*f, 600, 12, measurer);
  if (s) layout_sequence(*s, 600, 12, measurer);
  if (e) layout_er(*e, 600, 12, measurer);
  if (auto p = parse_diagram(src)) layout_diagram(*p, float(size % 900), float(size % 30), measurer);
  return 0;
}
