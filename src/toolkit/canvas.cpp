#include "toolkit/canvas.hpp"

#include <QPainter>

#include <numbers>

#include "toolkit/render.hpp"

namespace veknative::toolkit {

Path::Path() { path_.setFillRule(Qt::WindingFill); }
Path& Path::move_to(Point p) { path_.moveTo(p.x, p.y); return *this; }
Path& Path::line_to(Point p) { path_.lineTo(p.x, p.y); return *this; }
Path& Path::quadratic_to(Point c, Point to) { path_.quadTo(c.x, c.y, to.x, to.y); return *this; }
Path& Path::close() { path_.closeSubpath(); return *this; }
Path& Path::rectangle(const Rect& r) { path_.addRect(r.x, r.y, r.width, r.height); return *this; }
Path& Path::rounded_rectangle(const Rect& r, float radius) {
  path_.addRoundedRect(QRectF(r.x, r.y, r.width, r.height), radius, radius);
  return *this;
}
Path& Path::circle(Point c, float radius) { path_.addEllipse(QPointF(c.x, c.y), radius, radius); return *this; }
Path& Path::ellipse(Point c, float rx, float ry) { path_.addEllipse(QPointF(c.x, c.y), rx, ry); return *this; }
Path& Path::arc(Point c, float r, float a0, float a1) {
  // Qt measures degrees anticlockwise with y up; screen angles here run clockwise with y down.
  QRectF box(c.x - r, c.y - r, 2 * r, 2 * r);
  double start = -double(a0) * 180.0 / std::numbers::pi;
  double sweep = -double(a1 - a0) * 180.0 / std::numbers::pi;
  path_.arcMoveTo(box, start);
  path_.arcTo(box, start, sweep);
  return *this;
}

QPen qt_pen(const Stroke& s) {
  QPen pen(to_qcolor(s.color), std::max(0.0f, s.width));
  pen.setCapStyle(s.cap == LineCap::Round ? Qt::RoundCap : s.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(s.join == LineJoin::Round ? Qt::RoundJoin : s.join == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
  if (!s.dash.empty() && s.width > 0) {
    // QPen dashes are in units of the pen width.
    QList<qreal> pattern;
    for (float d : s.dash) pattern << std::max(0.0, double(d) / double(s.width));
    if (pattern.size() % 2) pattern << pattern;  // Qt needs pairs
    pen.setDashPattern(pattern);
    pen.setDashOffset(double(s.dash_offset) / double(s.width));
  }
  return pen;
}

void fill(QPainter& p, const Path& path, const Color& c) { p.fillPath(path.qt(), to_qcolor(c)); }
void stroke(QPainter& p, const Path& path, const Stroke& s) { p.strokePath(path.qt(), qt_pen(s)); }

}  // namespace veknative::toolkit
