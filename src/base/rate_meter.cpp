#include "base/rate_meter.hpp"

#include <cmath>

namespace veknative::base {

namespace {

// later - earlier, or zero when `later` is not after `earlier`.
std::chrono::nanoseconds since(RateInstant earlier, RateInstant later) {
  return later > earlier ? std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier)
                         : std::chrono::nanoseconds::zero();
}

}  // namespace

void rate_meter_sample(RateMeter& meter, std::string_view key, RateInstant at, double amount) {
  if (!meter.key || *meter.key != key) {
    meter.key = std::string(key);
    meter.samples.clear();
    meter.has_estimate = false;
    meter.last_at.reset();
  }
  if (amount > 0) meter.samples.push_back(RateSample{at, amount});  // NaN compares false
  meter.last_at = at;

  while (!meter.samples.empty() && since(meter.samples.front().at, at) >= kRateWindow) {
    meter.samples.pop_front();
  }
  if (meter.samples.empty()) return;
  if (since(meter.samples.front().at, meter.samples.back().at) < kRateMinSpan) return;

  double sum = 0;
  for (const auto& s : meter.samples) sum += s.amount;
  double rate = sum * 0.5;
  if (meter.has_estimate && meter.estimate > 0) rate = 0.45 * rate + 0.55 * meter.estimate;
  meter.estimate = rate;
  meter.has_estimate = true;
}

std::optional<double> rate_meter_estimate(const RateMeter& meter, RateInstant now) {
  if (!meter.last_at) return std::nullopt;
  if (since(*meter.last_at, now) > kRateFreshness) return std::nullopt;
  if (meter.has_estimate && meter.estimate > 0 && std::isfinite(meter.estimate)) {
    return meter.estimate;
  }
  return std::nullopt;
}

}  // namespace veknative::base
