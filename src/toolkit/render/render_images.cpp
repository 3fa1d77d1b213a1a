// The renderer's pictures: images (large ones scaled once for the size they are drawn at) and
// SVG icons, tinted when asked.
#include <QImage>
#include <QPainter>

#include <list>
#include <optional>

#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

namespace {

// Large pictures drawn at another size than their own, scaled once for the device size they are
// drawn at, so that later frames copy them instead of scaling them again. Drawing happens on the
// window's thread only. Bounded: the most recently drawn first, at most 64 MiB (and always the
// last one drawn).
class ScaledImages {
 public:
  const QImage& get(const QImage& source, QSize size) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->source == source.cacheKey() && it->image.size() == size) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().image;
      }
    }
    entries_.push_front({source.cacheKey(), source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
    bytes_ += entries_.front().image.sizeInBytes();
    while (bytes_ > kBudget && entries_.size() > 1) {
      bytes_ -= entries_.back().image.sizeInBytes();
      entries_.pop_back();
    }
    return entries_.front().image;
  }

 private:
  static constexpr qsizetype kBudget = qsizetype{64} << 20;
  struct Entry {
    qint64 source;  // the picture's cache key
    QImage image;
  };
  std::list<Entry> entries_;
  qsizetype bytes_ = 0;
};

ScaledImages& scaled_images() {
  static ScaledImages cache;
  return cache;
}

// Pictures this large are scaled once for their size; smaller ones are cheap to scale each frame.
constexpr qint64 kScaleOncePixels = 512 * 512;

}  // namespace

void Renderer::draw_image(const ImageHandle& handle, const Rect& r, ContentFit fit, float opacity) {
  const QImage* img = handle.image();
  if (!img || r.width < 1 || r.height < 1) return;
  Rect target = fit_rect({float(img->width()), float(img->height())}, r, fit);
  if (may_change(target, 1.f / scale_)) ++drawn_;
  float old = float(painter_.opacity());
  painter_.setOpacity(old * opacity);
  const QRectF logical(target.x, target.y, target.width, target.height);
  const QTransform& to_device = painter_.combinedTransform();
  const QRectF device = to_device.mapRect(logical);
  const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
  if (to_device.type() <= QTransform::TxScale && qint64(img->width()) * img->height() >= kScaleOncePixels &&
      size != img->size() && size.width() > 0 && size.height() > 0) {
    // Scaled once; drawn pixel for pixel at the device position (the clip stays where it was set).
    const QImage& scaled = scaled_images().get(*img, size);
    painter_.save();
    painter_.setWorldTransform(QTransform());
    painter_.setViewTransformEnabled(false);
    painter_.drawImage(QPointF(std::round(device.x()), std::round(device.y())), scaled);
    painter_.restore();
  } else {
    painter_.drawImage(logical, *img);
  }
  painter_.setOpacity(old);
}

void Renderer::draw_svg(const SvgHandle& svg, const Rect& r, ContentFit fit, std::optional<Color> tint) {
  auto natural = svg.natural_size();
  if (!natural || r.width < 1 || r.height < 1) return;
  Rect target = fit_rect(*natural, r, fit);
  if (may_change(target, 1.f / scale_)) ++drawn_;
  const QImage* img = svg.raster(int(std::ceil(target.width * scale_)), int(std::ceil(target.height * scale_)));
  if (!img) return;
  if (tint) {
    QImage t(img->size(), QImage::Format_ARGB32_Premultiplied);
    t.fill(to_qcolor(*tint));
    QPainter tp(&t);
    tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tp.drawImage(0, 0, *img);
    tp.end();
    painter_.drawImage(QRectF(target.x, target.y, target.width, target.height), t);
  } else {
    painter_.drawImage(QRectF(target.x, target.y, target.width, target.height), *img);
  }
}

}  // namespace veknative::toolkit
