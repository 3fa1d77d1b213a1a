#include "ui/picture_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "ui/messages.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

PictureCanvas::Geometry PictureCanvas::geometry(Size canvas) const {
  double z = std::clamp(double(zoom), 0.25, 8.0);
  double bw = std::max(1.0, double(canvas.width)), bh = std::max(1.0, double(canvas.height));
  double pw = std::max(1.0, double(picture_size.width)), ph = std::max(1.0, double(picture_size.height));
  double fx = bw / pw, fy = bh / ph;
  double fit = std::isnan(fx) ? fy : std::isnan(fy) ? fx : std::min(fx, fy);
  Geometry g;
  g.sx = z * fit * pw;
  g.sy = z * fit * ph;
  g.ox = pan.x + (bw - g.sx) / 2;
  g.oy = pan.y + (bh - g.sy) / 2;
  return g;
}

std::pair<double, double> PictureCanvas::picture_point(const Geometry& g, Point c) const {
  double x = g.sx > 0 ? (c.x - g.ox) / g.sx : 0;
  double y = g.sy > 0 ? (c.y - g.oy) / g.sy : 0;
  return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

std::optional<Msg> PictureCanvas::update(State* state, const Event& event, const Rect& bounds,
                                         std::optional<Point> cursor, Status& status) {
  auto& st = *static_cast<PictureCanvasState*>(state);
  Geometry g = geometry(bounds.size());
  bool over = cursor && cursor->x >= 0 && cursor->y >= 0 && cursor->x < bounds.width && cursor->y < bounds.height;
  auto publish = [&](Msg m) -> std::optional<Msg> {
    status = Status::Captured;
    return m;
  };
  if (auto* w = std::get_if<ev::WheelScrolled>(&event)) {
    if (w->y == 0) return std::nullopt;
    return publish(PictureZoomMsg{w->y > 0 ? zoom * 1.12f : zoom * 0.8928571f});
  }
  if (auto* b = std::get_if<ev::ButtonPressed>(&event)) {
    if (b->button != MouseButton::Left || !over) return std::nullopt;
    if (drawing) return publish(SketchStrokeMsg{{picture_point(g, *cursor)}});
    st.panning = true;
    st.press_at = *cursor;
    st.pan_at_press = pan;
    status = Status::Captured;
    return std::nullopt;
  }
  if (std::holds_alternative<ev::CursorMoved>(event)) {
    if (!over) return std::nullopt;
    if (drawing) {
      if (stroke.empty()) return std::nullopt;
      auto q = picture_point(g, *cursor);
      double dx = (q.first - stroke.back().first) * g.sx, dy = (q.second - stroke.back().second) * g.sy;
      if (dx * dx + dy * dy < 4) {
        status = Status::Captured;
        return std::nullopt;
      }
      auto next = stroke;
      next.push_back(q);
      return publish(SketchStrokeMsg{std::move(next)});
    }
    if (!st.panning) return std::nullopt;
    double lx = std::max((double(zoom) - 1) * g.sx * 0.5, 0.0) + 24;
    double ly = std::max((double(zoom) - 1) * g.sy * 0.5, 0.0) + 24;
    double nx = std::clamp(double(cursor->x - st.press_at.x + st.pan_at_press.x), -lx, lx);
    double ny = std::clamp(double(cursor->y - st.press_at.y + st.pan_at_press.y), -ly, ly);
    return publish(PicturePanMsg{float(nx), float(ny)});
  }
  if (auto* r = std::get_if<ev::ButtonReleased>(&event)) {
    if (r->button != MouseButton::Left) return std::nullopt;
    st.panning = false;
    if (drawing && !stroke.empty()) return publish(SketchDoneMsg{stroke});
    status = Status::Captured;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace veknative::ui
