// The heights of a long block's parts (runs of code lines, paragraphs), estimated until a part is
// shaped and then kept as shaped, and the tops they add up to.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace veknative::ui {

struct EstimatedRuns {
  std::vector<float> heights;
  std::vector<char> exact;   // whether the part's height is its shaped one
  std::vector<float> tops;   // each part's top, then the whole height
  float gap = 0;             // between two parts
  std::vector<char> joined;  // whether part k + 1 follows part k without the gap (none: none does)
  std::vector<float> gaps;   // the gap after each part, instead of the two above (none: those)
  // The height a part has once shaped (shaping it as it is drawn).
  using Shaped = std::function<float(std::size_t part)>;

  std::size_t size() const { return heights.size(); }
  float height() const { return tops.empty() ? 0 : tops.back(); }
  // Every part estimated anew.
  void reset(std::vector<float> estimates);
  void add_up();
  // The part at `y` (from the block's top); a point in the gap after a part is that part's.
  std::size_t at(float y) const;
  bool shown(std::size_t k, float top, float bottom) const { return tops[k] < bottom && tops[k + 1] > top; }
  // Keeps part `k`'s shaped height once it was only estimated. What that changes is taken from the
  // nearest estimated parts above it (`upward`) or below it, then the other way if those cannot
  // take it all: the parts between stay where they were, and the block as high as it was.
  void settle(std::size_t k, bool upward, const Shaped& shaped);
  // Shapes the parts within [top, bottom). The first of them shaped before stays where it is (else
  // the first in view): those below it push the rest down, those above it push the rest up.
  void settle_shown(float top, float bottom, const Shaped& shaped);
  // The part at `y`, shaped (a few tries: shaping parts moves the others), away from the parts
  // already shaped, which are those shown.
  std::size_t settle_at(float y, const Shaped& shaped);
};

}  // namespace veknative::ui
