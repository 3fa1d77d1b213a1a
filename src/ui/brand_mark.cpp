#include "ui/brand_mark.hpp"

#include <QPainter>

#include "toolkit/widgets/canvas.hpp"

namespace veknative::ui {

namespace {

// A gold chevron with a darker fold at its point, a light edge on each arm and three dots in its
// opening; warm gold from top to bottom.
constexpr std::string_view kBrandMark = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="574" height="356" viewBox="214 310 574 356">
  <defs>
    <linearGradient id="gold" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f7dc8f"/>
      <stop offset="0.55" stop-color="#d4a853"/>
      <stop offset="1" stop-color="#9a6b1f"/>
    </linearGradient>
  </defs>
  <path fill="url(#gold)" d="M214 326 L338 310 L501 556 L664 310 L788 326 L552 666 L450 666 Z"/>
  <path fill="none" stroke="#5b3d0c" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"
        d="M474 604 L501 640 L528 604"/>
  <path fill="none" stroke="#fff4cf" stroke-opacity="0.75" stroke-width="5" stroke-linecap="round"
        d="M236 332 L330 320 M672 320 L766 332"/>
  <path fill="#6b4a12" fill-opacity="0.35" d="M338 310 L501 556 L490 572 L322 318 Z"/>
  <circle cx="452" cy="348" r="13" fill="#e3b860"/>
  <circle cx="501" cy="334" r="13" fill="#e8c377"/>
  <circle cx="550" cy="348" r="13" fill="#e3b860"/>
</svg>
)svg";

}  // namespace

std::string_view brand_mark_document() { return kBrandMark; }

toolkit::SvgHandle brand_mark_svg() {
  static const toolkit::SvgHandle shared =
      toolkit::SvgHandle::from_bytes(std::vector<std::uint8_t>(kBrandMark.begin(), kBrandMark.end()));
  return shared;
}

std::pair<toolkit::Point, toolkit::Point> SlashOverlay::segment(toolkit::Size size) {
  return {{0.18f * size.width, 0.82f * size.height}, {0.82f * size.width, 0.18f * size.height}};
}

void SlashOverlay::draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point>, toolkit::State*,
                        const toolkit::Theme&) const {
  const auto [from, to] = segment(bounds.size());
  toolkit::Path path;
  path.move_to(from).line_to(to);
  toolkit::Stroke s;
  s.color = color_;
  s.width = 1.6f;
  s.cap = toolkit::LineCap::Round;
  painter.setRenderHint(QPainter::Antialiasing, true);
  toolkit::stroke(painter, path, s);
}

}  // namespace veknative::ui
