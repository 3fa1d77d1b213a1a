#include "base/rate_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace veknative::base;
using namespace std::chrono_literals;

namespace {
RateInstant at(std::chrono::nanoseconds d) { return RateInstant(d); }
}  // namespace

TEST(RateMeter, SmoothsOverTheWindow) {
  RateMeter m;
  for (int i = 0; i < 4; ++i) {
    rate_meter_sample(m, "s", at(i * 100ms), 10);
    EXPECT_FALSE(rate_meter_estimate(m, at(i * 100ms))) << i;
  }
  rate_meter_sample(m, "s", at(400ms), 10);
  EXPECT_DOUBLE_EQ(*rate_meter_estimate(m, at(400ms)), 25.0);
  rate_meter_sample(m, "s", at(500ms), 10);
  EXPECT_DOUBLE_EQ(*rate_meter_estimate(m, at(500ms)), 0.45 * 30 + 0.55 * 25);

  // Freshness: 1.2 s after the last call still reports, 1 ns later not.
  EXPECT_TRUE(rate_meter_estimate(m, at(500ms + 1200ms)));
  EXPECT_FALSE(rate_meter_estimate(m, at(500ms + 1200ms + 1ns)));
  // An instant before the last call counts as zero seconds ago.
  EXPECT_TRUE(rate_meter_estimate(m, at(0ms)));

  // Amount 0, negative or NaN: no sample, but activity.
  rate_meter_sample(m, "s", at(1500ms), 0);
  rate_meter_sample(m, "s", at(1600ms), std::nan(""));
  rate_meter_sample(m, "s", at(2000ms), -5);
  EXPECT_EQ(m.samples.size(), 5u) << "the sample at 0 s is exactly 2 s old at 2 s: dropped";
  EXPECT_TRUE(rate_meter_estimate(m, at(3000ms)));

  // All samples out of the window: the estimate keeps its value while calls keep coming.
  rate_meter_sample(m, "s", at(2500ms), 0);  // sample at 0.5 s is exactly 2 s old: dropped too
  EXPECT_TRUE(m.samples.empty());
  EXPECT_EQ(*rate_meter_estimate(m, at(2500ms)), m.estimate);
  EXPECT_GT(m.estimate, 0);
}

TEST(RateMeter, NewKeyStartsAfresh) {
  RateMeter m;
  rate_meter_sample(m, "a", at(0ms), 10);
  rate_meter_sample(m, "a", at(500ms), 10);
  ASSERT_TRUE(rate_meter_estimate(m, at(500ms)));
  rate_meter_sample(m, "b", at(600ms), 10);
  EXPECT_FALSE(rate_meter_estimate(m, at(600ms)));
  rate_meter_sample(m, "b", at(999ms), 10);
  EXPECT_FALSE(rate_meter_estimate(m, at(999ms))) << "span 399 ms";
  rate_meter_sample(m, "b", at(1000ms), 10);
  EXPECT_DOUBLE_EQ(*rate_meter_estimate(m, at(1000ms)), 15.0) << "new stream, no smoothing";
}
