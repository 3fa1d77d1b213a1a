// Menus and popovers anchored at the pointer: an open flag with its point, or a target's id with its
// point.
#pragma once

#include <string>

#include "toolkit/core.hpp"

namespace veknative::app {

// A menu or popover anchored at the pointer, for one target (a session or a workspace id).
struct AnchoredTarget {
  std::string id;
  toolkit::Point anchor;
  friend bool operator==(const AnchoredTarget&, const AnchoredTarget&) = default;
};

// An open flag with the point it is anchored at.
struct AnchoredFlag {
  bool open = false;
  toolkit::Point anchor;
};

}  // namespace veknative::app
