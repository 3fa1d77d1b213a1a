// The cast remote's page canvas.
#include "app/cast/view_canvas.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/cast/messages.hpp"
#include "app/cast/payloads.hpp"
#include "app/kit/view_parts.hpp"
#include "toolkit/widgets/canvas.hpp"

namespace veknative::app::cast_feature {

namespace tk = toolkit;

namespace {

void draw_polyline(QPainter& p, const tk::Rect& page, const std::vector<std::pair<double, double>>& points,
                   QColor colour, double width) {
  // A single point is no line: nothing is drawn for it.
  if (points.size() < 2) return;
  QPainterPath path;
  path.moveTo(page.x + points[0].first * page.width, page.y + points[0].second * page.height);
  for (std::size_t i = 1; i < points.size(); ++i)
    path.lineTo(page.x + points[i].first * page.width, page.y + points[i].second * page.height);
  QPen pen(colour, std::max(1.0, width * page.width), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

bool inside(std::optional<tk::Point> c, const tk::Rect& b) {
  return c && c->x >= 0 && c->y >= 0 && c->x < b.width && c->y < b.height;
}

}  // namespace

QColor annotation_stroke_colour(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const QColor pen(0xff, 0x3b, 0x30);
  if (text.size() != 7 || text[0] != '#') return pen;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex(text[1 + 2 * i]), low = hex(text[2 + 2 * i]);
    if (high < 0 || low < 0) return pen;
    channel[i] = high * 16 + low;
  }
  return QColor(channel[0], channel[1], channel[2]);
}

tk::Rect CastSlideCanvas::page_rect(tk::Size canvas) const {
  const double cw = std::max(1.0f, canvas.width), ch = std::max(1.0f, canvas.height);
  const double pw = std::max(1.0f, remote_.image_size.width), ph = std::max(1.0f, remote_.image_size.height);
  const double fit = std::min(cw / pw, ch / ph);
  const double zoom = std::clamp(double(remote_.zoom), 0.25, 8.0);
  const double w = pw * fit * zoom, h = ph * fit * zoom;
  return tk::Rect{static_cast<float>((cw - w) / 2 + remote_.pan.x), static_cast<float>((ch - h) / 2 + remote_.pan.y),
                  static_cast<float>(w), static_cast<float>(h)};
}

void CastSlideCanvas::draw(QPainter& p, const tk::Rect& bounds, std::optional<tk::Point> cursor, tk::State* state,
                           const tk::Theme&) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setClipRect(QRectF(0, 0, bounds.width, bounds.height));
  const tk::Rect page = page_rect(bounds.size());
  const QRectF target(page.x, page.y, page.width, page.height);
  const QImage* image = remote_.page_image ? remote_.page_image->image() : nullptr;
  p.fillRect(QRectF(page.x, page.y, std::max(1.0f, page.width), std::max(1.0f, page.height)),
             QColor(255, 255, 255, 13));
  if (image && !image->isNull()) p.drawImage(target, *image);
  for (const auto& s : remote_.strokes) {
    QColor c = annotation_stroke_colour(s.color);
    if (s.tool == cast::StrokeTool::Highlighter) c.setAlphaF(c.alphaF() * 0.4);
    draw_polyline(p, page, s.points, c, s.width);
  }
  const auto* st = static_cast<const CastCanvasState*>(state);
  const auto& live = st && !st->stroke.empty() ? st->stroke : remote_.ink;
  draw_polyline(p, page, live, QColor(0xff, 0x3b, 0x30), 0.0035);
  if (remote_.curtain) p.fillRect(target, QColor(0, 0, 0, 200));
  // The pen's place while the pen is chosen.
  if (remote_.annotating && inside(cursor, bounds)) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1.0f, 0.85f, 0.35f));
    p.drawEllipse(QPointF(cursor->x, cursor->y), 4.0, 4.0);
  }
  p.restore();
}

std::optional<tk::Msg> CastSlideCanvas::update(tk::State* state, const tk::Event& event, const tk::Rect& bounds,
                                               std::optional<tk::Point> cursor, tk::Status& status) {
  auto& st = *static_cast<CastCanvasState*>(state);
  const tk::Rect page = page_rect(bounds.size());
  auto page_point = [&](tk::Point c) {
    const double x = page.width > 0 ? (c.x - page.x) / page.width : 0;
    const double y = page.height > 0 ? (c.y - page.y) / page.height : 0;
    return PointD{std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
  };
  auto ink = [&](bool done) -> tk::Msg {
    std::vector<PointD> points;
    points.reserve(st.stroke.size());
    for (const auto& [x, y] : st.stroke) points.push_back(PointD{x, y});
    if (done) return root::M(msg::CastRemoteStroke(std::move(points)));
    return root::M(msg::CastRemoteInk(std::move(points)));
  };
  if (const auto* w = std::get_if<tk::ev::WheelScrolled>(&event)) {
    if (!inside(cursor, bounds) || w->y == 0) return std::nullopt;
    status = tk::Status::Captured;
    return root::M(msg::CastRemoteZoom(w->y > 0 ? remote_.zoom * 1.25f : remote_.zoom / 1.25f));
  }
  if (const auto* b = std::get_if<tk::ev::ButtonPressed>(&event)) {
    if (b->button != tk::MouseButton::Left || !inside(cursor, bounds)) return std::nullopt;
    status = tk::Status::Captured;
    st.dragging = true;
    st.press_at = *cursor;
    st.pan_at_press = remote_.pan;
    st.stroke.clear();
    if (!remote_.annotating) return std::nullopt;
    const PointD q = page_point(*cursor);
    st.stroke.emplace_back(q.x, q.y);
    return ink(false);
  }
  if (std::holds_alternative<tk::ev::CursorMoved>(event)) {
    if (!st.dragging || !cursor) return std::nullopt;
    status = tk::Status::Captured;
    if (!remote_.annotating) {
      return root::M(msg::CastRemotePan(
          tk::Point{cursor->x - st.press_at.x + st.pan_at_press.x, cursor->y - st.press_at.y + st.pan_at_press.y}));
    }
    // A stroke holds at most as many points as the store keeps; steps under 2 px add none.
    const PointD q = page_point(*cursor);
    if (!st.stroke.empty()) {
      const double dx = (q.x - st.stroke.back().first) * page.width, dy = (q.y - st.stroke.back().second) * page.height;
      if (dx * dx + dy * dy < 4 || st.stroke.size() >= cast::kMaxStrokePoints) return std::nullopt;
    }
    st.stroke.emplace_back(q.x, q.y);
    return ink(false);
  }
  if (const auto* r = std::get_if<tk::ev::ButtonReleased>(&event)) {
    if (r->button != tk::MouseButton::Left || !st.dragging) return std::nullopt;
    st.dragging = false;
    status = tk::Status::Captured;
    if (!remote_.annotating || st.stroke.empty()) return std::nullopt;
    tk::Msg done = ink(true);
    st.stroke.clear();
    return done;
  }
  return std::nullopt;
}

tk::CursorShape CastSlideCanvas::mouse_interaction(const tk::State*, const tk::Rect& bounds,
                                                   std::optional<tk::Point> cursor) const {
  if (!inside(cursor, bounds)) return tk::CursorShape::Default;
  return remote_.annotating ? tk::CursorShape::Crosshair : tk::CursorShape::Grab;
}

}  // namespace veknative::app::cast_feature
