// Paragraph lines drawn again from the pixels they gave: the same pixels as their glyphs in every
// scene, rows that keep their place within a device pixel, and lines a clip cuts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include "harness.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

// One frame of a paragraph's drawing: what is under it, its colour and place, the clip of its
// renderer (for the paragraph only) and the damage a frame drawn over the last one is drawn within.
struct LineScene {
  const char* name;
  std::function<void(QPainter&, const QRectF&)> under;
  Color color = Color::black();
  Point origin{8, 8};
  std::optional<Rect> clip;
  QRegion damage;        // device pixels; empty: the whole image
  bool copies = false;   // lines are drawn from kept pictures by the scene's third frame
};

void fill_with(QPainter& p, const QRectF& r, QColor c) { p.fillRect(r, c); }

void draw_scene(QImage& image, const Paragraph& para, const LineScene& s, float scale) {
  QPaintEngine* engine = image.paintEngine();
  engine->setSystemClip(s.damage);
  {
    QPainter p(&image);
    Renderer r(p, scale);
    const QRectF whole(0, 0, image.width() / scale, image.height() / scale);
    s.under(p, whole);
    if (s.clip) r.push_clip(*s.clip);
    r.draw_paragraph(para, s.origin, s.color, 0, Align::Start);
    if (s.clip) r.pop_clip();
  }
  engine->setSystemClip(QRegion());
}

}  // namespace

