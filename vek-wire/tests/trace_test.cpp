#include "vek/wire/trace.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace vek::wire;

TEST(Trace, IdShapesAndHeaderValue) {
  const auto t1 = new_trace_id(), t2 = new_trace_id();
  const auto s1 = new_span_id(), s2 = new_span_id();
  EXPECT_NE(t1, t2);
  EXPECT_NE(s1, s2);
  EXPECT_TRUE(std::regex_match(t1, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << t1;
  EXPECT_TRUE(std::regex_match(s1, std::regex("[0-9a-f]{12}4[0-9a-f]{3}"))) << s1;

  const auto v = traceparent_value(t1, s1);
  EXPECT_EQ(v.size(), 55u);
  EXPECT_EQ(v, "00-" + t1 + "-" + s1 + "-01");
  // Inserted as given, unchecked.
  EXPECT_EQ(traceparent_value("", "x"), "00--x-01");

  const auto ctx = new_trace_context();
  EXPECT_EQ(ctx.client, "veknative");
  EXPECT_EQ(ctx.trace_id.size(), 32u);
  EXPECT_EQ(ctx.span_id.size(), 16u);
}
