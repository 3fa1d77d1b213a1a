#include "toolkit/render/render.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <optional>
#include <tuple>

#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/fill_covers.hpp"
#include "toolkit/render/frame_damage.hpp"
#include "toolkit/render/shadow.hpp"
#include "toolkit/widgets/unfiltered.hpp"
#include "toolkit/text/text.hpp"

namespace veknative::toolkit {

using detail::on_whole_pixels;
using detail::paint_shadow;
using detail::Unfiltered;

namespace {

// The outline of a rounded box with these edges and radii (each within half the box).
QPainterPath rounded_outline(double left, double top, double right, double bottom, std::array<float, 4> radius) {
  QPainterPath path;
  // Room for the outline at once (a move, four sides, four arcs of a curve each, the close)
  // instead of growing it element by element.
  path.reserve(24);
  path.setFillRule(Qt::WindingFill);
  auto [tl, tr, br, bl] = radius;
  path.moveTo(left + tl, top);
  path.lineTo(right - tr, top);
  if (tr > 0) path.arcTo(QRectF(right - 2 * tr, top, 2 * tr, 2 * tr), 90, -90);
  path.lineTo(right, bottom - br);
  if (br > 0) path.arcTo(QRectF(right - 2 * br, bottom - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(left + bl, bottom);
  if (bl > 0) path.arcTo(QRectF(left, bottom - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(left, top + tl);
  if (tl > 0) path.arcTo(QRectF(left, top, 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

std::array<float, 4> clamped_radius(const QRectF& r, std::array<float, 4> radius) {
  const float limit = float(std::min(r.width(), r.height())) / 2;
  for (float& v : radius) v = std::clamp(v, 0.f, limit);
  return radius;
}

}  // namespace

QPainterPath rounded_path(const QRectF& r, std::array<float, 4> radius) {
  radius = clamped_radius(r, radius);
  if (radius == std::array<float, 4>{0, 0, 0, 0}) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(r);
    return path;
  }
  return rounded_outline(r.left(), r.top(), r.right(), r.bottom(), radius);
}

namespace {

QBrush background_brush(const Background& bg, const QRectF& r) {
  if (const Color* c = std::get_if<Color>(&bg)) return QBrush(to_qcolor(*c));
  if (const Gradient* g = std::get_if<Gradient>(&bg)) {
    double a = double(g->angle) - std::numbers::pi / 2;
    double dx = std::cos(a), dy = std::sin(a);
    double half = std::max(std::abs(dx) * r.width() / 2, std::abs(dy) * r.height() / 2);
    QPointF c = r.center();
    QLinearGradient lg(c - QPointF(dx, dy) * half, c + QPointF(dx, dy) * half);
    for (const ColorStop& s : g->stops) lg.setColorAt(std::clamp(double(s.offset), 0.0, 1.0), to_qcolor(s.color));
    return QBrush(lg);
  }
  return QBrush(Qt::NoBrush);
}

// Fills `r` (whole device pixels, under at most a scale) with `brush`, a band of rows at a time:
// the raster engine hands a blend of many rows to a pool of threads it starts on first use, so a
// tall translucent or shaded box filled at once would start them inside the first frame. Each
// band's edges are those of whole device rows, shared with the next band, so every row is filled
// once and each pixel as the whole fill gives it.
void fill_in_bands(QPainter& p, const QRectF& r, const QBrush& brush) {
  constexpr int kRows = 64;
  const QTransform t = p.combinedTransform();
  const QRectF dev = t.mapRect(r);
  const int top = int(std::lround(dev.top())), bottom = int(std::lround(dev.bottom()));
  if (bottom - top <= kRows || t.m22() <= 0) {
    p.fillRect(r, brush);
    return;
  }
  const auto logical = [&t](int row) { return (double(row) - t.dy()) / t.m22(); };
  double from = r.top();
  for (int row = top + kRows; from < r.bottom(); row += kRows) {
    const double to = row >= bottom ? r.bottom() : logical(row);
    p.fillRect(QRectF(r.left(), from, r.width(), to - from), brush);
    from = to;
  }
}

// The one-row picture a tall box's middle rows are drawn from, at least `width` pixels wide: kept
// per thread, with the paint engine Qt makes for it, instead of a new picture and engine per box.
QImage& row_picture(int width) {
  thread_local QImage row;
  if (row.width() < width) row = QImage(width, 1, QImage::Format_ARGB32_Premultiplied);
  return row;
}

// The middle of a rounded box, clear of its corners and of the antialiased edge pixels.
QRectF solid_middle(const QRectF& r, std::array<float, 4> radius, float scale) {
  float limit = float(std::min(r.width(), r.height())) / 2;
  float k = 0;
  for (float v : radius) k = std::max(k, std::clamp(v, 0.f, limit));
  // The arc passes 45 degrees at (1 - 1/sqrt 2) of the radius in from each side; one device
  // pixel more keeps partly covered pixels out.
  float inset = k * (1 - std::numbers::sqrt2_v<float> / 2) + 1.f / scale + 0.5f;
  return r.adjusted(inset, inset, -inset, -inset);
}

bool opaque(const Background& bg) {
  if (const Color* c = std::get_if<Color>(&bg)) return c->a >= 1.f;
  if (const Gradient* g = std::get_if<Gradient>(&bg))
    return !g->stops.empty() &&
           std::all_of(g->stops.begin(), g->stops.end(), [](const ColorStop& s) { return s.color.a >= 1.f; });
  return false;
}

}  // namespace

QImage* writable_surface(QPainter& p) {
  QPaintEngine* engine = p.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
      engine->paintDevice()->devType() != QInternal::Image)
    return nullptr;
  auto* image = static_cast<QImage*>(engine->paintDevice());
  if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) ||
      !image->isDetached())
    return nullptr;
  return image;
}

QColor to_qcolor(const Color& c) {
  return QColor::fromRgbF(std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f),
                          std::clamp(c.a, 0.f, 1.f));
}

namespace {

// A box in a frame being taken down: one operation of all that decides its pixels (with the
// painter's state) over the pixels it and its shadow can reach, in place of its pieces.
void record_quad(QPainter& p, const QRectF& r, const Background& bg, const Border& border, const Shadow& shadow) {
  const bool has_shadow = shadow.color.a > 0;
  if (std::holds_alternative<std::monostate>(bg) && !(border.width > 0 && border.color.a > 0) && !has_shadow) return;
  // The box's place goes in as the place of the rectangle taken down (it follows from it and the
  // rest of the key), so that a box moved with a scrolled layer keeps its key relative to the shift.
  PictureKey key;
  key.add(float(r.width())).add(float(r.height())).add(int(bg.index()));
  if (const Color* c = std::get_if<Color>(&bg)) key.add(*c);
  if (const Gradient* g = std::get_if<Gradient>(&bg)) {
    // A gradient's pixels are not those of the same gradient moved by whole pixels: its place is
    // its own, and a box of one matches no box moved with a scrolled layer.
    key.add(float(r.x())).add(float(r.y()));
    key.add(g->angle).add(int(g->stops.size()));
    for (const ColorStop& s : g->stops) key.add(s.offset).add(s.color);
  }
  key.add(border.color)
      .add(border.width)
      .add(border.radius[0])
      .add(border.radius[1])
      .add(border.radius[2])
      .add(border.radius[3]);
  QRectF ink = r;
  if (has_shadow) {
    key.add(shadow.color).add(shadow.offset.x).add(shadow.offset.y).add(shadow.blur);
    const float scale = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
    const float m = shadow.blur < 0.5f ? 0.f : float(std::ceil(shadow.blur * scale) * 2) / scale;
    ink |= r.translated(shadow.offset.x, shadow.offset.y).adjusted(-m, -m, m, m);
  }
  // An opaque fill paints its middle, past the border and the rounded corners' rows, in its colour.
  QRectF covered;
  if (const Color* c = std::get_if<Color>(&bg); c && c->a >= 1) {
    const float bw = std::max(border.width, 0.f);
    const float top = std::max({bw, border.radius[0], border.radius[1]});
    const float bottom = std::max({bw, border.radius[2], border.radius[3]});
    covered = r.adjusted(bw, top, -bw, -bottom);
  }
  record_picture(p, ink.adjusted(-1, -1, 1, 1), key.value, covered);
}

}  // namespace

void paint_quad(QPainter& p, const Rect& rect, const Background& bg, const Border& border, const Shadow& shadow,
                bool snap) {
  if (rect.width <= 0 || rect.height <= 0) return;
  QRectF r(rect.x, rect.y, rect.width, rect.height);
  if (snap) {
    float s = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
    r = QRectF(std::round(r.x() * s) / s, std::round(r.y() * s) / s, std::round(r.width() * s) / s,
               std::round(r.height() * s) / s);
  }
  if (records_frame(p)) {
    record_quad(p, r, bg, border, shadow);
    return;
  }
  if (shadow.color.a > 0) {
    std::optional<QRectF> covered;
    if (opaque(bg) && p.opacity() >= 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
      float scale = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
      QRectF m = solid_middle(r, border.radius, scale);
      if (m.width() > 0 && m.height() > 0) covered = m;
    }
    paint_shadow(p, r, border, shadow, covered);
  }
  bool has_bg = !std::holds_alternative<std::monostate>(bg);
  if (!has_bg && (border.width <= 0 || border.color.a <= 0)) return;
  const bool square = border.radius == std::array<float, 4>{0, 0, 0, 0};
  if (has_bg && square && p.combinedTransform().type() <= QTransform::TxScale &&
      on_whole_pixels(p.combinedTransform().mapRect(r))) {
    Unfiltered plain(p);
    fill_in_bands(p, r, background_brush(bg, r));
    if (border.width <= 0 || border.color.a <= 0) return;
    has_bg = false;
  }
  QPainterPath path;
  if (has_bg) path = rounded_path(r, border.radius);
  // A tall box: its rows clear of the corners are all alike, so one of them is drawn (the same
  // antialiased fill or stroke) into a picture one row high that is then drawn over all of them,
  // and only the two bands of rows holding the corners go through the whole outline, clipped to
  // them. Every pixel is the one the whole outline gives. Qt hands an antialiased fill of more
  // than about 96 spans to its thread pool in pieces; for a tall box those thread wake-ups cost
  // more than its pixels.
  const QTransform t = p.combinedTransform();
  QRectF top_band, bottom_band;
  int x0 = 0, width_px = 0, rows_from = 0, rows_to = 0;
  double cut_length = 0;
  bool split = false;
  if (t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 && p.opacity() >= 1.0 &&
      p.compositionMode() == QPainter::CompositionMode_SourceOver) {
    const QRectF dev = t.mapRect(r);
    const float limit = float(std::min(r.width(), r.height())) / 2;
    float k = 0;
    for (float v : border.radius) k = std::max(k, std::clamp(v, 0.f, limit));
    const int band = int(std::ceil(double(k) * t.m22())) + 2;
    const int y_top = int(std::floor(dev.top())), y_bottom = int(std::ceil(dev.bottom()));
    if (y_bottom - y_top > 2 * band + 32) {
      x0 = int(std::floor(dev.left())) - 1;
      width_px = int(std::ceil(dev.right())) + 1 - x0;
      rows_from = y_top + band;
      rows_to = y_bottom - band;
      const QTransform back = t.inverted();
      top_band = back.mapRect(QRectF(x0, y_top, width_px, band));
      bottom_band = back.mapRect(QRectF(x0, rows_to, width_px, band));
      split = true;
      // Past its band and the row drawn below it, by a corner, the border and a margin for
      // antialiasing.
      cut_length = (band + 4) / t.m22() + k + std::max(border.width, 0.f) + 4;
    }
  }
  // The outline for each corner band (and the row below the top one): the box's own edges on
  // that side, the far side brought in to `cut_length` from it. The edges crossing the band are
  // the same, so are its pixels; a tall box's whole outline costs the rasterizer its whole length
  // even where the clip leaves nothing of it. An outline of straight corners stays a rectangle.
  struct Cut {
    QPainterPath top, bottom;
  };
  auto cut = [&](const QRectF& box, std::array<float, 4> radius) {
    radius = clamped_radius(box, radius);
    if (radius == std::array<float, 4>{0, 0, 0, 0} || 2 * cut_length >= box.height()) {
      QPainterPath whole = rounded_path(box, radius);
      return Cut{whole, whole};
    }
    return Cut{rounded_outline(box.left(), box.top(), box.right(), box.top() + cut_length, radius),
               rounded_outline(box.left(), box.bottom() - cut_length, box.right(), box.bottom(), radius)};
  };
  auto in_corner_bands = [&](auto draw, const Cut& outline) {
    for (const bool top : {true, false}) {
      p.save();
      p.setClipRect(top ? top_band : bottom_band, Qt::IntersectClip);
      draw(p, top ? outline.top : outline.bottom);
      p.restore();
    }
  };
  // The row is drawn into the picture with one pixel more at its end, where `full` (the fill's
  // brush) paints a fully covered pixel; the run of middle pixels alike is then painted as a
  // rectangle (of that brush when the run is fully covered, not at all when it is clear) and only
  // the few pixels at the sides are drawn from the picture, a stretched picture being slow.
  auto over_rows_between = [&](auto draw, const QPainterPath& outline, const QBrush* full) {
    // The rows alike are painted only as far as the surface goes: a long box's rows beyond it
    // change nothing there but cost a stretched picture's every row.
    int first = rows_from, last = rows_to;
    if (const QPaintDevice* device = p.device(); device && p.deviceTransform().isInvertible()) {
      const QRectF shown =
          t.mapRect(p.deviceTransform().inverted().mapRect(QRectF(0, 0, device->width(), device->height())));
      first = std::max(first, int(std::floor(shown.top())) - 1);
      last = std::min(last, int(std::ceil(shown.bottom())) + 1);
    }
    if (last <= first) return;
    QImage& row = row_picture(width_px + 1);
    row.fill(Qt::transparent);
    {
      QPainter rp(&row);
      rp.setRenderHints(p.renderHints());
      if (full) rp.fillRect(QRect(width_px, 0, 1, 1), *full);
      rp.setClipRect(QRect(0, 0, width_px, 1));
      rp.setWorldTransform(t * QTransform::fromTranslate(-x0, -rows_from));
      draw(rp, outline);
    }
    const QRgb* px = reinterpret_cast<const QRgb*>(row.constScanLine(0));
    const int mid = width_px / 2;
    int a = mid, b = mid + 1;
    while (a > 0 && px[a - 1] == px[mid]) --a;
    while (b < width_px && px[b] == px[mid]) ++b;
    const bool clear = px[mid] == 0, covered = full && px[mid] == px[width_px];
    const QTransform back = t.inverted();
    const int rows = last - first;
    Unfiltered plain(p);
    auto picture = [&](int from, int to) {
      if (to > from)
        p.drawImage(back.mapRect(QRectF(x0 + from, first, to - from, rows)), row, QRectF(from, 0, to - from, 1));
    };
    if (!clear && !covered) {
      picture(0, width_px);
      return;
    }
    if (covered) p.fillRect(back.mapRect(QRectF(x0 + a, first, b - a, rows)), *full);
    picture(0, a);
    picture(b, width_px);
  };
  if (has_bg && split && std::holds_alternative<Color>(bg)) {
    const QBrush brush = background_brush(bg, r);
    auto fill = [&](QPainter& q, const QPainterPath& outline) { q.fillPath(outline, brush); };
    const Cut outline = cut(r, border.radius);
    over_rows_between(fill, outline.top, &brush);
    in_corner_bands(fill, outline);
    has_bg = false;
  }
  if (has_bg) {
    // A big box: its middle, clear of the corners and edge pixels and on whole device pixels, is
    // a plain rectangle fill (every pixel there is fully covered, so the same colour results);
    // only the ring around it goes through the antialiased path.
    QRectF middle;
    if (!square && r.width() * r.height() > 40000 && t.type() <= QTransform::TxScale) {
      float scale = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
      QRectF m = t.mapRect(solid_middle(r, border.radius, scale));
      m = QRectF(QPointF(std::ceil(m.left()), std::ceil(m.top())),
                 QPointF(std::floor(m.right()), std::floor(m.bottom())));
      if (m.width() > 0 && m.height() > 0) middle = t.inverted().mapRect(m);
    }
    const QBrush brush = background_brush(bg, r);
    if (middle.isEmpty()) {
      p.fillPath(path, brush);
    } else {
      QPainterPath ring = path;
      QPainterPath hole;
      hole.moveTo(middle.topLeft());
      hole.lineTo(middle.bottomLeft());
      hole.lineTo(middle.bottomRight());
      hole.lineTo(middle.topRight());
      hole.closeSubpath();
      ring.addPath(hole);
      p.fillPath(ring, brush);
      Unfiltered plain(p);
      p.fillRect(middle, brush);
    }
  }
  if (border.width > 0 && border.color.a > 0) {
    float w = std::min(border.width, float(std::min(r.width(), r.height())) / 2);
    QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    std::array<float, 4> radius = border.radius;
    for (float& v : radius) v = std::max(0.f, v - w / 2);
    QPen pen(to_qcolor(border.color), w);
    pen.setJoinStyle(Qt::MiterJoin);
    if (split) {
      auto stroke = [&](QPainter& q, const QPainterPath& outline) { q.strokePath(outline, pen); };
      const Cut outline = cut(inner, radius);
      over_rows_between(stroke, outline.top, nullptr);
      in_corner_bands(stroke, outline);
    } else {
      p.strokePath(rounded_path(inner, radius), pen);
    }
  }
}

// ---- renderer ----

Renderer::Renderer(QPainter& painter, float scale) : painter_(painter), scale_(scale) {
  clips_.push_back({-1e9f, -1e9f, 2e9f, 2e9f});
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::TextAntialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
  const QTransform world = painter_.worldTransform();
  const double m[6] = {world.m11(), world.m12(), world.m21(), world.m22(), world.dx(), world.dy()};
  std::copy(std::begin(m), std::end(m), std::begin(world_));
  if (QPaintEngine* engine = painter_.paintEngine()) {
    const QRegion system = engine->systemClip();
    const QRect d = system.boundingRect();
    const QTransform device = painter_.deviceTransform();
    if (!d.isEmpty() && device.isInvertible()) {
      damage_x0_ = d.left();
      damage_y0_ = d.top();
      damage_x1_ = d.right() + 1;
      damage_y1_ = d.bottom() + 1;
      constexpr int kMostRects = 48;
      if (system.rectCount() > 1 && system.rectCount() <= kMostRects) {
        for (const QRect& r : system)
          damage_rects_.insert(damage_rects_.end(), {r.left(), r.top(), r.right() + 1, r.bottom() + 1});
      }
      const QRectF l = device.inverted().mapRect(QRectF(d));
      damage_ = {float(l.x()), float(l.y()), float(l.width()), float(l.height())};
    }
  }
}

bool Renderer::may_change(const Rect& r, float reach) const {
  if (damage_x1_ <= damage_x0_) return true;
  const QRectF dev =
      painter_.deviceTransform().mapRect(QRectF(r.x - reach, r.y - reach, r.width + 2 * reach, r.height + 2 * reach));
  // A pixel of margin for antialiased edges.
  const auto meets = [&dev](int x0, int y0, int x1, int y1) {
    return dev.right() + 1 > x0 && dev.left() - 1 < x1 && dev.bottom() + 1 > y0 && dev.top() - 1 < y1;
  };
  if (!meets(damage_x0_, damage_y0_, damage_x1_, damage_y1_)) return false;
  if (damage_rects_.empty()) return true;
  for (std::size_t i = 0; i + 3 < damage_rects_.size(); i += 4)
    if (meets(damage_rects_[i], damage_rects_[i + 1], damage_rects_[i + 2], damage_rects_[i + 3])) return true;
  return false;
}

bool Renderer::plain() const {
  const QTransform w = painter_.worldTransform();
  const double m[6] = {w.m11(), w.m12(), w.m21(), w.m22(), w.dx(), w.dy()};
  return painter_.opacity() >= 1.0 && painter_.compositionMode() == QPainter::CompositionMode_SourceOver &&
         std::equal(std::begin(m), std::end(m), std::begin(world_));
}

void Renderer::push_clip(const Rect& r) {
  Rect c = clips_.back().intersection(r);
  clips_.push_back(c);
  painter_.save();
  painter_.setClipRect(QRectF(c.x, c.y, c.width, c.height), Qt::ReplaceClip);
}

void Renderer::begin_layer(Point shift) {
  const Rect& c = clips_.back();
  begin_scrolled_layer(painter_, QRectF(c.x, c.y, c.width, c.height), QPointF(shift.x, shift.y));
}

void Renderer::end_layer() { end_scrolled_layer(painter_); }

void Renderer::pop_clip() {
  if (clips_.size() <= 1) return;
  clips_.pop_back();
  painter_.restore();
}

FillCover Renderer::take_fill(std::uint64_t key, const Rect& r, const Rect& reach, const Background& bg,
                              const Border& border, bool snap) const {
  FillCover f;
  f.key = key;
  const QTransform device = painter_.deviceTransform();
  // Where it can change pixels: its reach, a pixel more for antialiased edges, within its clip.
  const Rect& c = clips_.back();
  const Rect within = reach.intersection(c);
  const QRectF dev = device.mapRect(QRectF(within.x, within.y, within.width, within.height));
  f.x0 = int(std::floor(dev.left())) - 1;
  f.y0 = int(std::floor(dev.top())) - 1;
  f.x1 = int(std::ceil(dev.right())) + 1;
  f.y1 = int(std::ceil(dev.bottom())) + 1;
  // What it paints over: the opaque middle of a box of one colour, clear of its corners, border
  // and antialiased edge (as fill_quad's own plain fill), inside its clip by a pixel more where
  // the clip's edges fall between pixels.
  const Color* colour = std::get_if<Color>(&bg);
  if (!colour || colour->a < 1.f || painter_.opacity() < 1.0 ||
      painter_.compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter_.worldTransform().type() != QTransform::TxNone || device.type() > QTransform::TxScale)
    return f;
  QRectF box(r.x, r.y, r.width, r.height);
  if (snap)
    box = QRectF(std::round(box.x() * scale_) / scale_, std::round(box.y() * scale_) / scale_,
                 std::round(box.width() * scale_) / scale_, std::round(box.height() * scale_) / scale_);
  QRectF middle = solid_middle(box, border.radius, scale_);
  const float inset = border.width > 0 && border.color.a > 0 ? border.width + 1.f / scale_ : 0.f;
  middle.adjust(inset, inset, -inset, -inset);
  if (middle.width() <= 0 || middle.height() <= 0) return f;
  const QRectF m = device.mapRect(middle);
  const QRectF clip = device.mapRect(QRectF(c.x, c.y, c.width, c.height));
  const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
  const auto in_from = [&whole](double v) { return whole(v) ? int(std::round(v)) : int(std::ceil(v)) + 1; };
  const auto in_to = [&whole](double v) { return whole(v) ? int(std::round(v)) : int(std::floor(v)) - 1; };
  const double big = 1e8;
  f.cover_x0 = std::max(int(std::ceil(m.left() - 1e-3)), clip.left() < -big ? -(1 << 28) : in_from(clip.left()));
  f.cover_y0 = std::max(int(std::ceil(m.top() - 1e-3)), clip.top() < -big ? -(1 << 28) : in_from(clip.top()));
  f.cover_x1 = std::min(int(std::floor(m.right() + 1e-3)), clip.right() > big ? (1 << 28) : in_to(clip.right()));
  f.cover_y1 = std::min(int(std::floor(m.bottom() + 1e-3)), clip.bottom() > big ? (1 << 28) : in_to(clip.bottom()));
  if (f.cover_x1 <= f.cover_x0 || f.cover_y1 <= f.cover_y0) f.cover_x0 = f.cover_y0 = f.cover_x1 = f.cover_y1 = 0;
  return f;
}

void Renderer::fill_quad(const Rect& r, const Background& bg, const Border& border, const Shadow& shadow, bool snap) {
  const std::size_t index = fills_seen_++;
  std::optional<ClipToPixels> within;
  std::uint64_t key = 0;
  if (fills_out_ || (fill_skips_ && !fills_differ_)) key = fill_key(r, bg, border, shadow, snap);
  if (fill_skips_ && !fills_differ_) {
    if (index < fills_in_->size() && (*fills_in_)[index].key == key) {
      const FillPass& pass = (*fill_skips_)[index];
      if (pass.kind == FillPass::kSkip) return;
      // Only within what later fills leave of it: the same pixels there.
      if (pass.kind == FillPass::kClip) within.emplace(painter_, pass.within);
    } else {
      fills_differ_ = true;
    }
  }
  // Drawn within a clip that lies inside the opaque middle of the box (clear of its corners, its
  // border and its antialiased edge), the box shows only its fill there, and its shadow is under
  // it: that part is one plain rectangle. An animation's step, drawn within its own small
  // rectangle, passes over the big boxes behind it (panels, rows, cards) at the cost of its pixels.
  // Nothing of it (its shadow included) within the damage: nothing to draw.
  Rect reach = r;
  if (shadow.color.a > 0) {
    const float spread = 2 * std::ceil(shadow.blur * scale_) / scale_ + 1;
    const Rect cast{r.x + shadow.offset.x - spread, r.y + shadow.offset.y - spread, r.width + 2 * spread,
                    r.height + 2 * spread};
    const float x0 = std::min(reach.x, cast.x), y0 = std::min(reach.y, cast.y);
    reach = {x0, y0, std::max(reach.right(), cast.right()) - x0, std::max(reach.bottom(), cast.bottom()) - y0};
  }
  if (fills_out_) fills_out_->push_back(take_fill(key, r, reach, bg, border, snap));
  if (!may_change(reach, 1.f / scale_)) return;
  ++drawn_;
  const Color* colour = std::get_if<Color>(&bg);
  Rect clip = clips_.back();
  if (damage_.width > 0) clip = clip.intersection(damage_);
  if (colour && colour->a >= 1.f && !snap && clip.width < r.width && clip.height < r.height &&
      painter_.opacity() >= 1.0 && painter_.compositionMode() == QPainter::CompositionMode_SourceOver &&
      painter_.worldTransform().type() == QTransform::TxNone) {
    QRectF middle = solid_middle(QRectF(r.x, r.y, r.width, r.height), border.radius, scale_);
    const float inset = border.width > 0 && border.color.a > 0 ? border.width + 1.f / scale_ : 0.f;
    middle.adjust(inset, inset, -inset, -inset);
    // The clip out to whole device pixels.
    const QRectF fill(QPointF(std::floor(clip.x * scale_) / scale_, std::floor(clip.y * scale_) / scale_),
                      QPointF(std::ceil(clip.right() * scale_) / scale_, std::ceil(clip.bottom() * scale_) / scale_));
    if (middle.contains(fill)) {
      Unfiltered plain(painter_);
      painter_.fillRect(fill, to_qcolor(*colour));
      return;
    }
  }
  paint_quad(painter_, r, bg, border, shadow, snap);
}

void Renderer::fill_rect(const Rect& r, const Color& c) {
  if (r.width <= 0 || r.height <= 0 || c.a <= 0) return;
  if (may_change(r, 1.f / scale_)) ++drawn_;
  painter_.fillRect(QRectF(r.x, r.y, r.width, r.height), to_qcolor(c));
}

void Renderer::draw_paragraph(const Paragraph& p, Point origin, Color color, float box_width, Align align) {
  if (!count_text_) {
    p.draw(painter_, origin, color, clip(), box_width, align);
    return;
  }
  // The lines drawn are those the paragraph records; they go on to whoever collects them.
  std::vector<DrawnLine> lines;
  {
    DrawnTextCollector mine;
    p.draw(painter_, origin, color, clip(), box_width, align);
    lines = mine.lines();
  }
  const auto& spans = p.spec().spans;
  if (!lines.empty() || std::any_of(spans.begin(), spans.end(), [](const Span& s) { return s.highlight.has_value(); }))
    ++drawn_;
  for (DrawnLine& l : lines) DrawnTextCollector::record(std::move(l));
}

}  // namespace veknative::toolkit
