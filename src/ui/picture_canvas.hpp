// Input of the cast centre's picture canvas: wheel zoom, drag to pan, and sketch strokes in
// picture coordinates (0..1). It publishes messages and never changes the state itself.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/widgets/widgets.hpp"

namespace veknative::ui {

struct PictureCanvasState : toolkit::State {
  bool panning = false;
  toolkit::Point press_at;
  toolkit::Point pan_at_press;
};

class PictureCanvas : public toolkit::CanvasProgram {
 public:
  toolkit::Size picture_size{1, 1};
  toolkit::Point pan;
  float zoom = 1;
  bool drawing = false;
  std::vector<std::pair<double, double>> stroke;

  std::shared_ptr<toolkit::State> make_state() const override { return std::make_shared<PictureCanvasState>(); }
  void draw(QPainter&, const toolkit::Rect&, std::optional<toolkit::Point>, toolkit::State*,
            const toolkit::Theme&) const override {}
  std::optional<toolkit::Msg> update(toolkit::State* state, const toolkit::Event& event, const toolkit::Rect& bounds,
                                     std::optional<toolkit::Point> cursor, toolkit::Status& status) override;
  bool takes_wheel() const override { return true; }  // the wheel zooms, wherever the pointer is

  // The shown picture's size and top-left corner in the canvas, and a cursor's picture point.
  struct Geometry {
    double sx = 0, sy = 0, ox = 0, oy = 0;
  };
  Geometry geometry(toolkit::Size canvas) const;
  std::pair<double, double> picture_point(const Geometry& g, toolkit::Point cursor) const;
};

}  // namespace veknative::ui
