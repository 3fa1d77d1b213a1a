// Box shadows: blurred masks of rounded boxes, tinted, kept while frames use them, and drawn in
// pieces where they land on whole device pixels.
#include "toolkit/render/shadow.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/render/render.hpp"
#include "toolkit/widgets/unfiltered.hpp"

namespace veknative::toolkit {

using detail::on_whole_pixels;
using detail::Unfiltered;

namespace {

// Three box blurs of the alpha channel approximate a gaussian. Each pass runs along the rows,
// then down the columns (all columns at once, row by row, so memory is read in order); the edge
// pixels repeat beyond the border. `average` divides a sum of 2 * radius + 1 values by their count.
template <class Average>
void blur_alpha_with(QImage& img, int radius, Average average) {
  const int w = img.width(), h = img.height();
  // A row with its edge pixels repeated radius + 1 times before it and after it: padded[k] is
  // the row's pixel k - radius - 1, clamped to the row.
  const std::size_t lead = std::size_t(radius) + 1;
  std::vector<uchar> padded(std::size_t(w) + 2 * lead);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w));
  QImage out(w, h, QImage::Format_Alpha8);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      uchar* row = img.scanLine(y);
      std::fill(padded.begin(), padded.begin() + std::ptrdiff_t(lead), row[0]);
      std::copy(row, row + w, padded.begin() + std::ptrdiff_t(lead));
      std::fill(padded.end() - std::ptrdiff_t(lead), padded.end(), row[w - 1]);
      const uchar* p = padded.data();
      std::uint32_t sum = 0;
      for (std::size_t k = 1; k <= 2 * std::size_t(radius) + 1; ++k) sum += p[k];
      for (int i = 0; i < w; ++i) {
        row[i] = uchar(average(sum));
        sum += std::uint32_t(p[std::size_t(i) + 2 * lead]) - p[std::size_t(i) + 1];
      }
    }
    std::fill(sums.begin(), sums.end(), 0u);
    for (int i = -radius; i <= radius; ++i) {
      const uchar* row = img.constScanLine(std::clamp(i, 0, h - 1));
      for (int x = 0; x < w; ++x) sums[std::size_t(x)] += row[x];
    }
    for (int i = 0; i < h; ++i) {
      uchar* dst = out.scanLine(i);
      const uchar* add = img.constScanLine(std::min(i + radius + 1, h - 1));
      const uchar* sub = img.constScanLine(std::max(i - radius, 0));
      std::uint32_t* v = sums.data();
      for (int x = 0; x < w; ++x) {
        dst[x] = uchar(average(v[x]));
        v[x] += std::uint32_t(add[x]) - sub[x];
      }
    }
    std::swap(img, out);
  }
}

void blur_alpha(QImage& img, int radius) {
  if (radius < 1 || img.width() <= 0 || img.height() <= 0) return;
  const std::uint32_t n = 2 * std::uint32_t(radius) + 1;
  // A sum of n alpha values over n is (sum * m) >> 24 with m = 2^24 / n + 1, exactly as integer
  // division gives it, while 255 * n * n < 2^24 (below 256 values; the product fits 32 bits): a
  // division per pixel and pass was most of a shadow's cost.
  if (n < 256) {
    const std::uint32_t m = (1u << 24) / n + 1;
    blur_alpha_with(img, radius, [m](std::uint32_t sum) { return (sum * m) >> 24; });
  } else {
    blur_alpha_with(img, radius, [n](std::uint32_t sum) { return sum / n; });
  }
}

struct ShadowKey {
  int w, h, blur;
  std::array<float, 4> radius;
  float scale;
  auto operator<=>(const ShadowKey&) const = default;
};

// Alpha masks of blurred rounded rectangles, kept while frames tint them (a shadow whose colour
// changes from frame to frame blurs once): after each whole frame those it did not use go (the
// tinted pictures stay, so a window at rest keeps none). Returned by value (the pixels are
// shared) so another thread's letting go cannot pull them away.
struct ShadowMasks {
  struct Mask {
    QImage image;
    bool used = true;
  };
  std::mutex mutex;
  std::map<ShadowKey, Mask> masks;
};
ShadowMasks& shadow_masks() {
  static ShadowMasks m;
  return m;
}

