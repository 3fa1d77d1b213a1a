#include "toolkit/widgets/canvas.hpp"

#include <QPainter>

#include <QImage>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

Path::Path() { path_.setFillRule(Qt::WindingFill); }
Path& Path::move_to(Point p) {
  path_.moveTo(p.x, p.y);
  return *this;
}
Path& Path::line_to(Point p) {
  path_.lineTo(p.x, p.y);
  return *this;
}
Path& Path::quadratic_to(Point c, Point to) {
  path_.quadTo(c.x, c.y, to.x, to.y);
  return *this;
}
Path& Path::close() {
  path_.closeSubpath();
  return *this;
}
Path& Path::rectangle(const Rect& r) {
  path_.addRect(r.x, r.y, r.width, r.height);
  return *this;
}
Path& Path::rounded_rectangle(const Rect& r, float radius) {
  path_.addRoundedRect(QRectF(r.x, r.y, r.width, r.height), radius, radius);
  return *this;
}
Path& Path::circle(Point c, float radius) {
  path_.addEllipse(QPointF(c.x, c.y), radius, radius);
  return *this;
}
Path& Path::ellipse(Point c, float rx, float ry) {
  path_.addEllipse(QPointF(c.x, c.y), rx, ry);
  return *this;
}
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
  pen.setJoinStyle(s.join == LineJoin::Round   ? Qt::RoundJoin
                   : s.join == LineJoin::Bevel ? Qt::BevelJoin
                                               : Qt::MiterJoin);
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

void fill_text(QPainter& p, const CanvasText& t) {
  ParagraphSpec spec;
  spec.spans = {Span(t.content)};
  spec.size = t.size;
  spec.line_height = t.line_height;
  spec.font = t.font;
  spec.max_width = t.max_width;
  spec.wrapping = std::isfinite(t.max_width) ? Wrapping::Word : Wrapping::None;
  auto para = Paragraph::layout(spec);
  Size b = para->min_bounds();
  float x = t.position.x - (t.align_x == Align::Centre ? b.width / 2 : t.align_x == Align::End ? b.width : 0);
  float y = t.position.y - (t.align_y == Align::Centre ? b.height / 2 : t.align_y == Align::End ? b.height : 0);
  para->draw(p, {x, y}, t.color, {-1e9f, -1e9f, 2e9f, 2e9f}, b.width, t.align_x);
}

namespace {
struct IconKey {
  int kind;
  int size_milli;
  std::uint32_t rgba;
  int scale_milli;
  auto operator<=>(const IconKey&) const = default;
};
}  // namespace

QImage cached_icon(int kind, float size, const Color& color, float scale,
                   const std::function<void(QPainter&, float)>& draw) {
  static std::mutex mutex;
  static std::map<IconKey, QImage> cache;
  QColor qc = to_qcolor(color);
  IconKey key{kind, int(std::lround(size * 1000)), qc.rgba(), int(std::lround(scale * 1000))};
  std::lock_guard lock(mutex);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 4096) cache.clear();
  int px = std::max(1, int(std::ceil(size * scale)));
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(scale);
  img.fill(Qt::transparent);
  {
    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    if (draw) draw(ip, size);
  }
  return cache.emplace(key, std::move(img)).first->second;
}

void draw_cached_icon(QPainter& p, Point at, int kind, float size, const Color& color,
                      const std::function<void(QPainter&, float)>& draw) {
  float scale = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
  QImage img = cached_icon(kind, size, color, scale, draw);
  p.drawImage(QRectF(at.x, at.y, size, size), img);
}

void fill(QPainter& p, const Path& path, const Color& c) { p.fillPath(path.qt(), to_qcolor(c)); }
void stroke(QPainter& p, const Path& path, const Stroke& s) { p.strokePath(path.qt(), qt_pen(s)); }

}  // namespace veknative::toolkit
