#include "toolkit/runtime/view_times.hpp"

#include <algorithm>

namespace veknative::toolkit {

std::chrono::nanoseconds ViewTimes::worst_since(std::uint64_t first) const {
  auto it = std::lower_bound(peaks_.begin(), peaks_.end(), first,
                             [](const auto& peak, std::uint64_t n) { return peak.first < n; });
  return it == peaks_.end() ? std::chrono::nanoseconds{0} : it->second;
}

void ViewTimes::add(std::chrono::nanoseconds took) {
  while (!peaks_.empty() && peaks_.back().second <= took) peaks_.pop_back();
  peaks_.emplace_back(builds_, took);
  if (peaks_.size() > kKept) peaks_.pop_front();
  ++builds_;
  total_ += took;
}

}  // namespace veknative::toolkit