// The box's outline, antialiased, at (margin, margin) on a cleared picture. Qt's raster engine
// hands a fill of many spans to a pool of threads it starts on first use, so painting a big box
// whole would start them inside the first frame. The box's straight edges lie on whole pixels,
// so only its corners hold partial coverage: the rest is set here row by row, and the corners are
// painted in tiles whose few spans stay on this thread (each pixel as the whole outline covers it).
void fill_rounded_box(QImage& img, int margin, const ShadowKey& key) {
  const std::array<float, 4> radius = {key.radius[0] * key.scale, key.radius[1] * key.scale, key.radius[2] * key.scale,
                                       key.radius[3] * key.scale};
  for (int y = margin; y < margin + key.h; ++y) std::fill_n(img.scanLine(y) + margin, key.w, uchar(255));
  const float largest = std::min(*std::max_element(radius.begin(), radius.end()), float(std::min(key.w, key.h)) / 2);
  const int corner = int(std::ceil(std::max(largest, 0.f)));
  if (corner == 0) return;
  // The corner squares' columns and rows, one span where the two corners of a side meet.
  const auto sides = [margin, corner](int length) {
    std::vector<std::pair<int, int>> v;
    if (2 * corner >= length) {
      v.emplace_back(margin, margin + length);
    } else {
      v.emplace_back(margin, margin + corner);
      v.emplace_back(margin + length - corner, margin + length);
    }
    return v;
  };
  const auto columns = sides(key.w), rows = sides(key.h);
  for (const auto& [top, bottom] : rows)
    for (int y = top; y < bottom; ++y)
      for (const auto& [left, right] : columns) std::fill(img.scanLine(y) + left, img.scanLine(y) + right, uchar(0));
  const QPainterPath path = rounded_path(QRectF(margin, margin, key.w, key.h), radius);
  constexpr int kTile = 16;
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& [top, bottom] : rows)
    for (const auto& [left, right] : columns)
      for (int y = top; y < bottom; y += kTile)
        for (int x = left; x < right; x += kTile) {
          p.setClipRect(QRect(x, y, std::min(kTile, right - x), std::min(kTile, bottom - y)));
          p.fillPath(path, Qt::black);
        }
}

QImage shadow_mask(const ShadowKey& key) {
  ShadowMasks& m = shadow_masks();
  {
    std::lock_guard lock(m.mutex);
    auto it = m.masks.find(key);
    if (it != m.masks.end()) {
      it->second.used = true;
      return it->second.image;
    }
  }
  const int margin = shadow_margin(key.blur);
  QImage img(key.w + 2 * margin, key.h + 2 * margin, QImage::Format_Alpha8);
  img.fill(0);
  fill_rounded_box(img, margin, key);
  blur_alpha(img, shadow_blur_radius(key.blur));
  std::lock_guard lock(m.mutex);
  if (m.masks.size() < 256) m.masks.emplace(key, ShadowMasks::Mask{img});
  return img;
}

// Shadows in their colour, ready to draw: tinting a window-sized mask costs more than drawing it,
// so the tinted pictures are kept too (most recently used first, within a byte budget).
struct TintedShadows {
  struct Entry {
    ShadowKey key;
    QRgba64 color;
    QImage image;
  };
  std::mutex mutex;
  std::list<Entry> entries;
  std::size_t bytes = 0;
};
TintedShadows& tinted_shadows() {
  static TintedShadows t;
  return t;
}

// The colour, premultiplied as the picture holds it, scaled by the mask's alpha as the raster
// engine's destination-in scales it (each channel times alpha over 255, rounded the same way).
// Done here: the engine would hand a big picture's rows to its threads.
void tint_mask(const QImage& mask, const QColor& color, QImage& tinted) {
  QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
  one.fill(color);
  const QRgb pixel = one.pixel(0, 0);
  std::array<QRgb, 256> by_alpha{};
  for (std::uint32_t a = 0; a < 256; ++a) {
    QRgb scaled = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t t = ((pixel >> shift) & 0xffu) * a;
      scaled |= (((t + (t >> 8) + 0x80u) >> 8) & 0xffu) << shift;
    }
    by_alpha[a] = scaled;
  }
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* from = mask.constScanLine(y);
    auto* to = reinterpret_cast<QRgb*>(tinted.scanLine(y));
    for (int x = 0; x < mask.width(); ++x) to[x] = by_alpha[from[x]];
  }
}

