#include "ui/estimated_runs.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace veknative::ui {

void EstimatedRuns::reset(std::vector<float> estimates) {
  heights = std::move(estimates);
  exact.assign(heights.size(), 0);
  add_up();
}

void EstimatedRuns::add_up() {
  tops.assign(1, 0);
  for (std::size_t k = 0; k < heights.size(); ++k)
    tops.push_back(tops.back() + heights[k] +
                   (k + 1 == heights.size()          ? 0
                    : k < gaps.size()                ? gaps[k]
                    : k < joined.size() && joined[k] ? 0
                                                     : gap));
}

std::size_t EstimatedRuns::at(float y) const {
  auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
  return it == tops.begin() ? 0 : std::size_t(it - tops.begin()) - 1;
}

void EstimatedRuns::settle(std::size_t k, bool upward, const Shaped& shaped) {
  if (exact[k]) return;
  float change = shaped(k) - heights[k];
  heights[k] += change;
  exact[k] = 1;
  for (bool up : {upward, !upward}) {
    for (std::size_t j = k; std::abs(change) > 1e-4f && (up ? j > 0 : j + 1 < size());) {
      j = up ? j - 1 : j + 1;
      if (exact[j]) continue;
      const float taken = std::min(change, heights[j]);
      heights[j] -= taken;
      change -= taken;
    }
  }
  add_up();
}

void EstimatedRuns::settle_shown(float top, float bottom, const Shaped& shaped) {
  if (heights.empty()) return;
  for (int pass = 0; pass < 8; ++pass) {
    const std::size_t first = at(top);
    std::size_t anchor = first;
    while (anchor < size() && shown(anchor, top, bottom) && !exact[anchor]) ++anchor;
    if (anchor == size() || !shown(anchor, top, bottom)) anchor = first;
    bool all = true;
    for (std::size_t k = anchor; k < size() && tops[k] < bottom; ++k)
      if (!exact[k]) settle(k, false, shaped), all = false;
    for (std::size_t k = anchor; k-- > 0 && tops[k + 1] > top;)
      if (!exact[k]) settle(k, true, shaped), all = false;
    if (all) break;
  }
}

std::size_t EstimatedRuns::settle_at(float y, const Shaped& shaped) {
  std::size_t k = at(y);
  for (int tries = 0; tries < 4 && !exact[k]; ++tries, k = at(y)) {
    const bool shaped_below = std::find(exact.begin() + std::ptrdiff_t(k), exact.end(), 1) != exact.end();
    settle(k, shaped_below, shaped);
  }
  return k;
}

}  // namespace veknative::ui
