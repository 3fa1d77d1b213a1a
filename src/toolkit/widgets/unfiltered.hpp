// Drawing that lands on whole device pixels, shared by the box and shadow painters.
#pragma once

#include <QPainter>
#include <QRectF>

#include <cmath>

namespace veknative::toolkit::detail {

// Antialiasing and smooth scaling off for a scope: for pictures and rectangles that sit on whole
// device pixels they change no pixel but cost several times more.
class Unfiltered {
 public:
  explicit Unfiltered(QPainter& p) : p_(p), hints_(p.renderHints()) {
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  ~Unfiltered() {
    p_.setRenderHint(QPainter::Antialiasing, hints_.testFlag(QPainter::Antialiasing));
    p_.setRenderHint(QPainter::SmoothPixmapTransform, hints_.testFlag(QPainter::SmoothPixmapTransform));
  }
  Unfiltered(const Unfiltered&) = delete;
  Unfiltered& operator=(const Unfiltered&) = delete;

 private:
  QPainter& p_;
  QPainter::RenderHints hints_;
};

inline bool on_whole_pixels(const QRectF& dev) {
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
  return whole(dev.left()) && whole(dev.top()) && whole(dev.right()) && whole(dev.bottom());
}

}  // namespace veknative::toolkit::detail