QImage tinted_shadow(const ShadowKey& key, const QColor& color) {
  TintedShadows& t = tinted_shadows();
  auto& entries = t.entries;
  constexpr std::size_t kBudget = 96u << 20;
  const QRgba64 c = color.rgba64();
  {
    std::lock_guard lock(t.mutex);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->key == key && it->color == c) {
        if (it != entries.begin()) entries.splice(entries.begin(), entries, it);
        return entries.front().image;
      }
    }
  }
  QImage mask = shadow_mask(key);
  QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
  tint_mask(mask, color, tinted);
  std::size_t size = std::size_t(tinted.sizeInBytes());
  if (size > kBudget / 4) return tinted;
  std::lock_guard lock(t.mutex);
  entries.push_front({key, c, tinted});
  t.bytes += size;
  while (t.bytes > kBudget || entries.size() > 128) {
    t.bytes -= std::size_t(entries.back().image.sizeInBytes());
    entries.pop_back();
  }
  return tinted;
}

void draw_shadow_pieces(QPainter& p, const QTransform& t, const QRectF& dev, const ShadowKey& key, const QColor& color,
                        const std::optional<QRectF>& covered);

// Draws a box's shadow picture that maps 1:1 onto device pixels at `dev`, leaving out `covered`
// (logical coordinates). Beyond the corners and the blur, a big box's picture repeats its rows and
// columns: the picture of a box just big enough for both corners and their blur is drawn in
// pieces, its middle row and column stretched over the length between them (unfiltered, so every
// pixel is the one the whole picture has). That keeps a window-sized shadow from blurring and
// keeping millions of pixels.
void draw_shadow_pieces(QPainter& p, const QTransform& t, const QRectF& dev, const ShadowKey& key, const QColor& color,
                        const std::optional<QRectF>& covered) {
  const float limit = float(std::min(key.w, key.h)) / 2;
  float corner = 0;
  for (float v : key.radius) corner = std::max(corner, std::clamp(v * key.scale, 0.f, limit));
  const int margin = shadow_margin(key.blur);
  const int edge = int(std::ceil(corner)) + margin;
  ShadowKey small = key;
  small.w = std::min(key.w, 2 * edge + 1);
  small.h = std::min(key.h, 2 * edge + 1);
  const QImage tinted = tinted_shadow(small, color);
  // A band along one axis: device offset and length, picture offset and length (1: stretched).
  struct Band {
    int at, length, from, source;
  };
  auto bands = [margin, edge](int full_box, int small_box) -> std::vector<Band> {
    const int full = full_box + 2 * margin;
    if (small_box == full_box) return {{0, full, 0, full}};
    const int lead = margin + edge;
    return {{0, lead, 0, lead}, {lead, full - 2 * lead, lead, 1}, {full - lead, lead, lead + 1, lead}};
  };
  const int ox = int(std::round(dev.x())), oy = int(std::round(dev.y()));
  // The covered part in picture pixels (none when empty).
  int cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;
  if (covered) {
    const QRectF cov = t.mapRect(*covered);
    cx0 = int(std::ceil(cov.left())) - ox;
    cx1 = int(std::floor(cov.right())) - ox;
    cy0 = int(std::ceil(cov.top())) - oy;
    cy1 = int(std::floor(cov.bottom())) - oy;
  }
  const QTransform back = t.inverted();
  auto source = [](const Band& b, int at) { return b.source == b.length ? b.from + (at - b.at) : b.from; };
  auto draw = [&](const Band& bx, const Band& by, int x0, int x1, int y0, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    const QRectF src(source(bx, x0), source(by, y0), bx.source == bx.length ? x1 - x0 : 1,
                     by.source == by.length ? y1 - y0 : 1);
    p.drawImage(back.mapRect(QRectF(ox + x0, oy + y0, x1 - x0, y1 - y0)), tinted, src);
  };
  for (const Band& by : bands(key.h, small.h)) {
    for (const Band& bx : bands(key.w, small.w)) {
      const int x0 = bx.at, x1 = bx.at + bx.length, y0 = by.at, y1 = by.at + by.length;
      const int ix0 = std::max(x0, cx0), ix1 = std::min(x1, cx1), iy0 = std::max(y0, cy0), iy1 = std::min(y1, cy1);
      if (ix1 <= ix0 || iy1 <= iy0) {
        draw(bx, by, x0, x1, y0, y1);
        continue;
      }
      draw(bx, by, x0, x1, y0, iy0);
      draw(bx, by, x0, x1, iy1, y1);
      draw(bx, by, x0, ix0, iy0, iy1);
      draw(bx, by, ix1, x1, iy0, iy1);
    }
  }
}

}  // namespace

