#include "toolkit/frame_damage.hpp"

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QTextItem>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace veknative::toolkit {

namespace {

// Images up to this size are known by their pixels (pictures made afresh each frame, as tinted
// icons and box rows are, stay the same operation); larger ones by Qt's key for their data.
constexpr qsizetype kHashedImageBytes = 256 * 1024;
// Device pixels added around every operation: antialiased edges, filtered pictures.
constexpr double kEdge = 2;

struct Hash {
  std::uint64_t h = 0x6a09e667f3bcc908ULL;
  Hash& add(std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    return *this;
  }
  Hash& add(double v) { return add(std::bit_cast<std::uint64_t>(v)); }
  Hash& add(int v) { return add(std::uint64_t(std::uint32_t(v))); }
  Hash& add(bool v) { return add(std::uint64_t(v)); }
  Hash& bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      add(w);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    return add(tail).add(std::uint64_t(n));
  }
  Hash& add(const QPointF& p) { return add(p.x()).add(p.y()); }
  Hash& add(const QRectF& r) { return add(r.x()).add(r.y()).add(r.width()).add(r.height()); }
  Hash& add(const QColor& c) { return add(std::uint64_t(c.rgba64())); }
  Hash& add(const QTransform& t) {
    return add(t.m11()).add(t.m12()).add(t.m13()).add(t.m21()).add(t.m22()).add(t.m23()).add(t.m31()).add(t.m32()).add(t.m33());
  }
  Hash& add(const QPainterPath& path) {
    add(int(path.fillRule())).add(int(path.elementCount()));
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      add(int(e.type)).add(e.x).add(e.y);
    }
    return *this;
  }
  Hash& add(const QImage& img) {
    add(int(img.format())).add(img.width()).add(img.height()).add(img.devicePixelRatio());
    if (img.sizeInBytes() > kHashedImageBytes) return add(std::uint64_t(img.cacheKey()));
    return add(pixels_key(img));
  }
  // The pixels' hash, worked out once for each state of an image's data (Qt's key for it
  // changes whenever the pixels may have).
  static std::uint64_t pixels_key(const QImage& img) {
    thread_local std::unordered_map<qint64, std::uint64_t> known;
    if (auto it = known.find(img.cacheKey()); it != known.end()) return it->second;
    if (known.size() > 4096) known.clear();
    Hash h;
    const std::size_t row = std::size_t(img.width()) * std::size_t(img.depth()) / 8;
    for (int y = 0; y < img.height(); ++y) h.bytes(img.constScanLine(y), row);
    known.emplace(img.cacheKey(), h.h);
    return h.h;
  }
  Hash& add(const QBrush& b) {
    add(int(b.style())).add(b.color()).add(b.transform());
    if (const QGradient* g = b.gradient()) {
      add(int(g->type())).add(int(g->spread())).add(int(g->coordinateMode())).add(int(g->interpolationMode()));
      for (const auto& [at, color] : g->stops()) add(at).add(color);
      if (g->type() == QGradient::LinearGradient) {
        const auto* l = static_cast<const QLinearGradient*>(g);
        add(l->start()).add(l->finalStop());
      } else if (g->type() == QGradient::RadialGradient) {
        const auto* r = static_cast<const QRadialGradient*>(g);
        add(r->center()).add(r->centerRadius()).add(r->focalPoint()).add(r->focalRadius());
      } else if (g->type() == QGradient::ConicalGradient) {
        const auto* c = static_cast<const QConicalGradient*>(g);
        add(c->center()).add(c->angle());
      }
    }
    if (b.style() == Qt::TexturePattern) add(b.textureImage());
    return *this;
  }
  Hash& add(const QPen& p) {
    add(int(p.style())).add(p.widthF()).add(p.brush()).add(int(p.capStyle())).add(int(p.joinStyle()));
    add(p.miterLimit()).add(p.dashOffset()).add(p.isCosmetic());
    if (p.style() == Qt::CustomDashLine)
      for (qreal d : p.dashPattern()) add(d);
    return *this;
  }
};

class RecordingEngine final : public QPaintEngine {
 public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  QRect device;
  std::vector<DrawnOp> ops;

  bool begin(QPaintDevice*) override {
    xf = QTransform();
    xf_key = pen_key = brush_key = font_key = misc_key = 0;
    pen_width = -1;
    state_key = 0;
    clips.clear();
    clip_on = false;
    clip_changed();
    return true;
  }
  bool end() override { return true; }
  static constexpr Type kType = Type(QPaintEngine::User + 1);
  Type type() const override { return kType; }

