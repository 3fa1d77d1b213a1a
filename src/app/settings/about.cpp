// The About dialog's logo mark.
#include "app/settings/about.hpp"
#include "ui/palette.hpp"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

namespace veknative::app::about {

namespace {
QColor qcolor(toolkit::Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }
}  // namespace

void paint_logo(QPainter& painter, const toolkit::Rect& r, const ui::Palette& p, float phase) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(r.x, r.y, r.width, r.height);
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, qcolor(p.accent));
  fill.setColorAt(1, qcolor(p.teal));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, r.width * 0.28, r.height * 0.28);
  // The inner mark on the raised surface, turning slowly with the phase.
  painter.translate(box.center());
  painter.rotate(std::sin(phase * 2.0 * std::numbers::pi) * 8.0);
  const double s = r.width * 0.42;
  painter.setBrush(qcolor(p.surface));
  painter.drawRoundedRect(QRectF(-s / 2, -s / 2, s, s), s * 0.25, s * 0.25);
  painter.setBrush(qcolor(p.accent_light));
  const double d = s * 0.42;
  painter.drawEllipse(QRectF(-d / 2, -d / 2, d, d));
  painter.restore();
}

}  // namespace veknative::app::about
