// The icon painter and the other canvas pictures: an icon sheet artefact and the bounding boxes
// of painted pixels, which catch a broken or misplaced path.
#include <gtest/gtest.h>

#include <QPainter>

#include "harness.hpp"
#include "ui/brand_mark.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

Box painted(const QImage& img, int threshold = 24) {
  Box b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > threshold) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

QImage draw(const std::function<void(QPainter&)>& f, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  f(p);
  return img;
}

QImage icon_image(IconKind k, int w, int h, Color c = Color::black()) {
  return draw([&](QPainter& p) { icon_paint(p, {float(w), float(h)}, k, c); }, w, h);
}

}  // namespace

TEST(UiIcons, SheetOfAllIconsInThreeSizesAndBothAppearances) {
  ui_test_app();
  const int sizes[] = {12, 24, 46};
  const int cell = 56, cols = 58;
  QImage sheet(cols * cell, 6 * cell, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&sheet);
  for (int appearance : {1, 0}) {
    const veknative::ui::Palette& pal = palette_for(appearance);
    int band = appearance == 1 ? 0 : 3;
    p.fillRect(0, band * cell, sheet.width(), 3 * cell, to_qcolor(pal.surface));
    for (int si = 0; si < 3; ++si)
      for (int k = 0; k < kIconCount; ++k) {
        p.save();
        p.translate(k * cell + (cell - sizes[si]) / 2, (band + si) * cell + (cell - sizes[si]) / 2);
        icon_paint(p, {float(sizes[si]), float(sizes[si])}, IconKind(k), pal.text);
        p.restore();
      }
  }
  p.end();
  save_ui_png(sheet, "icon_sheet");

  // The large size alone, two rows, for a closer look.
  QImage large(29 * cell, 2 * cell, QImage::Format_ARGB32_Premultiplied);
  large.fill(Qt::white);
  QPainter lp(&large);
  for (int k = 0; k < kIconCount; ++k) {
    lp.save();
    lp.translate((k % 29) * cell + 5, (k / 29) * cell + 5);
    icon_paint(lp, {46, 46}, IconKind(k), palette_for(1).text);
    lp.restore();
  }
  lp.end();
  save_ui_png(large, "icon_sheet_46px");

  for (int k = 0; k < kIconCount; ++k) {
    for (int s : sizes) {
      Box b = painted(icon_image(IconKind(k), s, s));
      EXPECT_FALSE(b.empty()) << icon_name(IconKind(k)) << " at " << s;
    }
  }
}

TEST(UiIcons, PaintedBoundingBoxesFollowTheGrid) {
  ui_test_app();
  // Expected bounds in grid units (shape extent plus half the stroke width) at 48 px (2 px per unit).
  struct Case {
    IconKind kind;
    float x0, y0, x1, y1;
  } cases[] = {
      {IconKind::Close, 5.25f, 5.25f, 18.75f, 18.75f},
      {IconKind::Minus, 4.25f, 11.25f, 19.75f, 12.75f},
      {IconKind::Search, 3.75f, 3.75f, 21.25f, 21.25f},
      {IconKind::Dot, 9.8f, 9.8f, 14.2f, 14.2f},
      {IconKind::Stop, 8, 8, 16, 16},
      {IconKind::More, 4.6f, 10.6f, 19.4f, 13.4f},
      {IconKind::Sun, 1.25f, 1.25f, 22.75f, 22.75f},
      {IconKind::ChevronRight, 8.75f, 5.75f, 15.75f, 18.25f},
      {IconKind::WindowMaximize, 4.2f, 4.2f, 19.8f, 19.8f},
      {IconKind::Grip, 7.7f, 4.5f, 16.3f, 19.5f},
      {IconKind::Sparkle, 3, 3, 21, 21},
      {IconKind::Phone, 4.9f, 1.3f, 19.1f, 22.7f},
  };
  for (const auto& c : cases) {
    Box b = painted(icon_image(c.kind, 48, 48), 60);
    EXPECT_NEAR(b.x0, c.x0 * 2, 1.5) << icon_name(c.kind);
    EXPECT_NEAR(b.y0, c.y0 * 2, 1.5) << icon_name(c.kind);
    EXPECT_NEAR(b.x1 + 1, c.x1 * 2, 1.5) << icon_name(c.kind);
    EXPECT_NEAR(b.y1 + 1, c.y1 * 2, 1.5) << icon_name(c.kind);
  }
  // A wide canvas draws in the left square; a tall one in the top square.
  Box wide = painted(icon_image(IconKind::Close, 96, 48));
  EXPECT_LT(wide.x1, 48);
  Box tall = painted(icon_image(IconKind::Close, 48, 96));
  EXPECT_LT(tall.y1, 48);
  // Stroke widths scale: a 12 px cross is much fainter than a 24 px one.
  auto ink = [](const QImage& img) {
    long sum = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) sum += qAlpha(img.pixel(x, y));
    return sum;
  };
  long small = ink(icon_image(IconKind::Close, 12, 12)), big = ink(icon_image(IconKind::Close, 24, 24));
  EXPECT_GT(big, small * 3);
}