namespace detail {

// `covered`: the part of the box its own opaque background paints over afterwards (logical
// coordinates), where the shadow need not be drawn at all.
void paint_shadow(QPainter& p, const QRectF& r, const Border& border, const Shadow& s,
                  const std::optional<QRectF>& covered) {
  if (s.color.a <= 0) return;
  QRectF sr = r.translated(s.offset.x, s.offset.y);
  if (s.blur < 0.5f) {
    p.fillPath(rounded_path(sr, border.radius), to_qcolor(s.color));
    return;
  }
  float scale = float(p.device() ? p.device()->devicePixelRatioF() : 1.0);
  ShadowKey key{int(std::ceil(r.width() * scale)), int(std::ceil(r.height() * scale)), int(std::ceil(s.blur * scale)),
                border.radius, scale};
  if (key.w <= 0 || key.h <= 0 || key.w > 8192 || key.h > 8192) return;
  const int margin_px = shadow_margin(key.blur);
  float margin = float(margin_px) / scale;
  QRectF target(sr.x() - margin, sr.y() - margin, sr.width() + 2 * margin, sr.height() + 2 * margin);
  // Where the picture lands 1:1 on whole device pixels it is copied without filtering (the same
  // pixels; the smooth path costs many times more per row), in pieces.
  const QTransform t = p.combinedTransform();
  const QRectF dev = t.mapRect(target);
  if (t.type() <= QTransform::TxScale && on_whole_pixels(dev) &&
      std::abs(dev.width() - (key.w + 2 * margin_px)) < 1e-3 &&
      std::abs(dev.height() - (key.h + 2 * margin_px)) < 1e-3) {
    Unfiltered plain(p);
    draw_shadow_pieces(p, t, dev, key, to_qcolor(s.color), covered);
    return;
  }
  p.drawImage(target, tinted_shadow(key, to_qcolor(s.color)));
}

}  // namespace detail

int shadow_blur_radius(int blur_px) { return std::max(1, blur_px / 2); }
int shadow_margin(int blur_px) { return 3 * shadow_blur_radius(blur_px); }

std::size_t rest_shadow_pictures() {
  TintedShadows& t = tinted_shadows();
  std::list<TintedShadows::Entry> resting;
  {
    std::lock_guard lock(t.mutex);
    resting.swap(t.entries);
    t.bytes = 0;
  }
  std::size_t freed = 0;
  for (const auto& e : resting) {
    shadow_mask(e.key);  // kept until a frame passes without tinting from it
    freed += std::size_t(e.image.sizeInBytes());
  }
  return freed;
}

void let_go_unused_shadow_masks() {
  ShadowMasks& m = shadow_masks();
  std::lock_guard lock(m.mutex);
  for (auto it = m.masks.begin(); it != m.masks.end();)
    it = std::exchange(it->second.used, false) ? std::next(it) : m.masks.erase(it);
}

QImage box_shadow_picture(int width_px, int height_px, int blur_px, std::array<float, 4> radius, float scale,
                          const QColor& color) {
  return tinted_shadow(ShadowKey{width_px, height_px, blur_px, radius, scale}, color);
}

}  // namespace veknative::toolkit
