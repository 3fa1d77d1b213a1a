// The brand mark at the top of the left rail (an SVG document carried in the program, one shared
// handle per process) and the slash that the rail strikes through an icon.
#pragma once

#include <string_view>
#include <utility>

#include "toolkit/core.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::ui {

// The document itself: 574 x 356, its view box starting at (214, 310).
std::string_view brand_mark_document();
// The one handle of the brand mark, made on the first call (thread-safe); every call gives a copy
// of it, so the picture keeps one identity for the whole run.
toolkit::SvgHandle brand_mark_svg();

// A line from the lower left to the upper right of its canvas, 18 % in from each edge.
class SlashOverlay final : public toolkit::CanvasProgram {
 public:
  explicit SlashOverlay(toolkit::Color color) : color_(color) {}
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override;
  // The segment for a canvas of `size`: (0.18 w, 0.82 h) to (0.82 w, 0.18 h).
  static std::pair<toolkit::Point, toolkit::Point> segment(toolkit::Size size);

 private:
  toolkit::Color color_;
};

}  // namespace veknative::ui
