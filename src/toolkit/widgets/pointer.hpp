// The leaf widgets' readers of an event and of the pointer's place over a node.
#pragma once

#include <optional>
#include <variant>

#include "toolkit/widgets/widget.hpp"

namespace veknative::toolkit::detail {

// The event as a `T`, or null when it is another.
template <class T>
const T* as(const Event& e) {
  return std::get_if<T>(&e);
}

// Whether the pointer (none: out of the window) is over the node laid out at `origin`.
inline bool inside(const Node& n, Point origin, const std::optional<Point>& c) {
  return c && n.rect(origin).contains(*c);
}

}  // namespace veknative::toolkit::detail
