#include "toolkit/render/frame_damage.hpp"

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
    h = mix_key(h, v);
    return *this;
  }
  Hash& add(double v) { return add(std::bit_cast<std::uint64_t>(v + 0.0)); }  // -0 and 0 alike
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
    return add(t.m11()).add(t.m12()).add(t.m13()).add(t.m21()).add(t.m22()).add(t.m23()).add(t.m31()).add(t.m32()).add(
        t.m33());
  }
  // A path, moved by (-ox, -oy).
  Hash& add(const QPainterPath& path, double ox = 0, double oy = 0) {
    add(int(path.fillRule())).add(int(path.elementCount()));
    for (int i = 0; i < path.elementCount(); ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      add(int(e.type)).add(e.x - ox).add(e.y - oy);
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
  // A brush with its gradient's points moved by (-ox, -oy); `moves` is cleared when its pixels
  // would not move with the shapes it fills by whole pixels: a pattern or picture aligned to the
  // device, and any gradient (its colours are worked out for each pixel from where it lies, and
  // come out a step apart here and there once moved).
  Hash& add(const QBrush& b, double ox = 0, double oy = 0, bool* moves = nullptr) {
    add(int(b.style())).add(b.color()).add(b.transform());
    const QGradient* g = b.gradient();
    if (moves && b.style() != Qt::NoBrush && b.style() != Qt::SolidPattern) *moves = false;
    if (g && g->coordinateMode() != QGradient::LogicalMode) ox = oy = 0;  // relative to the shape
    const QPointF o(ox, oy);
    if (g) {
      add(int(g->type())).add(int(g->spread())).add(int(g->coordinateMode())).add(int(g->interpolationMode()));
      for (const auto& [at, color] : g->stops()) add(at).add(color);
      if (g->type() == QGradient::LinearGradient) {
        const auto* l = static_cast<const QLinearGradient*>(g);
        add(l->start() - o).add(l->finalStop() - o);
      } else if (g->type() == QGradient::RadialGradient) {
        const auto* r = static_cast<const QRadialGradient*>(g);
        add(r->center() - o).add(r->centerRadius()).add(r->focalPoint() - o).add(r->focalRadius());
      } else if (g->type() == QGradient::ConicalGradient) {
        const auto* c = static_cast<const QConicalGradient*>(g);
        add(c->center() - o).add(c->angle());
      }
    }
    if (b.style() == Qt::TexturePattern) add(b.textureImage());
    return *this;
  }
  Hash& add(const QPen& p, double ox = 0, double oy = 0, bool* moves = nullptr) {
    add(int(p.style())).add(p.widthF()).add(p.brush(), ox, oy, moves).add(int(p.capStyle())).add(int(p.joinStyle()));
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
  std::vector<DrawnLayer> layers;

  bool begin(QPaintDevice*) override {
    xf = QTransform();
    xf_key = pen_key = brush_key = font_key = misc_key = 0;
    xf_rel = pen_rel = brush_rel = clip_rel = state_rel = 0;
    pen = QPen();
    brush = QBrush();
    pen_width = -1;
    opacity = 1;
    composition = QPainter::CompositionMode_SourceOver;
    state_key = 0;
    layer_depth = 0;
    clips.clear();
    clip_on = false;
    shift_changed(true);
    return true;
  }
  bool end() override { return true; }
  static constexpr Type kType = Type(QPaintEngine::User + 1);
  Type type() const override { return kType; }

  void updateState(const QPaintEngineState& s) override {
    const DirtyFlags f = s.state();
    if (f & DirtyTransform) {
      xf = s.transform();
      xf_scale = std::max(std::abs(xf.m11()) + std::abs(xf.m21()), std::abs(xf.m12()) + std::abs(xf.m22()));
    }
    if (f & DirtyPen) {
      pen = s.pen();
      pen_width = pen.style() == Qt::NoPen ? -1 : pen.widthF();
      pen_cosmetic = pen.isCosmetic() || pen.widthF() == 0;
      pen_miter = std::max<qreal>(1, pen.miterLimit());
    }
    if (f & DirtyBrush) brush = s.brush();
    if (f &
        (DirtyBrushOrigin | DirtyBackground | DirtyBackgroundMode | DirtyHints | DirtyCompositionMode | DirtyOpacity)) {
      opacity = s.opacity();
      composition = s.compositionMode();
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
      add_clip(s.clipOperation(), bounds, h.add(int(1)).h, region.rectCount() <= 1 && xf.type() <= QTransform::TxScale);
    }
    if (f & DirtyClipPath) {
      const QPainterPath mapped = xf.map(s.clipPath());
      add_clip(s.clipOperation(), mapped.boundingRect(), Hash().add(mapped).add(int(2)).h, is_rect(mapped));
    }
    if (f & DirtyTransform)
      shift_changed(f.testFlag(DirtyPen) || f.testFlag(DirtyBrush));  // keys all the state again
    else if (f & (DirtyPen | DirtyBrush))
      rekey(true);
    else
      restate();
  }

  // A scrolled layer begins: `t` maps the painter's logical coordinates to the device.
  void begin_layer(const QTransform& t, const QRectF& viewport, const QPointF& shift) {
    if (layer_depth++ > 0) return;
    layer_plain = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
    layer_view = t.mapRect(viewport) & QRectF(device);
    layer_m11 = t.m11();
    layer_m22 = t.m22();
    layer_tx = t.dx();
    layer_ty = t.dy();
    layer_sx = shift.x();
    layer_sy = shift.y();
    layer_ox = shift.x() * t.m11();
    layer_oy = shift.y() * t.m22();
    DrawnLayer l;
    l.begin = l.end = ops.size();
    if (!layer_view.isEmpty()) {
      l.x0 = int(std::floor(layer_view.left()));
      l.y0 = int(std::floor(layer_view.top()));
      l.x1 = int(std::ceil(layer_view.right()));
      l.y1 = int(std::ceil(layer_view.bottom()));
      l.in_x0 = int(std::ceil(layer_view.left()));
      l.in_y0 = int(std::ceil(layer_view.top()));
      l.in_x1 = std::max(l.in_x0, int(std::floor(layer_view.right())));
      l.in_y1 = std::max(l.in_y0, int(std::floor(layer_view.bottom())));
    }
    l.dx = layer_ox;
    l.dy = layer_oy;
    if (!layer_plain) l.dx = l.dy = std::nan("");  // never a shift
    layers.push_back(l);
    shift_changed(false);
  }
  void end_layer() {
    if (layer_depth <= 0 || --layer_depth > 0) return;
    layers.back().end = ops.size();
    shift_changed(false);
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
  void drawEllipse(const QRectF& r) override {
    shape(3, r, [&](double ox, double oy) { return Hash().add(r.translated(-ox, -oy)).h; });
  }
  void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }
  void drawPath(const QPainterPath& path) override {
    shape(4, path.controlPointRect(), [&](double ox, double oy) { return Hash().add(path, ox, oy).h; });
  }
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
    const std::uint64_t rest = Hash().add(sr).add(std::uint64_t(pm.cacheKey())).add(pm.devicePixelRatio()).h;
    picture(7, r, [&](double ox, double oy) { return Hash().add(r.translated(-ox, -oy)).add(rest).h; });
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
    const std::uint64_t rest = Hash().add(s).add(std::uint64_t(pm.cacheKey())).add(pm.devicePixelRatio()).h;
    picture(8, r, [&](double ox, double oy) { return Hash().add(r.translated(-ox, -oy)).add(rest).h; });
  }
  void drawImage(const QRectF& r, const QImage& img, const QRectF& sr, Qt::ImageConversionFlags flags) override {
    const std::uint64_t rest = Hash().add(sr).add(int(flags.toInt())).add(img).h;
    picture(9, r, [&](double ox, double oy) { return Hash().add(r.translated(-ox, -oy)).add(rest).h; });
  }
  void drawTextItem(const QPointF& p, const QTextItem& ti) override {
    const QString text = ti.text();
    Hash h;
    h.add(ti.width()).add(ti.ascent()).add(ti.descent()).add(int(ti.renderFlags().toInt()));
    h.add(font_hash(ti.font())).bytes(text.constData(), std::size_t(text.size()) * sizeof(QChar));
    // Glyphs given without their characters cannot be told apart: such an item is always new.
    if (text.isEmpty() && ti.width() > 0) h.add(++unknown);
    const qreal height = ti.ascent() + ti.descent();
    const QRectF box(p.x() - height, p.y() - ti.ascent() - height / 2, ti.width() + 2 * height, 2 * height);
    record(10, box, 0, [&](double ox, double oy) { return Hash().add(p - QPointF(ox, oy)).add(h.h).h; });
  }

  // The device pixels an opaque colour painted over logical `r` covers wholly, where the painter's
  // state lets it paint them so (outside a scrolled layer); empty where it does not.
  static void set_cover(DrawnOp& op, const QRect& cover) {
    op.cover_x0 = cover.isEmpty() ? 0 : cover.left();
    op.cover_y0 = cover.isEmpty() ? 0 : cover.top();
    op.cover_x1 = cover.isEmpty() ? 0 : cover.right() + 1;
    op.cover_y1 = cover.isEmpty() ? 0 : cover.bottom() + 1;
  }
  QRect covered_by(const QRectF& r) const {
    if (layer_depth != 0 || opacity < 1 ||
        (composition != QPainter::CompositionMode_SourceOver && composition != QPainter::CompositionMode_Source) ||
        xf.type() > QTransform::TxScale || clip_inner.isEmpty() || r.isEmpty())
      return QRect();
    const QRectF d = xf.mapRect(r);
    return QRect(QPoint(int(std::ceil(d.left())), int(std::ceil(d.top()))),
                 QPoint(int(std::floor(d.right())) - 1, int(std::floor(d.bottom())) - 1)) &
           clip_inner;
  }

 private:
  QTransform xf;
  qreal xf_scale = 1;
  std::uint64_t xf_key = 0, pen_key = 0, brush_key = 0, font_key = 0, misc_key = 0, clip_key = 0, state_key = 0;
  // The same inside a layer, taken relative to its shift.
  std::uint64_t xf_rel = 0, pen_rel = 0, brush_rel = 0, clip_rel = 0, state_rel = 0;
  QPen pen;
  QBrush brush;
  qreal pen_width = -1, pen_miter = 1, opacity = 1;
  QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
  bool pen_cosmetic = false;
  struct Clip {
    QRectF bounds;  // device pixels
    std::uint64_t key;
    bool rect;  // the clip is its bounds
  };
  std::vector<Clip> clips;
  bool clip_on = false;
  QRect clip_bounds;
  QRect clip_inner;  // the pixels wholly inside the clip (none when it is not a rectangle)
  std::uint64_t unknown = 0;
  // The scrolled layer being taken down (from its begin to its end; those begun inside it are
  // part of it): its viewport (device pixels), its content's shift in the logical units of the
  // transform it began with and in device pixels.
  int layer_depth = 0;
  bool layer_plain = true;
  QRectF layer_view;
  double layer_m11 = 1, layer_m22 = 1, layer_tx = 0, layer_ty = 0, layer_sx = 0, layer_sy = 0, layer_ox = 0,
         layer_oy = 0;
  // Inside a layer: the shift taken off an operation's coordinates (in its logical units), and
  // whether a part of the state would not move its pixels with its coordinates (the operation is
  // then keyed with the layer's shift, and matches only the same shift).
  double rx = 0, ry = 0;
  bool xf_fixed = false, paint_fixed = false, clip_fixed = false;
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
    const std::uint64_t key =
        Hash().bytes(s.constData(), std::size_t(s.size()) * sizeof(QChar)).add(int(f.hintingPreference())).h | 1;
    fonts[next_font] = {f, key};
    next_font = (next_font + 1) % fonts.size();
    return key;
  }

  static bool is_rect(const QPainterPath& path) {
    const int n = path.elementCount();
    if (n < 4 || n > 5) return false;
    const QRectF b = path.boundingRect();
    for (int i = 0; i < n; ++i) {
      const QPainterPath::Element e = path.elementAt(i);
      if ((i == 0) != e.isMoveTo() || (i > 0 && !e.isLineTo())) return false;
      if ((e.x != b.left() && e.x != b.right()) || (e.y != b.top() && e.y != b.bottom())) return false;
      const QPainterPath::Element next = path.elementAt((i + 1) % n);
      if ((e.x != next.x) == (e.y != next.y) && !(i == n - 1 && e.x == next.x && e.y == next.y)) return false;
    }
    return true;
  }

  // The transform or the layer changed (and the pen or brush with them when `paint_changed`).
  void shift_changed(bool paint_changed) {
    xf_fixed = false;
    rx = ry = 0;
    xf_rel = xf_key = Hash().add(xf).h;
    if (layer_depth > 0) {
      if (!layer_plain || xf.type() > QTransform::TxScale || xf.m11() <= 0 || xf.m22() <= 0) {
        xf_fixed = true;
      } else {
        // A translation of the painter's own inside the layer (content drawn at its place by a
        // translation) counts as coordinates: the transform is keyed without it.
        const double tx = xf.dx() == layer_tx ? 0 : (xf.dx() - layer_tx) / xf.m11();
        const double ty = xf.dy() == layer_ty ? 0 : (xf.dy() - layer_ty) / xf.m22();
        rx = (xf.m11() == layer_m11 ? layer_sx : layer_ox / xf.m11()) - tx;
        ry = (xf.m22() == layer_m22 ? layer_sy : layer_oy / xf.m22()) - ty;
        xf_rel = Hash().add(xf.m11()).add(xf.m22()).add(int(xf.type())).h;
      }
    }
    clip_changed();
    rekey(paint_changed);
  }
  // The pen's and brush's keys where they are (worked out again when they changed) and, inside a
  // layer, relative to its shift.
  void rekey(bool changed) {
    if (changed) {
      pen_key = Hash().add(pen).h;
      brush_key = Hash().add(brush).h;
    }
    bool moves = true;
    pen_rel = layer_depth > 0 ? Hash().add(pen, rx, ry, &moves).h : pen_key;
    brush_rel = layer_depth > 0 ? Hash().add(brush, rx, ry, &moves).h : brush_key;
    paint_fixed = layer_depth > 0 && !moves;
    restate();
  }
  void restate() {
    state_key = Hash().add(xf_key).add(pen_key).add(brush_key).add(font_key).add(misc_key).add(clip_key).h;
    if (layer_depth == 0) {
      state_rel = state_key;
      return;
    }
    Hash h;
    h.add(xf_rel).add(pen_rel).add(brush_rel).add(font_key).add(misc_key).add(clip_rel);
    if (xf_fixed || paint_fixed || clip_fixed) h.add(layer_ox).add(layer_oy);
    state_rel = h.h;
  }

  void add_clip(Qt::ClipOperation op, const QRectF& bounds, std::uint64_t key, bool rect) {
    if (op == Qt::NoClip) {
      clips.clear();
      clip_on = false;
    } else {
      if (op == Qt::ReplaceClip) clips.clear();
      clips.push_back({bounds, key, rect});
      clip_on = true;
    }
    clip_changed();
  }
  void clip_changed() {
    Hash h, abs;
    constexpr double kOpen = 1 << 29;
    const bool in_layer = layer_depth > 0;
    QRectF b = in_layer ? QRectF(QPointF(-kOpen, -kOpen), QPointF(kOpen, kOpen)) : QRectF(device);
    QRectF inner = QRectF(device);
    bool inner_rect = true;
    clip_fixed = false;
    if (clip_on) {
      for (const Clip& c : clips) {
        abs.add(c.key);
        inner_rect = inner_rect && c.rect;
        inner &= c.bounds;
        if (in_layer && c.rect) {
          // Within the layer an edge at or past its viewport's cuts nothing the viewport does not:
          // it is open; the others move with the content.
          const QRectF& v = layer_view;
          const double l = c.bounds.left() <= v.left() ? -kOpen : c.bounds.left();
          const double t = c.bounds.top() <= v.top() ? -kOpen : c.bounds.top();
          const double r = c.bounds.right() >= v.right() ? kOpen : c.bounds.right();
          const double bt = c.bounds.bottom() >= v.bottom() ? kOpen : c.bounds.bottom();
          h.add(int(3)).add(l == -kOpen ? l : l - layer_ox).add(t == -kOpen ? t : t - layer_oy);
          h.add(r == kOpen ? r : r - layer_ox).add(bt == kOpen ? bt : bt - layer_oy);
          b &= QRectF(QPointF(l, t), QPointF(r, bt));
        } else {
          h.add(c.key);
          b &= c.bounds;
          clip_fixed = clip_fixed || in_layer;
        }
      }
    }
    clip_key = abs.add(clip_on).h;
    clip_rel = in_layer ? h.add(clip_on).h : clip_key;
    clip_bounds = b.isEmpty() ? QRect()
                              : QRect(QPoint(int(std::floor(b.left())) - 1, int(std::floor(b.top())) - 1),
                                      QPoint(int(std::ceil(b.right())), int(std::ceil(b.bottom()))));
    if (!in_layer) clip_bounds &= device;
    clip_inner = inner_rect && !inner.isEmpty()
                     ? QRect(QPoint(int(std::ceil(inner.left())), int(std::ceil(inner.top()))),
                             QPoint(int(std::floor(inner.right())) - 1, int(std::floor(inner.bottom())) - 1))
                     : QRect();
    restate();
  }

  // The device pixels an operation on logical `box` can touch, widened by `margin` device pixels.
  // `params(ox, oy)`: the hash of what the operation was given, its coordinates moved by (-ox, -oy).
  template <class Params>
  void record(int kind, const QRectF& box, qreal margin, const Params& params, const QRect& cover = QRect()) {
    if (clip_bounds.isEmpty()) return;
    const QRectF d = xf.mapRect(box).adjusted(-margin - kEdge, -margin - kEdge, margin + kEdge, margin + kEdge);
    if (!(d.width() > 0) || !(d.height() > 0)) return;
    const QRect px =
        QRect(QPoint(int(std::max(-1e9, std::floor(d.left()))), int(std::max(-1e9, std::floor(d.top())))),
              QPoint(int(std::min(1e9, std::ceil(d.right()))), int(std::min(1e9, std::ceil(d.bottom()))))) &
        clip_bounds;
    if (px.isEmpty()) return;
    const std::uint64_t at = params(0.0, 0.0);
    DrawnOp op;
    op.key = Hash().add(state_key).add(kind).add(at).h;
    op.moved_key = layer_depth > 0 ? Hash().add(state_rel).add(kind).add(params(rx, ry)).h : op.key;
    op.x0 = px.left();
    op.y0 = px.top();
    op.x1 = px.right() + 1;
    op.y1 = px.bottom() + 1;
    set_cover(op, cover);
    ops.push_back(op);
  }
  qreal stroke_margin() const {
    if (pen_width < 0) return 0;
    if (pen_cosmetic) return std::max<qreal>(1, pen_width);
    return pen_width * pen_miter * xf_scale;
  }
  template <class Params>
  void shape(int kind, const QRectF& box, const Params& params, const QRect& cover = QRect()) {
    record(kind, box, stroke_margin(), params, cover);
  }
  template <class Params>
  void picture(int kind, const QRectF& r, const Params& params) {
    record(kind, r, 0, params);
  }
  void drawRects_f(const QRectF& r) {
    // A plain opaque fill paints the pixels it covers wholly in its colour, whatever lay there.
    const bool plain = pen_width < 0 && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
    shape(
        1, r, [&](double ox, double oy) { return Hash().add(r.translated(-ox, -oy)).h; },
        plain ? covered_by(r) : QRect());
  }
  void drawLines_f(const QLineF& l) {
    shape(2, QRectF(l.p1(), l.p2()).normalized(), [&](double ox, double oy) {
      const QPointF o(ox, oy);
      return Hash().add(l.p1() - o).add(l.p2() - o).h;
    });
  }
  void points_op(int kind, const QPointF* points, int n, int mode) {
    if (n <= 0) return;
    qreal x0 = points[0].x(), x1 = x0, y0 = points[0].y(), y1 = y0;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, points[i].x());
      x1 = std::max(x1, points[i].x());
      y0 = std::min(y0, points[i].y());
      y1 = std::max(y1, points[i].y());
    }
    shape(kind, QRectF(QPointF(x0, y0), QPointF(x1, y1)), [&](double ox, double oy) {
      Hash h;
      h.add(mode);
      const QPointF o(ox, oy);
      for (int i = 0; i < n; ++i) h.add(points[i] - o);
      return h.h;
    });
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

