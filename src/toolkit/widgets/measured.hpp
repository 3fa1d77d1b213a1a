// Where the widgets given a measuring id were laid out. The runtime keeps this as its own widget
// state (as it keeps scroll offsets) and answers it after layout, so an application reads sizes
// and places through a query instead of cells its view writes into.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/core.hpp"

namespace veknative::toolkit {

class Element;

// Laid-out rectangles by id: logical window coordinates, scroll offsets applied.
class LayoutMap {
 public:
  std::optional<Rect> find(std::string_view id) const;
  void set(std::string id, Rect bounds);
  void clear() { rects_.clear(); }
  std::size_t size() const { return rects_.size(); }
  bool empty() const { return rects_.empty(); }
  // Every entry, ordered by id.
  const std::map<std::string, Rect, std::less<>>& entries() const { return rects_; }

 private:
  std::map<std::string, Rect, std::less<>> rects_;
};

// The read-only port an application is handed: what the last layout placed, with the scroll
// offsets as they are now. A widget that is no longer in the tree is gone from it.
class LayoutQuery {
 public:
  virtual ~LayoutQuery() = default;
  virtual const LayoutMap& laid_out() const = 0;
  std::optional<Rect> find(std::string_view id) const { return laid_out().find(id); }
  std::optional<Size> size_of(std::string_view id) const {
    auto r = find(id);
    if (!r) return std::nullopt;
    return r->size();
  }
};

// An answer table of its own (offscreen layouts, programs without a window, tests).
class FixedLayout final : public LayoutQuery {
 public:
  FixedLayout() = default;
  explicit FixedLayout(LayoutMap map) : map_(std::move(map)) {}
  const LayoutMap& laid_out() const override { return map_; }
  LayoutMap& map() { return map_; }

 private:
  LayoutMap map_;
};

// The query that knows no widget.
const LayoutQuery& no_layout();

// Wraps an element so that its laid-out rectangle is kept under the id.
Element measured(std::string id, Element child);

// Lays an element out alone within size (no program, nothing drawn) and gives where its measured
// widgets are.
LayoutMap lay_out(const Element& element, Size size);

}  // namespace veknative::toolkit
