#include "diagram/painter.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace veknative::diagram {
namespace {

// Fonts are shaped at this pixel size and scaled, so that fractional sizes measure and draw alike.
constexpr float kRefPx = 100.0f;

bool finite(float v) { return std::isfinite(v); }
bool positive(float v) { return std::isfinite(v) && v > 0; }

Rgba hex(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 1.0f}; }

QColor qcolor(Rgba c) {
  return QColor::fromRgbF(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, std::clamp(c.a, 0.0f, 1.0f));
}

QFont make_font(const DiagramStyle& style, TextStyle ts) {
  bool mono = ts == TextStyle::Mono || ts == TextStyle::MonoBold;
  QFont font(QString::fromStdString(mono ? style.mono_family : style.sans_family));
  if (mono) font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(int(kRefPx));
  font.setBold(ts == TextStyle::Bold || ts == TextStyle::MonoBold);
  font.setItalic(false);
  font.setStretch(QFont::Unstretched);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

QStringList split_lines(const std::string& content) { return QString::fromStdString(content).split(QLatin1Char('\n')); }

}  // namespace

DiagramStyle DiagramStyle::light() {
  DiagramStyle s;
  s.palette.fill(hex(0x8a919b));
  s.palette[4] = hex(0xffffff);
  s.palette[5] = hex(0xf1f2f4);
  s.palette[6] = hex(0xf8f9fa);
  s.palette[7] = hex(0xd9dde3);
  s.palette[8] = hex(0xe3e6ea);
  s.palette[9] = hex(0x1d2126);
  s.palette[10] = hex(0x30353c);
  s.palette[11] = hex(0x5b626b);
  s.palette[12] = hex(0x8a919b);
  s.palette[13] = hex(0xb07f2a);
  s.palette[16] = hex(0x248b80);
  return s;
}

DiagramStyle DiagramStyle::dark() {
  DiagramStyle s;
  s.palette.fill(hex(0x8d939b));
  s.palette[4] = hex(0x333333);
  s.palette[5] = hex(0x3d3d3d);
  s.palette[6] = hex(0x1a1a1a);
  s.palette[7] = hex(0x404040);
  s.palette[8] = hex(0x363636);
  s.palette[9] = hex(0xe0e0e0);
  s.palette[10] = hex(0xdcdee2);
  s.palette[11] = hex(0xa8aeb6);
  s.palette[12] = hex(0x8d939b);
  s.palette[13] = hex(0xd4a853);
  s.palette[16] = hex(0x4fd1c5);
  return s;
}

Rgba resolve_color(const DiagramStyle& style, DiagramColor c) {
  const auto& p = style.palette;
  switch (c.kind) {
    case 0: return p[9];
    case 1:
    case 6:
    case 10: return p[12];
    case 2: return p[13];
    case 3: return p[16];
    case 4:
    case 14: return p[5];
    case 5:
    case 12:
    case 16: return p[7];
    case 7: return p[11];
    case 8: {
      Rgba v = p[5];
      v.a = 0.45f;
      return v;
    }
    case 9: return p[8];
    case 11: return p[6];
    case 13: return p[10];
    case 15: {
      Rgba v = p[12];
      v.a = 0.55f;
      return v;
    }
    case 17: return p[4];
    case DiagramColor::kRgb: return Rgba{c.r, c.g, c.b, 1.0f};
    default: return p[12];
  }
}

DiagramFit diagram_fit(const DiagramScene& scene, float bw, float bh, const DiagramPaintOptions& o) {
  float aw = finite(bw) ? std::max(bw, 0.0f) : 0.0f;
  float ah = finite(bh) ? std::max(bh, 0.0f) : 0.0f;
  float margin = finite(o.margin) ? std::max(o.margin, 0.0f) : 0.0f;
  float zoom = !finite(o.zoom) ? 1.0f : (o.zoom <= 0 ? 0.01f : o.zoom);
  float p = 2 * margin;
  float f = 1;
  if (positive(scene.width) && positive(scene.height))
    f = std::max(std::min(std::max(aw - p, 1.0f) / scene.width, std::max(ah - p, 1.0f) / scene.height), 0.02f);
  float s = std::max(std::min(f, zoom), 0.02f);
  float w = finite(scene.width) ? std::max(scene.width, 0.0f) : 0.0f;
  float h = finite(scene.height) ? std::max(scene.height, 0.0f) : 0.0f;
  return DiagramFit{s, (aw - w * s) / 2, (ah - h * s) / 2};
}