  void updateState(const QPaintEngineState& s) override {
    const DirtyFlags f = s.state();
    if (f & DirtyTransform) {
      xf = s.transform();
      xf_key = Hash().add(xf).h;
      xf_scale = std::max(std::abs(xf.m11()) + std::abs(xf.m21()), std::abs(xf.m12()) + std::abs(xf.m22()));
    }
    if (f & DirtyPen) {
      const QPen pen = s.pen();
      pen_key = Hash().add(pen).h;
      pen_width = pen.style() == Qt::NoPen ? -1 : pen.widthF();
      pen_cosmetic = pen.isCosmetic() || pen.widthF() == 0;
      pen_miter = std::max<qreal>(1, pen.miterLimit());
    }
    if (f & DirtyBrush) brush_key = Hash().add(s.brush()).h;
    if (f & (DirtyBrushOrigin | DirtyBackground | DirtyBackgroundMode | DirtyHints | DirtyCompositionMode | DirtyOpacity)) {
      misc_key = Hash()
                     .add(s.brushOrigin())
                     .add(s.backgroundBrush())
                     .add(int(s.backgroundMode()))
                     .add(int(s.renderHints().toInt()))
                     .add(int(s.compositionMode()))
                     .add(s.opacity())
                     .h;
    }
    if (f & DirtyFont) font_key = font_hash(s.font());
    if (f & DirtyClipEnabled) {
      clip_on = s.isClipEnabled();
      clip_changed();
    }
    if (f & DirtyClipRegion) {
      const QRegion region = s.clipRegion();
      Hash h;
      QRectF bounds;
      if (xf.type() <= QTransform::TxScale) {
        for (const QRect& r : region) {
          const QRectF d = xf.mapRect(QRectF(r));
          h.add(d);
          bounds |= d;
        }
      } else {
        const QPainterPath mapped = xf.map([&] {
          QPainterPath p;
          p.addRegion(region);
          return p;
        }());
        h.add(mapped);
        bounds = mapped.boundingRect();
      }
      add_clip(s.clipOperation(), bounds, h.add(int(1)).h);
    }
    if (f & DirtyClipPath) {
      const QPainterPath mapped = xf.map(s.clipPath());
      add_clip(s.clipOperation(), mapped.boundingRect(), Hash().add(mapped).add(int(2)).h);
    }
    state_key = Hash().add(xf_key).add(pen_key).add(brush_key).add(font_key).add(misc_key).add(clip_key).h;
  }

