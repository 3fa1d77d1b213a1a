// Large inputs finish: 10,000-line sources of every kind parse (or are refused) and lay out.
#include <gtest/gtest.h>

#include <string>

#include "diagram/render.hpp"

namespace veknative::diagram {
namespace {

TEST(Bounded, TenThousandLineSourcesComplete) {
  ApproxTextMeasurer approx;
  std::string flow = "graph TD\n", flow_ok = "graph LR\n", seq = "sequenceDiagram\n", er = "erDiagram\n",
              nested = "sequenceDiagram\n", er_block = "erDiagram\nBIG {\n";
  for (int i = 0; i < 10000; ++i) {
    flow += "n" + std::to_string(i % 150) + " --> n" + std::to_string((i * 7) % 150) + "\n";
    flow_ok += i < 350 ? "a" + std::to_string(i % 190) + "[Node " + std::to_string(i) + "] --> a" + std::to_string((i + 1) % 190) + "\n"
                       : "%% filler line\n";
    seq += "P" + std::to_string(i % 70) + "->>P" + std::to_string((i + 3) % 70) + ": m\n";
    nested += "loop x\n";
    er += "E" + std::to_string(i % 60) + " ||--o{ E" + std::to_string((i + 1) % 60) + " : r\n";
    er_block += "int field" + std::to_string(i) + " PK \"comment\"\n";
  }
  // Over the statement or edge limits: refused, not truncated.
  EXPECT_FALSE(parse_diagram(flow));
  EXPECT_FALSE(parse_diagram(seq));
  EXPECT_FALSE(parse_diagram(nested));
  // Within the limits: parsed and laid out.
  for (const std::string* src : {&flow_ok, &er, &er_block}) {
    auto p = parse_diagram(*src);
    ASSERT_TRUE(p);
    DiagramScene s = layout_diagram(*p, 800, 12, approx);
    EXPECT_GT(s.items.size(), 0u);
  }
}

}  // namespace
}  // namespace veknative::diagram
