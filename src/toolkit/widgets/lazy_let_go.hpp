// Letting go of what lazy elements built while they stand far from what the window shows, and
// lazy elements that measure themselves.
#pragma once

#include <cstddef>
#include <string>

#include "toolkit/widgets/widget.hpp"

namespace veknative::toolkit::detail {

// Walked over the tree once the window rests: a keyed lazy element whose bounds lie outside
// `reach` lets go of the elements, states and layout it built, keeping its size, unless something
// in it takes keys or the wheel or keeps a measured rectangle (then an operation could look for
// it). It builds them again from its key's builder when drawn or pointed at. Operations pass over
// what was let go: nothing in it answers one.
struct LetGoBeyond final : Operation {
  Rect reach;
  std::size_t let_go = 0;  // elements that let go in this walk
};

// `measured(id, child)` on a lazy element no one else holds: the element keeps its own rectangle
// under `id` (taken from it) rather than sitting in a wrapper; false when it is not such a one.
bool measure_lazy(Element& child, std::string& id);

}  // namespace veknative::toolkit::detail
