// The cast remote's page canvas: the page picture fitted and then zoomed and panned, the stored
// strokes and the one being drawn over it, and the curtain. Dragging pans in move mode and draws
// in annotate mode (points 0..1 of the page); the wheel zooms.
#pragma once

#include <memory>
#include <string_view>

#include <QColor>

#include "app/core/cast_road.hpp"
#include "toolkit/widgets/widgets.hpp"

namespace veknative::app::cast_feature {

struct CastCanvasState : toolkit::State {
  bool dragging = false;
  toolkit::Point press_at;
  toolkit::Point pan_at_press;
  std::vector<std::pair<double, double>> stroke;  // the stroke being drawn
};

// A stroke's colour: "#rrggbb" (either letter case); any other text draws in the pen's red.
QColor annotation_stroke_colour(std::string_view text);

class CastSlideCanvas : public toolkit::CanvasProgram {
 public:
  explicit CastSlideCanvas(const CastRemoteView& remote) : remote_(remote) {}

  std::shared_ptr<toolkit::State> make_state() const override { return std::make_shared<CastCanvasState>(); }
  void draw(QPainter& painter, const toolkit::Rect& bounds, std::optional<toolkit::Point> cursor, toolkit::State* state,
            const toolkit::Theme& theme) const override;
  std::optional<toolkit::Msg> update(toolkit::State* state, const toolkit::Event& event, const toolkit::Rect& bounds,
                                     std::optional<toolkit::Point> cursor, toolkit::Status& status) override;
  bool takes_wheel() const override { return true; }  // the wheel zooms the page
  toolkit::CursorShape mouse_interaction(const toolkit::State* state, const toolkit::Rect& bounds,
                                         std::optional<toolkit::Point> cursor) const override;

  // Where the page lies in a canvas of this size: its top-left corner and its drawn size.
  toolkit::Rect page_rect(toolkit::Size canvas) const;

 private:
  CastRemoteView remote_;
};

}  // namespace veknative::app::cast_feature
