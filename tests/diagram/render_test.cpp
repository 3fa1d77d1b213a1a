// The painter: fit and centring, colours, degenerate items, and the sheet of rendered samples.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <filesystem>

#include "diagram/corpus.hpp"
#include "diagram/painter.hpp"
#include "diagram/render.hpp"
#include "test_paths.hpp"

namespace veknative::diagram {
namespace {

DiagramScene sized_scene(float w, float h) {
  DiagramScene s;
  s.items.emplace_back(Shape{std::nullopt, RectGeometry{0, 0, 0, w, h}, DiagramColor::of(0), std::nullopt, 1});
  s.width = w;
  s.height = h;
  return s;
}

TEST(Painter, FitAndCentre) {
  struct Case {
    float sw, sh, zoom, scale, dx, dy;
  } cases[] = {{400, 200, 1, 1, 200, 120}, {400, 200, 2, 1.96f, 8, 24}, {1600, 200, 1, 0.49f, 8, 171}};
  for (const Case& c : cases) {
    DiagramPaintOptions o;
    o.zoom = c.zoom;
    DiagramFit f = diagram_fit(sized_scene(c.sw, c.sh), 800, 440, o);
    EXPECT_NEAR(f.scale, c.scale, 1e-4) << c.sw << " zoom " << c.zoom;
    EXPECT_NEAR(f.dx, c.dx, 1e-3);
    EXPECT_NEAR(f.dy, c.dy, 1e-3);
  }
  DiagramPaintOptions odd;
  odd.margin = NAN;
  odd.zoom = -1;  // counts as 0.01
  EXPECT_NEAR(diagram_fit(sized_scene(100, 100), 800, 440, odd).scale, 0.02f, 1e-6);  // never below 0.02
  odd.zoom = NAN;  // counts as 1
  EXPECT_NEAR(diagram_fit(sized_scene(100, 100), 800, 440, odd).scale, 1.0f, 1e-6);
  EXPECT_NEAR(diagram_fit(sized_scene(0, 0), NAN, -4, {}).scale, 1.0f, 1e-6);
}

TEST(Painter, ColoursFollowTheAppearance) {
  auto hex = [](Rgba c) { return (c.r << 16) | (c.g << 8) | c.b; };
  EXPECT_EQ(hex(resolve_color(DiagramStyle::light(), DiagramColor::of(0))), 0x1d2126);
  EXPECT_EQ(hex(resolve_color(DiagramStyle::dark(), DiagramColor::of(0))), 0xe0e0e0);
  struct Case {
    uint8_t kind;
    int light, dark;
  } cases[] = {{1, 0x8a919b, 0x8d939b}, {2, 0xb07f2a, 0xd4a853}, {3, 0x248b80, 0x4fd1c5}, {4, 0xf1f2f4, 0x3d3d3d},
               {5, 0xd9dde3, 0x404040}, {7, 0x5b626b, 0xa8aeb6}, {9, 0xe3e6ea, 0x363636}, {11, 0xf8f9fa, 0x1a1a1a},
               {13, 0x30353c, 0xdcdee2}, {17, 0xffffff, 0x333333}};
  for (const Case& c : cases) {
    EXPECT_EQ(hex(resolve_color(DiagramStyle::light(), DiagramColor::of(c.kind))), c.light) << int(c.kind);
    EXPECT_EQ(hex(resolve_color(DiagramStyle::dark(), DiagramColor::of(c.kind))), c.dark) << int(c.kind);
  }
  EXPECT_FLOAT_EQ(resolve_color(DiagramStyle::light(), DiagramColor::of(8)).a, 0.45f);
  EXPECT_FLOAT_EQ(resolve_color(DiagramStyle::light(), DiagramColor::of(15)).a, 0.55f);
  Rgba rgb = resolve_color(DiagramStyle::dark(), DiagramColor::rgb(1, 2, 3));
  EXPECT_EQ(hex(rgb), 0x010203);
}

QImage paint(const DiagramScene& s, int w, int h, const DiagramStyle& style = DiagramStyle::light(),
             DiagramPaintOptions o = {0, 1, 1}) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  draw_diagram(p, s, style, float(w), float(h), o);
  p.end();
  return img;
}

int opaque_pixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) ++n;
  return n;
}