TEST(UiIcons, RockingIconTurnsAboutTheCentre) {
  ui_test_app();
  RockingIconProgram straight(Color::black(), 0, IconKind::Minus);
  RockingIconProgram turned(Color::black(), 3.14159265f / 2, IconKind::Minus);
  Theme t = Theme::light();
  auto render = [&](const RockingIconProgram& prog) {
    return draw([&](QPainter& p) { prog.draw(p, {0, 0, 48, 48}, std::nullopt, nullptr, t); }, 48, 48);
  };
  Box a = painted(render(straight)), b = painted(render(turned));
  EXPECT_GT(a.x1 - a.x0, 25);
  EXPECT_LT(a.y1 - a.y0, 6);
  EXPECT_LT(b.x1 - b.x0, 6);  // a quarter turn makes the bar vertical
  EXPECT_GT(b.y1 - b.y0, 25);
  EXPECT_NEAR(rocking_angle(0.25f), 0.22f, 1e-5);
}

TEST(UiPictures, SpinnerPulseMascotAndCastTile) {
  ui_test_app();
  Theme t = Theme::light();
  const veknative::ui::Palette& pal = palette_for(1);
  auto run = [&](const CanvasProgram& prog, int w, int h) {
    return draw([&](QPainter& p) { prog.draw(p, {0, 0, float(w), float(h)}, std::nullopt, nullptr, t); }, w, h);
  };
  // A transparent spinner still shows its faint ring.
  Box ring = painted(run(SpinnerProgram(Color{0, 0, 0, 0}, 0), 48, 48), 10);
  EXPECT_NEAR(ring.x0, 3.25 * 2, 1.5);
  EXPECT_NEAR(ring.x1 + 1, 20.75 * 2, 1.5);
  // Angles wrap.
  EXPECT_EQ(run(SpinnerProgram(pal.teal, 0.5f), 24, 24), run(SpinnerProgram(pal.teal, 0.5f + 2 * 3.14159265f), 24, 24));
  // Pulse ring at phase 0 has radius 3.6 units, at 0.25 it is wider.
  Box p0 = painted(run(PulseRingProgram(pal.blue, 0), 48, 48));
  Box p1 = painted(run(PulseRingProgram(pal.blue, 0.2f), 48, 48));
  EXPECT_LT(p0.x1 - p0.x0, p1.x1 - p1.x0);
  // Mascot: t and t + 1 draw the same, in every mood.
  QImage strip(5 * 64, 2 * 64, QImage::Format_ARGB32_Premultiplied);
  strip.fill(to_qcolor(pal.surface));
  QPainter sp(&strip);
  for (int mood = 0; mood < 5; ++mood) {
    MascotProgram a(pal.blue, pal.surface, pal.accent, pal.text, 0.3f, MascotMood(mood));
    MascotProgram b(pal.blue, pal.surface, pal.accent, pal.text, 1.3f, MascotMood(mood));
    QImage ia = run(a, 64, 64), ib = run(b, 64, 64);
    Box ba = painted(ia), bb = painted(ib);
    EXPECT_NEAR(ba.x0, bb.x0, 1) << mood;
    EXPECT_NEAR(ba.y1, bb.y1, 1) << mood;
    sp.drawImage(mood * 64, 0, ia);
  }
  CastTileProgram tile(pal.muted, pal.accent, pal.text);
  QImage ti = run(tile, 128, 86);
  sp.drawImage(0, 64, ti.scaled(96, 64));
  sp.end();
  save_ui_png(strip, "pictures");
  Box tb = painted(ti, 8);
  // The tile is square (0.8 of the shorter side) and centred.
  EXPECT_NEAR(tb.x1 - tb.x0 + 1, 0.8 * 86, 2);
  EXPECT_NEAR((tb.x0 + tb.x1) / 2.0, 64, 1.5);
}

// The rail's slash runs from the lower left to the upper right, 18 % in from each edge, on any
// canvas shape; the brand mark is one valid picture of 574 x 356 for the whole run.
TEST(UiIcons, SlashOverlayAndBrandMark) {
  ui_test_app();
  struct Case {
    float w, h, x0, y0, x1, y1;
  };
  for (const Case& c : {Case{17, 17, 3.06f, 13.94f, 13.94f, 3.06f}, Case{100, 50, 18, 41, 82, 9}}) {
    const auto [from, to] = SlashOverlay::segment({c.w, c.h});
    EXPECT_NEAR(from.x, c.x0, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(from.y, c.y0, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(to.x, c.x1, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(to.y, c.y1, 1e-3) << c.w << "x" << c.h;
  }
  // Drawn: the lower-left and upper-right corners are crossed, the other two left clear.
  SlashOverlay slash(Color::black());
  QImage img = draw([&](QPainter& p) { slash.draw(p, Rect{0, 0, 100, 100}, std::nullopt, nullptr, Theme::light()); }, 100, 100);
  Box b = painted(img);
  EXPECT_NEAR(b.x0, 18, 2);
  EXPECT_NEAR(b.x1, 82, 2);
  EXPECT_GT(qAlpha(img.pixel(20, 80)), 100);
  EXPECT_GT(qAlpha(img.pixel(80, 20)), 100);
  EXPECT_EQ(qAlpha(img.pixel(20, 20)), 0);
  EXPECT_EQ(qAlpha(img.pixel(80, 80)), 0);

  const SvgHandle first = brand_mark_svg();
  ASSERT_TRUE(first.valid());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(brand_mark_svg().id(), first.id());
  const auto size = first.natural_size();
  ASSERT_TRUE(size.has_value());
  EXPECT_FLOAT_EQ(size->width, 574);
  EXPECT_FLOAT_EQ(size->height, 356);
  EXPECT_NE(brand_mark_document().find(R"(viewBox="214 310 574 356")"), std::string_view::npos);
  const QImage* mark = first.raster(574, 356);
  ASSERT_NE(mark, nullptr);
  EXPECT_FALSE(painted(*mark).empty());
}
