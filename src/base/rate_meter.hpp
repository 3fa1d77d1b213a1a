// A smoothed rate per second of amounts reported over time, for one stream at a time.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::base {

// Instants come from the caller's monotonic clock; the meter never reads a clock itself.
using RateInstant = std::chrono::steady_clock::time_point;

struct RateSample {
  RateInstant at;
  double amount = 0;
};

struct RateMeter {
  bool has_estimate = false;
  double estimate = 0;                 // amount units per second, while has_estimate
  std::deque<RateSample> samples;      // oldest first, at most the last 2 s
  std::optional<std::string> key;      // the stream the samples belong to
  std::optional<RateInstant> last_at;  // the last sample call, kept or not
};

inline constexpr std::chrono::nanoseconds kRateWindow = std::chrono::seconds(2);
inline constexpr std::chrono::nanoseconds kRateMinSpan = std::chrono::milliseconds(400);
inline constexpr std::chrono::nanoseconds kRateFreshness = std::chrono::milliseconds(1200);

// Records `amount` (kept only when > 0) of stream `key` at `at`; a new key starts afresh.
void rate_meter_sample(RateMeter& meter, std::string_view key, RateInstant at, double amount);

// The smoothed rate while the last sample call is at most 1.2 s before `now`.
std::optional<double> rate_meter_estimate(const RateMeter& meter, RateInstant now);

}  // namespace veknative::base