// A paragraph drawn frame after frame on an image (where lines drawn again over the same pixels
// are copied from the pixels they gave) and the same frames with every line's glyphs drawn give
// the same pixels: over plain, gradient and highlighted backgrounds, in opaque and translucent
// colours, at whole and fractional places, within clips and damage that cut through the lines, at
// three scales and in both image formats.
TEST(RichText, LinesDrawnFromKeptPicturesAreTheirGlyphsPixelForPixel) {
  test_app();
  const auto white = [](QPainter& p, const QRectF& r) { fill_with(p, r, Qt::white); };
  const auto dark = [](QPainter& p, const QRectF& r) { fill_with(p, r, QColor(0x2B, 0x2D, 0x31)); };
  const auto gradient = [](QPainter& p, const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0xF0, 0xE0, 0xC0));
    g.setColorAt(1, QColor(0x30, 0x40, 0x80));
    p.fillRect(r, g);
  };
  const auto stripe = [](QPainter& p, const QRectF& r) {  // a bar under the second line only
    p.fillRect(r, Qt::white);
    p.fillRect(QRectF(0, 30, r.width(), 9), QColor(0xE0, 0xE8, 0xFF));
  };
  const Color grey = Color::rgb8(0x60, 0x60, 0x60);
  const Color light = Color::rgb8(0xFF, 0xFF, 0xFF, 0.85f);
  const std::vector<LineScene> scenes = {
      {"on white", white, grey, {8, 8}, {}, {}, true},
      {"the colour changed", white, Color::rgb8(0x20, 0x40, 0xA0), {8, 8}, {}, {}, true},
      {"moved by whole pixels", white, Color::rgb8(0x20, 0x40, 0xA0), {11, 5}, {}, {}, true},
      {"moved by a fraction", white, Color::rgb8(0x20, 0x40, 0xA0), {11.25f, 5.5f}, {}, {}, true},
      // At scale two a whole device pixel, yet the strike through a line is placed by the half.
      {"moved by half a pixel", white, grey, {8.5f, 8}, {}, {}, true},
      {"and back", white, grey, {8, 8}, {}, {}, true},
      {"on dark, translucent", dark, light, {11.25f, 5.5f}, {}, {}, true},
      {"on a gradient", gradient, grey, {8.3f, 7.7f}, {}, {}, true},
      {"on a bar", stripe, grey, {8, 8}, {}, {}, true},
      {"the bar gone", white, grey, {8, 8}, {}, {}, true},
      {"clipped through a line", white, grey, {8, 8}, Rect{0, 0, 300, 50.5f}, {}, true},
      {"clipped through the lines", white, grey, {8, 8}, Rect{0, 0, 120.5f, 31.3f}, {}, false},
      // Clips on whole pixels (at every scale here) cutting a line: the part left is kept.
      {"cut through a line", white, grey, {8, 8}, Rect{0, 0, 300, 30}, {}, true},
      {"more of that line shown", white, grey, {8, 8}, Rect{0, 0, 300, 36}, {}, true},
      {"less of it", white, grey, {8, 8}, Rect{0, 0, 300, 26}, {}, true},
      {"cut at the right through the lines", white, grey, {8.5f, 8}, Rect{0, 0, 150, 90}, {}, true},
      {"cut within damage", dark, grey, {8, 8}, Rect{0, 0, 300, 30}, QRegion(0, 0, 200, 50), false},
      {"within damage cutting the lines", dark, grey, {8, 8}, {}, QRegion(0, 0, 90, 40) + QRegion(150, 20, 60, 25), false},
      {"moved out of sight", white, grey, {8, 200}, {}, {}, false},
      // What is left outside the damage is what the lines' pictures were taken over.
      {"back within damage cutting the lines", white, grey, {8, 8}, {}, QRegion(0, 0, 90, 40) + QRegion(150, 20, 60, 25), false},
      {"back on white", white, grey, {8, 8}, {}, {}, true},
  };
  ParagraphSpec spec;
  spec.size = 14;
  spec.max_width = 260;
  spec.spans = {Span("The agent read the file, changed two functions and ran "),
                Span("make check").with_font(Font::mono()).with_highlight({Color{0, 0, 0, 0.08f}, Border::rounded(3)}),
                Span(" again; the "), Span("report").with_link("https://example.invalid").with_underline(),
                Span(" says all "), Span("pass").with_color(Color::rgb8(0x10, 0x90, 0x30)).with_font(Font::bold()),
                Span(". Ǻccents ḡ́ and a strike").with_strikethrough()};
  const struct {
    float scale;
    QImage::Format format;
  } targets[] = {{1, QImage::Format_ARGB32_Premultiplied},
                 {1.5f, QImage::Format_ARGB32_Premultiplied},
                 {2, QImage::Format_ARGB32_Premultiplied},
                 {1, QImage::Format_RGB32}};
  for (const auto& t : targets) {
    Paragraph::clear_cache();
    const auto para = Paragraph::layout(spec);
    ASSERT_GE(para->line_count(), 3);
    const QSize px(int(300 * t.scale), int(90 * t.scale));
    QImage kept(px, t.format), glyphs(px, t.format);
    kept.setDevicePixelRatio(t.scale);
    glyphs.setDevicePixelRatio(t.scale);
    kept.fill(Qt::magenta);
    glyphs.fill(Qt::magenta);
    for (const LineScene& s : scenes) {
      const std::uint64_t copied_before = kept_line_counts().copied;
      for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(std::string(s.name) + ", frame " + std::to_string(frame) + " at scale " + std::to_string(t.scale) +
                     (t.format == QImage::Format_RGB32 ? " (RGB32)" : ""));
        draw_scene(kept, *para, s, t.scale);
        keep_line_pictures(false);
        draw_scene(glyphs, *para, s, t.scale);
        keep_line_pictures(true);
        if (kept != glyphs) {
          save_png(kept, "kept_lines_drawn");
          save_png(glyphs, "kept_lines_expected");
          ADD_FAILURE() << "lines from kept pictures differ from their glyphs";
          return;
        }
      }
      if (s.copies) {
        EXPECT_GT(kept_line_counts().copied, copied_before) << s.name << " at scale " << t.scale;
      }
    }
  }
}

namespace {

// A column of text rows under a box whose height changes by a fraction of a pixel, as a
// transcript's rows stand under the room its older rows take.
struct RowsUnderAGrowingBox {
  using Message = int;
  float above = 10.3f;
  bool whole = true;
  Task update(int) { return {}; }
  Element view() const {
    Flex col = column().spacing(6).padding(Padding(12)).width(fill()).whole_pixels(whole);
    col.push(space(fill(), fixed(above)));
    for (int i = 0; i < 4; ++i) col.push(text("Row " + std::to_string(i) + ": the runner uses gcc-12 now").width(fill()));
    return col;
  }
};

}  // namespace