std::optional<ArrowHead> arrow_head(const std::vector<Point>& pts, float k) {
  for (std::size_t i = pts.size(); i-- > 1;) {
    float dx = pts[i].x - pts[i - 1].x, dy = pts[i].y - pts[i - 1].y;
    float len = std::hypot(dx, dy);
    if (!(len > 0.5f)) continue;
    float ux = dx / len, uy = dy / len;
    float b = std::min(len, 9 * k);
    float half = len >= 9 * k ? 4 * k : std::max(1.0f, 4 * k * len / (9 * k));
    Point tip = pts.back();
    Point base{tip.x - b * ux, tip.y - b * uy};
    return ArrowHead{tip, base, Point{base.x - half * uy, base.y + half * ux},
                     Point{base.x + half * uy, base.y - half * ux}};
  }
  return std::nullopt;
}

void stroke_path(QPainter& painter, const QPainterPath& path, Rgba color, float width, std::optional<float> dash) {
  if (!positive(width)) width = 1;
  QPen pen(qcolor(color));
  pen.setWidthF(width);
  pen.setCapStyle(Qt::FlatCap);
  if (dash && positive(*dash)) {
    pen.setJoinStyle(Qt::MiterJoin);
    // Qt counts dash pattern entries in units of the pen width.
    pen.setDashPattern({qreal(*dash / width), qreal(0.8f * *dash / width)});
    pen.setDashOffset(0);
  } else {
    pen.setStyle(Qt::SolidLine);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  painter.strokePath(path, pen);
}

void draw_diagram(QPainter& painter, const DiagramScene& scene, const DiagramStyle& style, float bounds_w,
                  float bounds_h, const DiagramPaintOptions& options) {
  if (scene.items.empty()) return;
  const float k = positive(options.detail_scale) ? options.detail_scale : 1.0f;
  DiagramFit fit = diagram_fit(scene, bounds_w, bounds_h, options);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.translate(fit.dx, fit.dy);
  painter.scale(fit.scale, fit.scale);

  auto fill = [&](const QPainterPath& path, DiagramColor c) {
    painter.fillPath(path, qcolor(resolve_color(style, c)));
  };

  // Pass 1: shapes, lines and label backgrounds.
  for (const SceneItem& item : scene.items) {
    if (const auto* sh = std::get_if<Shape>(&item)) {
      if (!sh->fill && !sh->stroke) continue;
      QPainterPath path;
      bool ok = std::visit(
          [&](const auto& g) -> bool {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, RectGeometry>) {
              if (!finite(g.x) || !finite(g.y) || !positive(g.w) || !positive(g.h)) return false;
              float r = positive(g.radius) ? std::min(g.radius, std::max(0.0f, std::min(g.w, g.h) / 2)) : 0.0f;
              if (r > 0.5f)
                path.addRoundedRect(QRectF(g.x, g.y, g.w, g.h), r, r);
              else
                path.addRect(QRectF(g.x, g.y, g.w, g.h));
              return true;
            } else if constexpr (std::is_same_v<G, CircleGeometry>) {
              if (!finite(g.cx) || !finite(g.cy) || !positive(g.radius)) return false;
              path.addEllipse(QPointF(g.cx, g.cy), g.radius, g.radius);
              return true;
            } else if constexpr (std::is_same_v<G, DiamondGeometry>) {
              if (!finite(g.x) || !finite(g.y) || !positive(g.w) || !positive(g.h)) return false;
              path.moveTo(g.x + g.w / 2, g.y);
              path.lineTo(g.x + g.w, g.y + g.h / 2);
              path.lineTo(g.x + g.w / 2, g.y + g.h);
              path.lineTo(g.x, g.y + g.h / 2);
              path.closeSubpath();
              return true;
            } else {
              if (!finite(g.x) || !finite(g.y) || !positive(g.w) || !positive(g.h)) return false;
              float c = finite(g.skew) ? std::clamp(g.skew, -0.45f * g.w, 0.45f * g.w) : 0.0f;
              path.moveTo(g.x + c, g.y);
              path.lineTo(g.x + g.w, g.y);
              path.lineTo(g.x + g.w - c, g.y + g.h);
              path.lineTo(g.x, g.y + g.h);
              path.closeSubpath();
              return true;
            }
          },
          sh->geometry);
      if (!ok) continue;
      if (sh->fill) fill(path, *sh->fill);
      if (sh->stroke) stroke_path(painter, path, resolve_color(style, *sh->stroke), sh->stroke_width, sh->dash);
    } else if (const auto* pl = std::get_if<Polyline>(&item)) {
      if (pl->points.size() < 2) continue;
      if (!std::all_of(pl->points.begin(), pl->points.end(), [](const Point& p) { return finite(p.x) && finite(p.y); }))
        continue;
      Rgba color = resolve_color(style, pl->color);
      std::vector<Point> pts = pl->points;
      std::optional<ArrowHead> head;
      if (pl->arrow_end) {
        head = arrow_head(pts, k);
        if (head) pts.back() = head->base;  // the line ends at the base of the head
      }
      QPainterPath path;
      path.moveTo(pts[0].x, pts[0].y);
      for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].x, pts[i].y);
      stroke_path(painter, path, color, pl->width, pl->dash);
      if (head) {
        QPainterPath tri;
        tri.moveTo(head->tip.x, head->tip.y);
        tri.lineTo(head->corner1.x, head->corner1.y);
        tri.lineTo(head->corner2.x, head->corner2.y);
        tri.closeSubpath();
        painter.fillPath(tri, qcolor(color));
      }
    } else {
      const auto& t = std::get<Text>(item);
      if (!t.background) continue;
      float w = finite(t.w) ? std::max(t.w, 0.0f) : 0.0f, h = finite(t.h) ? std::max(t.h, 0.0f) : 0.0f;
      float bx = t.x - 3 * k, by = t.y - 2 * k, bw = w + 6 * k, bh = h + 4 * k;
      if (!finite(bx) || !finite(by) || !positive(bw) || !positive(bh)) continue;
      float r = std::min(3 * k, std::max(0.0f, std::min(bw, bh) / 2));
      QPainterPath path;
      if (r > 0.5f)
        path.addRoundedRect(QRectF(bx, by, bw, bh), r, r);
      else
        path.addRect(QRectF(bx, by, bw, bh));
      fill(path, *t.background);
    }
  }

  // Pass 2: every text, on top of everything else.
  for (const SceneItem& item : scene.items) {
    const auto* t = std::get_if<Text>(&item);
    if (!t || t->content.empty() || !positive(t->font_size) || !finite(t->x) || !finite(t->y) || !finite(t->w))
      continue;
    float anchor = t->align == TextAlign::Left ? t->x : t->align == TextAlign::Center ? t->x + t->w / 2 : t->x + t->w;
    if (!finite(anchor)) continue;
    float lh = positive(t->line_height) ? t->line_height : kLabelLineHeight;
    QFont font = make_font(style, t->style);
    QFontMetricsF fm(font);
    float scale = t->font_size / kRefPx;
    float ascent = float(fm.ascent()) * scale, descent = float(fm.descent()) * scale;
    float line_px = t->font_size * lh;
    painter.setFont(font);
    painter.setPen(qcolor(resolve_color(style, t->color)));
    QStringList lines = split_lines(t->content);
    for (int i = 0; i < lines.size(); ++i) {
      float lw = float(fm.horizontalAdvance(lines[i])) * scale;
      float x = t->align == TextAlign::Left ? anchor : t->align == TextAlign::Center ? anchor - lw / 2 : anchor - lw;
      float baseline = t->y + float(i) * line_px + (line_px - (ascent + descent)) / 2 + ascent;
      painter.save();
      painter.translate(x, baseline);
      painter.scale(scale, scale);
      painter.drawText(QPointF(0, 0), lines[i]);
      painter.restore();
    }
  }
  painter.restore();
}

// Font metrics per text style, made on first use.
struct QtTextMeasurer::Metrics {
  std::array<std::optional<QFontMetricsF>, 4> by_style;
};

QtTextMeasurer::QtTextMeasurer(DiagramStyle style) : style_(std::move(style)), metrics_(std::make_unique<Metrics>()) {}

QtTextMeasurer::~QtTextMeasurer() = default;

TextSize QtTextMeasurer::measure(std::string_view content, float font_px, float line_height, TextStyle ts) const {
  auto& slot = metrics_->by_style[std::size_t(ts) & 3];
  if (!slot) slot.emplace(make_font(style_, ts));
  QStringList lines = split_lines(std::string(content));
  float widest = 0;
  for (const QString& line : lines) widest = std::max(widest, float(slot->horizontalAdvance(line)));
  return TextSize{widest * font_px / kRefPx, float(lines.size()) * font_px * line_height};
}

}  // namespace veknative::diagram