DrawnFrame FrameRecorder::take() {
  RecordingEngine& e = impl_->engine;
  DrawnFrame f{std::exchange(e.ops, {}), std::exchange(e.layers, {})};
  // A layer left open (a painter ended inside it) ends with the frame.
  for (DrawnLayer& l : f.layers)
    if (l.end < l.begin) l.end = f.ops.size();
  return f;
}

void begin_scrolled_layer(QPainter& p, const QRectF& viewport, const QPointF& shift) {
  if (!records_frame(p)) return;
  auto* engine = static_cast<RecordingEngine*>(p.paintEngine());
  engine->syncState();  // the state set before the layer is keyed as outside it
  engine->begin_layer(p.combinedTransform(), viewport, shift);
}

void end_scrolled_layer(QPainter& p) {
  if (!records_frame(p)) return;
  auto* engine = static_cast<RecordingEngine*>(p.paintEngine());
  engine->syncState();
  engine->end_layer();
}

void record_picture(QPainter& p, const QRectF& box, std::uint64_t key, const QRectF& covered) {
  if (!records_frame(p)) return;
  // A rectangle drawn brings the painter's state to the engine and takes the box down with it;
  // the picture's key then goes into that operation's.
  auto* engine = static_cast<RecordingEngine*>(p.paintEngine());
  auto& ops = engine->ops;
  const std::size_t before = ops.size();
  p.drawRect(box);
  if (ops.size() == before) return;
  DrawnOp& op = ops.back();
  op.key = Hash().add(op.key).add(int(11)).add(key).h;
  op.moved_key = Hash().add(op.moved_key).add(int(11)).add(key).h;
  // What the picture covers wholly is its own to say, not the rectangle's that stood in for it.
  RecordingEngine::set_cover(op, engine->covered_by(covered));
}

}  // namespace veknative::toolkit