  void drawRects(const QRect* rects, int n) override {
    for (int i = 0; i < n; ++i) drawRects_f(QRectF(rects[i]));
  }
  void drawRects(const QRectF* rects, int n) override {
    for (int i = 0; i < n; ++i) drawRects_f(rects[i]);
  }
  void drawLines(const QLine* lines, int n) override {
    for (int i = 0; i < n; ++i) drawLines_f(QLineF(lines[i]));
  }
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i) drawLines_f(lines[i]);
  }
  void drawEllipse(const QRectF& r) override { shape(3, r, Hash().add(r).h); }
  void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
  void drawPath(const QPainterPath& path) override { shape(4, path.controlPointRect(), Hash().add(path).h); }
  void drawPoints(const QPointF* points, int n) override { points_op(5, points, n, 0); }
  void drawPoints(const QPoint* points, int n) override {
    std::vector<QPointF> f(points, points + n);
    points_op(5, f.data(), n, 0);
  }
  void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override { points_op(6, points, n, int(mode)); }
  void drawPolygon(const QPoint* points, int n, PolygonDrawMode mode) override {
    std::vector<QPointF> f(points, points + n);
    points_op(6, f.data(), n, int(mode));
  }
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    picture(7, r, Hash().add(r).add(sr).add(std::uint64_t(pm.cacheKey())).add(pm.devicePixelRatio()).h);
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
    picture(8, r, Hash().add(r).add(s).add(std::uint64_t(pm.cacheKey())).add(pm.devicePixelRatio()).h);
  }
  void drawImage(const QRectF& r, const QImage& img, const QRectF& sr, Qt::ImageConversionFlags flags) override {
    picture(9, r, Hash().add(r).add(sr).add(int(flags.toInt())).add(img).h);
  }
  void drawTextItem(const QPointF& p, const QTextItem& ti) override {
    const QString text = ti.text();
    Hash h;
    h.add(p).add(ti.width()).add(ti.ascent()).add(ti.descent()).add(int(ti.renderFlags().toInt()));
    h.add(font_hash(ti.font())).bytes(text.constData(), std::size_t(text.size()) * sizeof(QChar));
    // Glyphs given without their characters cannot be told apart: such an item is always new.
    if (text.isEmpty() && ti.width() > 0) h.add(++unknown);
    const qreal height = ti.ascent() + ti.descent();
    const QRectF box(p.x() - height, p.y() - ti.ascent() - height / 2, ti.width() + 2 * height, 2 * height);
    record(10, box, 0, h.h);
  }

 private:
  QTransform xf;
  qreal xf_scale = 1;
  std::uint64_t xf_key = 0, pen_key = 0, brush_key = 0, font_key = 0, misc_key = 0, clip_key = 0, state_key = 0;
  qreal pen_width = -1, pen_miter = 1;
  bool pen_cosmetic = false;
  struct Clip {
    QRectF bounds;
    std::uint64_t key;
  };
  std::vector<Clip> clips;
  bool clip_on = false;
  QRect clip_bounds;
  std::uint64_t unknown = 0;
  struct FontKey {
    QFont font;
    std::uint64_t key;
  };
  // The fonts met lately with their keys (working a key out spells the font out): room for the
  // dozen or so a window's frame draws with, so that a frame finds them all kept.
  std::array<FontKey, 32> fonts{};
  std::size_t next_font = 0;

  std::uint64_t font_hash(const QFont& f) {
    for (const FontKey& k : fonts)
      if (k.key && k.font == f) return k.key;
    const QString s = f.toString();
    const std::uint64_t key = Hash().bytes(s.constData(), std::size_t(s.size()) * sizeof(QChar)).add(int(f.hintingPreference())).h | 1;
    fonts[next_font] = {f, key};
    next_font = (next_font + 1) % fonts.size();
    return key;
  }

  void add_clip(Qt::ClipOperation op, const QRectF& bounds, std::uint64_t key) {
    if (op == Qt::NoClip) {
      clips.clear();
      clip_on = false;
    } else {
      if (op == Qt::ReplaceClip) clips.clear();
      clips.push_back({bounds, key});
      clip_on = true;
    }
    clip_changed();
  }
  void clip_changed() {
    Hash h;
    QRectF b = QRectF(device);
    if (clip_on) {
      for (const Clip& c : clips) {
        h.add(c.key);
        b &= c.bounds;
      }
    }
    clip_key = h.add(clip_on).h;
    clip_bounds = b.isEmpty() ? QRect() : QRect(QPoint(int(std::floor(b.left())) - 1, int(std::floor(b.top())) - 1),
                                                QPoint(int(std::ceil(b.right())), int(std::ceil(b.bottom())))) & device;
    state_key = Hash().add(xf_key).add(pen_key).add(brush_key).add(font_key).add(misc_key).add(clip_key).h;
  }

  // The device pixels an operation on logical `box` can touch, widened by `margin` device pixels.
  void record(int kind, const QRectF& box, qreal margin, std::uint64_t params) {
    if (clip_bounds.isEmpty()) return;
    const QRectF d = xf.mapRect(box).adjusted(-margin - kEdge, -margin - kEdge, margin + kEdge, margin + kEdge);
    if (!(d.width() > 0) || !(d.height() > 0)) return;
    const QRect px = QRect(QPoint(int(std::max(-1e9, std::floor(d.left()))), int(std::max(-1e9, std::floor(d.top())))),
                           QPoint(int(std::min(1e9, std::ceil(d.right()))), int(std::min(1e9, std::ceil(d.bottom()))))) &
                     clip_bounds;
    if (px.isEmpty()) return;
    ops.push_back({Hash().add(state_key).add(kind).add(params).h, px.left(), px.top(), px.right() + 1, px.bottom() + 1});
  }
  qreal stroke_margin() const {
    if (pen_width < 0) return 0;
    if (pen_cosmetic) return std::max<qreal>(1, pen_width);
    return pen_width * pen_miter * xf_scale;
  }
  void shape(int kind, const QRectF& box, std::uint64_t params) { record(kind, box, stroke_margin(), params); }
  void picture(int kind, const QRectF& r, std::uint64_t params) { record(kind, r, 0, params); }
  void drawRects_f(const QRectF& r) { shape(1, r, Hash().add(r).h); }
  void drawLines_f(const QLineF& l) { shape(2, QRectF(l.p1(), l.p2()).normalized(), Hash().add(l.p1()).add(l.p2()).h); }
  void points_op(int kind, const QPointF* points, int n, int mode) {
    if (n <= 0) return;
    Hash h;
    h.add(mode);
    qreal x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (int i = 0; i < n; ++i) {
      h.add(points[i]);
      x0 = std::min(x0, points[i].x());
      x1 = std::max(x1, points[i].x());
      y0 = std::min(y0, points[i].y());
      y1 = std::max(y1, points[i].y());
    }
    shape(kind, QRectF(QPointF(x0, y0), QPointF(x1, y1)), h.h);
  }
};

}  // namespace

