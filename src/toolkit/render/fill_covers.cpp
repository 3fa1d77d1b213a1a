#include "toolkit/render/fill_covers.hpp"

#include <QPainter>
#include <QRegion>

#include <optional>

#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

// Everything of a fill_quad() call that decides its pixels, painter state aside.
std::uint64_t fill_key(const Rect& r, const Background& bg, const Border& border, const Shadow& shadow, bool snap) {
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&h](const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const auto num = [&add](float v) { add(&v, sizeof v); };
  for (float v : {r.x, r.y, r.width, r.height, border.width, border.color.r, border.color.g, border.color.b,
                  border.color.a, shadow.color.a, shadow.blur, shadow.offset.x, shadow.offset.y})
    num(v);
  for (float v : border.radius) num(v);
  const std::size_t kind = bg.index();
  add(&kind, sizeof kind);
  if (const Color* c = std::get_if<Color>(&bg)) {
    for (float v : {c->r, c->g, c->b, c->a}) num(v);
  } else if (const Gradient* g = std::get_if<Gradient>(&bg)) {
    num(g->angle);
    for (const ColorStop& stop : g->stops)
      for (float v : {stop.offset, stop.color.r, stop.color.g, stop.color.b, stop.color.a}) num(v);
  }
  add(&snap, sizeof snap);
  return h;
}

namespace {

// How a fill that can change `needs` is drawn where `over` is painted over after it. Clipped, it
// is clipped to one rectangle, the bounding one of what is left of it: the pixels that rectangle
// takes in beyond are painted over wholly after it or lie outside the fill (Qt draws a thin
// antialiased line a step of colour apart under a clip of several rectangles than under one).
FillPass pass_for(const QRegion& needs, const QRegion& over) {
  const QRegion rest = needs - over;
  if (rest.isEmpty()) return {FillPass::kSkip, {}};
  const auto area = [](const QRegion& r) {
    qint64 n = 0;
    for (const QRect& b : r) n += qint64(b.width()) * b.height();
    return n;
  };
  const QRect left = rest.boundingRect();
  // Clipping costs a little: worth it where most of the fill is painted over.
  if (qint64(left.width()) * left.height() * 4 > area(needs) * 3) return {};
  return {FillPass::kClip, {left.left(), left.top(), left.right() + 1, left.bottom() + 1}};
}

}  // namespace

// The painter clipped, for a scope, to rectangles of device pixels (as FillPass holds them).
ClipToPixels::ClipToPixels(QPainter& p, const std::vector<int>& within) : p_(p) {
  p_.save();
  const QTransform device = p_.deviceTransform();
  if (device.type() == QTransform::TxNone && within.size() == 4) {
    p_.setClipRect(QRect(within[0], within[1], within[2] - within[0], within[3] - within[1]), Qt::IntersectClip);
    return;
  }
  // The rectangles as a region of device pixels, given with the painter's transform undone for
  // the call: a region clips along whole pixels at once, where a path of them would go through
  // the antialiased rasteriser (and again each time the painter's hints change under it).
  QRegion region;
  for (std::size_t i = 0; i + 3 < within.size(); i += 4)
    region += QRect(within[i], within[i + 1], within[i + 2] - within[i], within[i + 3] - within[i + 1]);
  const QTransform world = p_.worldTransform();
  if (device.type() != QTransform::TxNone) p_.setWorldTransform(device.inverted() * world);
  p_.setClipRegion(region, Qt::IntersectClip);
  if (device.type() != QTransform::TxNone) p_.setWorldTransform(world);
}

ClipToPixels::~ClipToPixels() { p_.restore(); }

void fill_background(QPainter& p, Size logical, const Color& colour, const FillPass* under) {
  if (under && under->kind == FillPass::kSkip) return;
  std::optional<ClipToPixels> within_rest;
  if (under && under->kind == FillPass::kClip) within_rest.emplace(p, under->within);
  // Not antialiased: an antialiased rectangle whose edge lies past the surface leaves the last
  // column of some widths at 254/255 of the colour at scale 1, blended with what the surface held.
  // Every pixel it reaches is wholly inside it.
  const bool smooth = p.testRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(0, 0, logical.width + 1, logical.height + 1), to_qcolor(colour));
  p.setRenderHint(QPainter::Antialiasing, smooth);
}

std::vector<FillPass> covered_fills(const std::vector<FillCover>& fills, const QRegion& damage) {
  std::vector<FillPass> passes(fills.size() + 1);
  QRegion over;  // what the later fills paint over within the damage
  for (std::size_t i = fills.size(); i-- > 0;) {
    const FillCover& f = fills[i];
    const QRegion needs = damage & QRect(f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
    if (needs.isEmpty()) continue;
    if (!over.isEmpty()) passes[i] = pass_for(needs, over);
    if (f.cover_x1 > f.cover_x0)
      over += damage & QRect(f.cover_x0, f.cover_y0, f.cover_x1 - f.cover_x0, f.cover_y1 - f.cover_y0);
  }
  if (!over.isEmpty()) passes.back() = pass_for(damage, over);
  return passes;
}

}  // namespace veknative::toolkit