// In a column that places its children at whole pixels, rows keep their place within a device
// pixel when what stands above them changes by a fraction, so their lines are copied from the
// pixels they gave; in one that does not, the same change takes every line again.
TEST(RichText, RowsOfAWholePixelColumnKeepTheirLinesWhenTheRoomAboveThemChanges) {
  test_app();
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole pixels" : "fractional places");
    RowsUnderAGrowingBox scene;
    scene.whole = whole;
    Runtime rt(program_of(scene));
    rt.resize({320, 160}, 1);
    rt.start();
    OverSurface surface({320, 200}, 1);
    // Drawn whole again and again, as a window is after its height changed and changed back:
    // drawn once (a line drawn once is not kept), then kept, then copied.
    const auto show_again = [&] {
      rt.resize({320, 161}, 1);
      surface.paint_over(rt);
      rt.resize({320, 160}, 1);
      surface.paint_over(rt);
    };
    surface.paint_over(rt);
    for (int i = 0; i < 2; ++i) show_again();
    const KeptLineCounts before = kept_line_counts();
    scene.above = 10.8f;
    rt.send(0);
    show_again();
    const KeptLineCounts after = kept_line_counts();
    if (whole) {
      EXPECT_EQ(after.kept, before.kept) << "lines were taken again";
      EXPECT_GE(after.copied - before.copied, 4u);
    } else {
      EXPECT_GE(after.kept - before.kept, 4u);
    }
    // What was copied is what the glyphs give.
    keep_line_pictures(false);
    RowsUnderAGrowingBox fresh = scene;
    Runtime again(program_of(fresh));
    again.resize({320, 160}, 1);
    again.start();
    OverSurface expected({320, 160}, 1);
    expected.paint_over(again);
    keep_line_pictures(true);
    EXPECT_EQ(surface.image.copy(0, 0, 320, 160), expected.image);
  }
}

// A line a clip cuts on whole pixels (a scrolled view's edge through a line, a code block's edge
// through a long one) is kept as the lines it leaves whole are: drawn again once its paragraph's
// glyphs were let go (another view drawn in between), it is copied and the paragraph is not shaped
// again, and it gives the pixels its glyphs give.
TEST(RichText, ALineAClipCutsOnWholePixelsIsDrawnAgainWithoutShaping) {
  test_app();
  ParagraphSpec spec;
  spec.size = 14;
  spec.max_width = 280;
  spec.font = Font::mono();
  spec.spans = {Span("-  let rows = layout(items, width);\n+  let rows = layout(items, width, kept_rows);\n"
                     "   draw(rows);\n+  keep(rows);")};
  const struct {
    const char* what;
    Rect clip;
    float scale;
  } cuts[] = {
      {"the bottom edge through the second line", {0, 0, 300, 30}, 1},
      {"the top edge through the first line", {0, 16, 300, 74}, 1.5f},
      {"the right edge through every line", {0, 0, 150, 90}, 1},
      {"both, at scale two", {0, 0, 150.5f, 40.5f}, 2},
  };
  const auto white = [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::white); };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.what);
    Paragraph::clear_cache();
    const auto para = Paragraph::layout(spec);
    ASSERT_GE(para->line_count(), 4);
    const LineScene scene{c.what, white, Color::rgb8(0x30, 0x30, 0x30), {8, 8}, c.clip, {}, true};
    const QSize px(int(300 * c.scale), int(90 * c.scale));
    QImage kept(px, QImage::Format_ARGB32_Premultiplied), glyphs = kept;
    kept.setDevicePixelRatio(c.scale);
    glyphs.setDevicePixelRatio(c.scale);
    draw_scene(kept, *para, scene, c.scale);  // seen
    draw_scene(kept, *para, scene, c.scale);  // kept
    let_go_undrawn_glyphs();
    let_go_undrawn_glyphs();
    const ShapedCounts before = shaped_counts();
    draw_scene(kept, *para, scene, c.scale);
    EXPECT_EQ(shaped_counts().reshaped, before.reshaped) << "a line was drawn from its glyphs";
    keep_line_pictures(false);
    draw_scene(glyphs, *para, scene, c.scale);
    keep_line_pictures(true);
    if (kept != glyphs) {
      save_png(kept, "cut_lines_drawn");
      save_png(glyphs, "cut_lines_expected");
      ADD_FAILURE() << "the lines drawn from kept pictures differ from their glyphs";
    }
  }
}