TEST(Painter, DegenerateItemsDrawNothingAndTextsComeLast) {
  DiagramScene nan_line;
  nan_line.items.emplace_back(Polyline{{{0, 0}, {10, NAN}, {20, 20}}, std::nullopt, DiagramColor::of(0), 2, true});
  nan_line.width = nan_line.height = 20;
  EXPECT_EQ(opaque_pixels(paint(nan_line, 40, 40)), 0);

  DiagramScene shapes;
  shapes.items.emplace_back(Shape{std::nullopt, RectGeometry{100, 5, 5, 30, 10}, DiagramColor::of(0), std::nullopt, 1});
  shapes.items.emplace_back(Shape{std::nullopt, RectGeometry{1, 5, 25, 0, 10}, DiagramColor::of(0), std::nullopt, 1});
  shapes.items.emplace_back(Shape{std::nullopt, CircleGeometry{-3, 20, 40}, DiagramColor::of(0), std::nullopt, 1});
  shapes.items.emplace_back(Shape{std::nullopt, DiamondGeometry{5, 5, 30, 10}, std::nullopt, std::nullopt, 1});
  shapes.width = shapes.height = 50;
  QImage img = paint(shapes, 50, 50);
  // Only the first rectangle is drawn; its corner radius is limited to half its height.
  EXPECT_GT(qAlpha(img.pixel(20, 10)), 200);
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(img.pixel(6, 30)), 0);
  EXPECT_EQ(qAlpha(img.pixel(20, 40)), 0);

  // A text of size 0 is not drawn, but its background is; a later shape does not cover a text.
  Text t;
  t.content = "Hg";
  t.x = 10;
  t.y = 10;
  t.w = 30;
  t.h = 20;
  t.font_size = 0;
  t.color = DiagramColor::of(0);
  t.background = DiagramColor::of(11);
  DiagramScene bg;
  bg.items.emplace_back(t);
  bg.width = bg.height = 50;
  QImage b = paint(bg, 50, 50);
  EXPECT_EQ(b.pixel(25, 20), QColor(0xf8, 0xf9, 0xfa).rgba());
  Text big = t;
  big.font_size = 18;
  big.background.reset();
  DiagramScene order;
  order.items.emplace_back(big);
  order.items.emplace_back(Shape{std::nullopt, RectGeometry{0, 0, 0, 50, 50}, DiagramColor::of(17), std::nullopt, 1});
  order.width = order.height = 50;
  QImage o = paint(order, 50, 50);
  int dark = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x)
      if (qGray(o.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 10) << "the text was covered by a later shape";
}

// Renders every sample in light and dark, one PNG each, plus one contact sheet per kind.
TEST(Painter, SheetOfSamples) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(vektest::test_binary_dir()) / "artefacts" / "diagram";
  fs::create_directories(dir);
  QtTextMeasurer measurer;
  struct Kind {
    const char* prefix;
    const std::vector<testing::Sample>* samples;
  } kinds[] = {{"flowchart", &testing::flowchart_samples()},
               {"sequence", &testing::sequence_samples()},
               {"er", &testing::er_samples()}};
  for (const Kind& k : kinds) {
    const int cell_w = 720, cell_h = 520, cols = 3;
    int rows = int((k.samples->size() + cols - 1) / cols);
    QImage sheet(cell_w * cols, cell_h * rows, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xf8, 0xf9, 0xfa));
    QPainter sp(&sheet);
    for (std::size_t i = 0; i < k.samples->size(); ++i) {
      const auto& sample = (*k.samples)[i];
      auto parsed = parse_diagram(sample.source);
      ASSERT_TRUE(parsed) << sample.name;
      DiagramScene scene = layout_diagram(*parsed, 700, 14, measurer);
      ASSERT_GT(scene.width, 0) << sample.name;
      for (bool dark : {false, true}) {
        DiagramStyle style = dark ? DiagramStyle::dark() : DiagramStyle::light();
        int w = int(std::ceil(scene.width)) + 32, h = int(std::ceil(scene.height)) + 32;
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        img.fill(dark ? QColor(0x1a, 0x1a, 0x1a) : QColor(0xf8, 0xf9, 0xfa));
        QPainter p(&img);
        draw_diagram(p, scene, style, float(w), float(h), DiagramPaintOptions{16, 1, 1});
        p.end();
        fs::path file = dir / (std::string(k.prefix) + "_" + std::string(sample.name) + (dark ? "_dark" : "") + ".png");
        ASSERT_TRUE(img.save(QString::fromStdString(file.string()))) << file;
      }
      int cx = int(i % cols) * cell_w, cy = int(i / cols) * cell_h;
      sp.save();
      sp.translate(cx, cy);
      sp.setPen(QColor(0xd9, 0xdd, 0xe3));
      sp.drawRect(0, 0, cell_w - 1, cell_h - 1);
      sp.drawText(8, 16, QString::fromUtf8(sample.name.data(), int(sample.name.size())));
      sp.translate(0, 20);
      draw_diagram(sp, scene, DiagramStyle::light(), cell_w, cell_h - 20, DiagramPaintOptions{8, 1, 1});
      sp.restore();
    }
    sp.end();
    ASSERT_TRUE(sheet.save(QString::fromStdString((dir / (std::string("sheet_") + k.prefix + ".png")).string())));
  }
}

}  // namespace
}  // namespace veknative::diagram

namespace veknative::diagram {
namespace {

TEST(Painter, ArrowHeads) {
  // The last segment is too short: the head follows the previous one, with the tip on the true end.
  auto h = arrow_head({{0, 0}, {20, 0}, {20, 0.3f}}, 1);
  ASSERT_TRUE(h);
  EXPECT_FLOAT_EQ(h->tip.y, 0.3f);
  EXPECT_FLOAT_EQ(h->base.x, 11);
  EXPECT_NEAR(std::fabs(h->corner1.y - h->corner2.y), 8, 1e-4);
  // A single 4-long segment with k = 1: length 4, half base max(1, 16/9).
  auto s = arrow_head({{0, 0}, {0, 4}}, 1);
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(s->base.y, 0);
  EXPECT_NEAR(std::fabs(s->corner1.x - s->corner2.x) / 2, 16.0f / 9.0f, 1e-4);
  // The detail scale sizes the head.
  auto big = arrow_head({{0, 0}, {100, 0}}, 2);
  EXPECT_FLOAT_EQ(big->base.x, 82);
  EXPECT_FALSE(arrow_head({{0, 0}, {0.2f, 0.2f}}, 1));
}

}  // namespace
}  // namespace veknative::diagram