struct FrameRecorder::Impl final : QPaintDevice {
  RecordingEngine engine;
  int width = 0, height = 0, width_mm = 0, height_mm = 0, dpi_x = 96, dpi_y = 96, pdpi_x = 96, pdpi_y = 96, depth = 32;
  qreal dpr = 1;
  QPaintEngine* paintEngine() const override { return const_cast<RecordingEngine*>(&engine); }
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return width;
      case PdmHeight: return height;
      case PdmWidthMM: return width_mm;
      case PdmHeightMM: return height_mm;
      case PdmNumColors: return 0;
      case PdmDepth: return depth;
      case PdmDpiX: return dpi_x;
      case PdmDpiY: return dpi_y;
      case PdmPhysicalDpiX: return pdpi_x;
      case PdmPhysicalDpiY: return pdpi_y;
      case PdmDevicePixelRatio: return int(dpr);
      case PdmDevicePixelRatioScaled: return int(dpr * devicePixelRatioFScale());
    }
    return 0;
  }
};

bool records_frame(const QPainter& p) {
  const QPaintEngine* engine = p.paintEngine();
  return engine && engine->type() == RecordingEngine::kType;
}

FrameRecorder::FrameRecorder(int width_px, int height_px, double pixel_ratio, const QPaintDevice& like)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.width = width_px;
  m.height = height_px;
  m.width_mm = like.widthMM();
  m.height_mm = like.heightMM();
  m.dpi_x = like.logicalDpiX();
  m.dpi_y = like.logicalDpiY();
  m.pdpi_x = like.physicalDpiX();
  m.pdpi_y = like.physicalDpiY();
  m.depth = like.depth();
  m.dpr = pixel_ratio;
  m.engine.device = QRect(0, 0, m.width, m.height);
}

bool FrameRecorder::fits(int width_px, int height_px, double pixel_ratio) const {
  return impl_->width == width_px && impl_->height == height_px && impl_->dpr == pixel_ratio;
}

FrameRecorder::~FrameRecorder() = default;

QPaintDevice& FrameRecorder::device() { return *impl_; }

std::vector<DrawnOp> FrameRecorder::take() { return std::exchange(impl_->engine.ops, {}); }

QRegion frame_damage(const std::vector<DrawnOp>& before, const std::vector<DrawnOp>& after) {
  const std::size_t n = before.size(), m = after.size();
  std::size_t head = 0;
  while (head < n && head < m && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail]) ++tail;

  // The middles: each operation of the new one is matched with the first equal one of the old
  // one after the last match, so the matches keep their order in both.
  auto op_key = [](const DrawnOp& o) {
    return Hash().add(o.key).add(o.x0).add(o.y0).add(o.x1).add(o.y1).h;
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> at;
  for (std::size_t i = head; i < n - tail; ++i) at[op_key(before[i])].push_back(i);
  std::vector<bool> kept(n, false);
  std::vector<QRect> rects;
  auto damaged = [&rects](const DrawnOp& o) { rects.emplace_back(QPoint(o.x0, o.y0), QPoint(o.x1 - 1, o.y1 - 1)); };
  std::size_t next = head;  // the old operations before it are matched or passed
  for (std::size_t j = head; j < m - tail; ++j) {
    auto it = at.find(op_key(after[j]));
    if (it != at.end()) {
      auto pos = std::lower_bound(it->second.begin(), it->second.end(), next);
      if (pos != it->second.end() && before[*pos] == after[j]) {
        kept[*pos] = true;
        next = *pos + 1;
        continue;
      }
    }
    damaged(after[j]);
  }
  for (std::size_t i = head; i < n - tail; ++i)
    if (!kept[i]) damaged(before[i]);

  // Many pieces, or pieces that together are as big as their bounds (a scrolled view's rows), are
  // drawn as their bounds: drawing through a region of many rectangles costs more than the
  // pixels it leaves out.
  QRect all;
  std::int64_t area = 0;
  for (const QRect& r : rects) {
    all |= r;
    area += std::int64_t(r.width()) * r.height();
  }
  if (rects.size() > 64 || area >= std::int64_t(all.width()) * all.height()) return QRegion(all);
  QRegion out;
  for (const QRect& r : rects) out += r;
  return out;
}

void record_picture(QPainter& p, const QRectF& box, std::uint64_t key) {
  if (!records_frame(p)) return;
  // A rectangle drawn brings the painter's state to the engine and takes the box down with it;
  // the picture's key then goes into that operation's.
  auto& ops = static_cast<RecordingEngine*>(p.paintEngine())->ops;
  const std::size_t before = ops.size();
  p.drawRect(box);
  if (ops.size() > before) ops.back().key = Hash().add(ops.back().key).add(int(11)).add(key).h;
}

}  // namespace veknative::toolkit
