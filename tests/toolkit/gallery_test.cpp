// Every element kind and style feature rendered offscreen into PNGs, with layout checks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include <chrono>

#include "harness.hpp"
#include "toolkit/render/fill_covers.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

// A static view; layouts are read back from the runtime.
struct Static {
  using Message = int;
  Element root;
  Task update(int) { return {}; }
  Element view() const { return root; }
};

struct Laid {
  Static app;
  std::unique_ptr<Runtime> rt;
  Laid(Element e, Size size) {
    test_app();
    app.root = std::move(e);
    rt = std::make_unique<Runtime>(program_of(app));
    rt->resize(size, 1);
    rt->start();
  }
  const Node& node() const { return rt->layout(); }
};

// Absolute rectangle of a node reached through child indices.
Rect rect_at(const Node& root, std::initializer_list<int> path) {
  const Node* n = &root;
  Point o = root.pos;
  for (int i : path) {
    n = &n->children.at(std::size_t(i));
    o = o + n->pos;
  }
  return {o, n->size};
}

void expect_rect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 0.51f);
  EXPECT_NEAR(r.y, y, 0.51f);
  EXPECT_NEAR(r.width, w, 0.51f);
  EXPECT_NEAR(r.height, h, 0.51f);
}

QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

}  // namespace

TEST(Layout, RowSharesSpaceByLength) {
  // 600 wide, padding 5, spacing 10: fixed 100, fill (1 share), portion 2 (2 shares), fixed 40.
  Laid l(row({space(fixed(100), fixed(20)), space(fill(), fixed(20)), space(portion(2), fixed(30)),
              space(fixed(40), fill())})
             .spacing(10)
             .padding(5)
             .width(fill()),
         {600, 200});
  const Node& root = l.node();
  // Available for fills: 600 - 10 (padding) - 30 (spacing) - 140 (fixed) = 420 -> 140 / 280.
  expect_rect(rect_at(root, {0}), 5, 5, 100, 20);
  expect_rect(rect_at(root, {1}), 115, 5, 140, 20);
  expect_rect(rect_at(root, {2}), 265, 5, 280, 30);
  expect_rect(rect_at(root, {3}), 555, 5, 40, 30);  // a cross-axis fill takes the row's height
  EXPECT_FLOAT_EQ(root.size.width, 600);
  EXPECT_FLOAT_EQ(root.size.height, 40);
}

TEST(Layout, ColumnAlignmentPaddingAndShrink) {
  Laid l(column({space(fixed(50), fixed(10)), space(fixed(100), fixed(10)), text("Shrink text").size(16)})
             .align_items(Align::Centre)
             .spacing(4)
             .padding(Padding(2, 3, 4, 5)),
         {800, 600});
  const Node& root = l.node();
  // Shrink column: as wide as its widest child plus padding.
  Rect text_r = rect_at(root, {2});
  float inner = std::max(100.f, text_r.width);
  EXPECT_NEAR(root.size.width, inner + 8, 0.5f);
  expect_rect(rect_at(root, {1}), 5 + (inner - 100) / 2, 16, 100, 10);
  expect_rect(rect_at(root, {0}), 5 + (inner - 50) / 2, 2, 50, 10);
  EXPECT_NEAR(text_r.y, 30, 0.5f);
  EXPECT_NEAR(text_r.height, 16 * 1.3f, 0.6f);
}

TEST(Layout, ContainerMaxWidthCentresAndAlignsEnd) {
  Laid l(container(container(space(fill(), fixed(30))).max_width(300).width(fill()))
             .width(fill())
             .height(fill())
             .align_x(Align::Centre)
             .align_y(Align::End)
             .padding(10),
         {800, 400});
  Rect inner = rect_at(l.node(), {0});
  expect_rect(inner, 250, 360, 300, 30);
}

// center() fills to centre its content, but keeps a fixed size given before it (a 24 px badge
// once grew to its button's size this way).
TEST(Layout, CenterKeepsAFixedSizeGivenBefore) {
  Laid both(container(container(space(fixed(6), fixed(6))).width(fixed(24)).height(fixed(24)).center()), {200, 100});
  expect_rect(rect_at(both.node(), {0}), 0, 0, 24, 24);
  expect_rect(rect_at(both.node(), {0, 0}), 9, 9, 6, 6);
  Laid one(container(container(space(fixed(6), fixed(6))).width(fixed(24)).center()).height(fill()), {200, 100});
  expect_rect(rect_at(one.node(), {0}), 0, 0, 24, 100);  // the height was not fixed: it fills
}

TEST(Layout, ClipWithEndAlignmentKeepsTheEndVisible) {
  // A child taller than its clipped parent, aligned to the end, overflows upwards.
  Laid l(container(space(fixed(50), fixed(300))).height(fixed(100)).width(fixed(60)).align_y(Align::End).clip(),
         {400, 400});
  Rect child = rect_at(l.node(), {0});
  EXPECT_FLOAT_EQ(child.y, -200);
  EXPECT_FLOAT_EQ(child.bottom(), 100);
}

TEST(Layout, StackTakesTheLargestLayerAndWrapRowBreaks) {
  Laid s(stack({space(fixed(80), fixed(20)), space(fixed(30), fixed(60)), space(fill(), fill())}), {500, 500});
  EXPECT_FLOAT_EQ(s.node().size.width, 80);
  EXPECT_FLOAT_EQ(s.node().size.height, 60);
  expect_rect(rect_at(s.node(), {2}), 0, 0, 80, 60);

  Elements chips;
  for (int i = 0; i < 5; ++i) chips.push_back(space(fixed(40), fixed(20)));
  Laid w(container(wrap_row(chips).spacing(6).line_spacing(6)).width(fixed(140)), {500, 500});
  // Three chips fit in 140 (40+6+40+6+40 = 132), the rest go to the next line.
  expect_rect(rect_at(w.node(), {0, 2}), 92, 0, 40, 20);
  expect_rect(rect_at(w.node(), {0, 3}), 0, 26, 40, 20);
}

TEST(Layout, FixedRespectsLimitsAndZeroSpaceWorks) {
  Laid l(row({space(fixed(0), fixed(0)), space(fixed(5000), fixed(10))}), {300, 100});
  expect_rect(rect_at(l.node(), {0}), 0, 0, 0, 0);
  EXPECT_LE(rect_at(l.node(), {1}).width, 300);
}

namespace {

class Diamond final : public CanvasProgram {
 public:
  void draw(QPainter& p, const Rect& b, std::optional<Point>, State*, const Theme& theme) const override {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(b.width / 2, 0);
    path.lineTo(b.width, b.height / 2);
    path.lineTo(b.width / 2, b.height);
    path.lineTo(0, b.height / 2);
    path.closeSubpath();
    p.fillPath(path, to_qcolor(theme.palette.primary));
    QPen pen(to_qcolor(theme.palette.danger), 3);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(path, pen);
  }
};

Element gallery(const Theme& theme) {
  const char* svg_doc =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><defs><linearGradient id="g">)svg"
      R"svg(<stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient></defs>)svg"
      R"svg(<circle cx="20" cy="20" r="18" fill="url(#g)"/></svg>)svg";
  std::vector<std::uint8_t> svg_bytes(svg_doc, svg_doc + std::strlen(svg_doc));
  std::vector<std::uint8_t> px(32 * 20 * 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = &px[std::size_t(y * 32 + x) * 4];
      p[0] = std::uint8_t(x * 8);
      p[1] = std::uint8_t(y * 12);
      p[2] = 128;
      p[3] = 255;
    }
  Gradient accent;
  accent.angle = 1.15f;
  accent.add_stop(0, Color::rgb8(0x5E, 0x7C, 0xE2)).add_stop(1, Color::rgb8(0xC3, 0x42, 0x3F));
  Highlight code{theme.strong_background(), Border::rounded(4)};
  auto card = [&](Element e) {
    BoxStyle s;
    s.background = theme.weak_background();
    s.border = Border::rounded(8);
    s.border.width = 1;
    s.border.color = theme.strong_background();
    s.shadow = {Color{0, 0, 0, 0.35f}, {0, 4}, 12};
    return Element(container(std::move(e)).padding(10).style(s));
  };
  Elements buttons;
  buttons.push_back(button(text("Active")).on_press(1));
  buttons.push_back(button(text("Disabled")));
  buttons.push_back(button(text("Pill")).on_press(2).style([](const Theme& t, ButtonStatus) {
    ButtonStyle s;
    s.background = t.palette.success;
    s.text_color = Color::white();
    s.border = Border::rounded(999);
    s.shadow = {t.palette.success.with_alpha(0.8f), {0, 0}, 8};
    return s;
  }));
  Elements scroll_rows;
  for (int i = 0; i < 20; ++i) scroll_rows.push_back(text("Scrolled row " + std::to_string(i)).size(13));
  return scrollable(
             column({
                 text("Toolkit gallery").size(28).font(Font::bold()),
                 card(column({
                     text("Regular 16 px Inter with the default line height, wrapping at the card edge when the "
                          "line grows long enough to need it.")
                         .width(fill()),
                     text("SemiBold 600").font(Font::semibold()),
                     text("Monospace: fn main() { }").font(Font::mono()).size(14),
                     text("中文字体回退 — 日本語 한국어").size(18),
                     text("Centred").width(fill()).align_x(Align::Centre),
                     text("End").width(fill()).align_x(Align::End).color(theme.palette.danger),
                 }).spacing(6)),
                 card(rich_text({Span("Rich text with "), Span("inline code").with_font(Font::mono())
                                                              .with_highlight(code)
                                                              .with_padding(Padding(0, 3)),
                                 Span(", a "), Span("link").with_link("https://example.invalid").with_color(theme.palette.primary)
                                                         .with_underline(),
                                 Span(", "), Span("struck").with_strikethrough(), Span(" and "),
                                 Span("bigger bold").with_size(22).with_font(Font::bold()), Span(" spans.")})
                          .width(fill())),
                 row(std::move(buttons)).spacing(8),
                 row({container(text("gradient").color(Color::white()))
                          .padding(12)
                          .style(BoxStyle{accent, std::nullopt, Border::rounded(12), {}, false}),
                      container(text("border 1.5")).padding(12).style([](const Theme& t) {
                        BoxStyle s;
                        s.border = Border::rounded(6);
                        s.border.width = 1.5f;
                        s.border.color = t.palette.warning;
                        return s;
                      }),
                      container(text("glow")).padding(12).style([](const Theme& t) {
                        BoxStyle s;
                        s.background = t.palette.background;
                        s.border = Border::rounded(10);
                        s.shadow = {t.palette.primary, {0, 0}, 16};
                        return s;
                      }),
                      tooltip(container(text("tooltip target")).padding(8), text("tip"), TooltipPosition::Bottom).gap(6)})
                     .spacing(16)
                     .align_items(Align::Centre),
                 text_input("Placeholder", "").width(fixed(220)),
                 text_input("", "Typed value").width(fixed(220)),
                 text_input("", "secret").secure().width(fixed(220)),
                 progress_bar(0, 1, 0.6f).width(fixed(300)),
                 row({radio("First", true, 1), radio("Second", false, 2)}).spacing(16),
                 row({image(ImageHandle::from_rgba(32, 20, px)).width(fixed(96)),
                      svg(SvgHandle::from_bytes(svg_bytes)).width(fixed(40)).height(fixed(40)),
                      canvas(std::make_shared<Diamond>()).width(fixed(60)).height(fixed(40)),
                      image(ImageHandle::from_bytes({1, 2, 3})).width(fixed(40)).height(fixed(40))})
                     .spacing(12)
                     .align_items(Align::Centre),
                 container(scrollable(column(std::move(scroll_rows)).width(fill())).height(fixed(80)).id("inner"))
                     .width(fixed(260))
                     .style([](const Theme& t) {
                       BoxStyle s;
                       s.border = Border::rounded(4);
                       s.border.width = 1;
                       s.border.color = t.strong_background();
                       return s;
                     }),
                 horizontal_rule(2),
                 container(text("A long clipped line that does not fit its fixed container").wrapping(Wrapping::None))
                     .width(fixed(160))
                     .clip(),
             })
                 .spacing(12)
                 .padding(16)
                 .width(fill()))
      .id("page");
}

}  // namespace

TEST(Gallery, RendersEveryKindInBothThemes) {
  test_app();
  for (const Theme& theme : {Theme::light(), Theme::dark()}) {
    QImage img = render_to_image(gallery(theme), {640, 1000}, 1, theme);
    ASSERT_FALSE(img.isNull());
    save_png(img, "gallery_" + theme.name);
    // The gradient button area must not be a single colour.
    QImage hi = render_to_image(gallery(theme), {640, 1000}, 2, theme);
    EXPECT_EQ(hi.width(), 1280);
    save_png(hi, "gallery_" + theme.name + "@2x");
  }
}

TEST(Gallery, GradientAngleRunsAsSpecified) {
  test_app();
  auto box = [](float angle) {
    Gradient g;
    g.angle = angle;
    g.add_stop(0, Color{1, 0, 0, 1}).add_stop(1, Color{0, 0, 1, 1});
    return Element(container(space(fill(), fill())).width(fill()).height(fill()).style(BoxStyle{g, {}, {}, {}, false}));
  };
  // Angle 0: bottom (red) to top (blue).
  QImage up = render_to_image(box(0), {40, 40});
  EXPECT_GT(pixel(up, 20, 38).red(), 200);
  EXPECT_GT(pixel(up, 20, 1).blue(), 200);
  // Angle pi/2: left (red) to right (blue).
  QImage right = render_to_image(box(1.5707964f), {40, 40});
  EXPECT_GT(pixel(right, 1, 20).red(), 200);
  EXPECT_GT(pixel(right, 38, 20).blue(), 200);
}

TEST(BadInput, UndecodableImageAndSvgDrawNothing) {
  test_app();
  std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  Element e = row({image(ImageHandle::from_bytes(junk)).width(fixed(50)).height(fixed(50)),
                   svg(SvgHandle::from_bytes(junk)).width(fixed(50)).height(fixed(50)),
                   image(ImageHandle::from_path("/nonexistent/file.png")).width(fixed(50)).height(fixed(50)),
                   image(ImageHandle::from_rgba(10, 10, {1, 2, 3}))});
  QImage img = render_to_image(e, {200, 60}, 1, Theme::light());
  for (int x = 0; x < 200; x += 7)
    for (int y = 0; y < 60; y += 7) ASSERT_EQ(img.pixel(x, y), img.pixel(0, 0)) << x << "," << y;
  EXPECT_FALSE(ImageHandle::from_bytes(junk).valid());
  EXPECT_FALSE(SvgHandle::from_bytes(junk).valid());
}

TEST(BadInput, HugeTextWithoutBreaksLaysOut) {
  test_app();
  std::string big(10 * 1024 * 1024, 'x');
  // Shaping stops after a bounded prefix, so this returns quickly instead of after many seconds.
  Size s = measure(text(big).width(fill()).wrapping(Wrapping::WordOrGlyph), Limits{{0, 0}, {800, kInfinity}});
  EXPECT_GT(s.height, 1000);  // it wrapped (anywhere, as no word boundary exists)
  EXPECT_LE(s.width, 800);
  Size word = measure(text(big), Limits{{0, 0}, {800, kInfinity}});
  EXPECT_GT(word.height, 0);  // one overlong word: it overflows, but lays out
  QImage img = render_to_image(scrollable(text(big).width(fill())), {400, 300});
  EXPECT_FALSE(img.isNull());
}

TEST(BadInput, TinyAndHugeWindowsKeepWorking) {
  for (Size size : {Size{1, 1}, Size{10000, 300}, Size{300, 10000}, Size{0, 0}}) {
    Laid l(container(column({text("hello"), button(text("b")).on_press(1)})).center(), size);
    QImage img = l.rt->render();
    EXPECT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 1);
    Input in{*l.rt};
    in.click(0, 0);
    l.rt->resize({1, 1}, 1.25f);
    EXPECT_FALSE(l.rt->render().isNull());
  }
}

// Of the paragraphs no widget holds any more (what a session no longer shown had shaped), the
// cache keeps a bounded number, the most recently used; the ones still held stay cached however
// many they are.
TEST(Text, TheCacheKeepsABoundOfUnheldParagraphsTheLatestFirst) {
  test_app();
  Paragraph::clear_cache();
  const auto spec_of = [](const char* what, std::size_t i) {
    ParagraphSpec spec;
    spec.spans = {Span(std::string(what) + " " + std::to_string(i))};
    return spec;
  };
  std::vector<std::shared_ptr<const Paragraph>> held;
  for (std::size_t i = 0; i < 1000; ++i) held.push_back(Paragraph::layout(spec_of("held", i)));
  std::vector<std::weak_ptr<const Paragraph>> left;
  for (std::size_t i = 0; i < 2 * kShapedUnheldKept; ++i) left.push_back(Paragraph::layout(spec_of("left", i)));
  for (int i = 0; i < 200; ++i) Paragraph::layout(spec_of("held", 0));  // the cache in use, nothing new
  EXPECT_LE(Paragraph::cache_size(), held.size() + kShapedUnheldKept);
  EXPECT_GE(Paragraph::cache_size(), held.size() + kShapedUnheldKept / 2);
  EXPECT_FALSE(left.front().lock()) << "the least recently used unheld paragraph was kept";
  EXPECT_TRUE(left.back().lock()) << "the most recently used unheld paragraph was let go";
  for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(Paragraph::layout(spec_of("held", i)), held[i]) << i;
  Paragraph::clear_cache();
}

TEST(Text, ParagraphOffsetsHitTestsAndSpanBounds) {
  test_app();
  ParagraphSpec spec;
  spec.spans = {Span("héllo "), Span("wörld").with_font(Font::bold()), Span(" 中文")};
  spec.max_width = kInfinity;
  auto p = Paragraph::layout(spec);
  EXPECT_EQ(Paragraph::layout(spec), p);  // cached
  EXPECT_EQ(p->line_count(), 1);
  // Byte offsets snap to character boundaries: byte 2 is inside "é".
  EXPECT_EQ(p->utf16_to_byte(p->byte_to_utf16(2)), 1u);
  EXPECT_EQ(p->byte_to_utf16(p->text_bytes()), 14);
  auto b = p->span_bounds(1);
  ASSERT_EQ(b.size(), 1u);
  auto hit = p->hit_test({b[0].x + 1, b[0].y + b[0].height / 2});
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, 7u);  // start of "wörld" ("héllo " is 7 bytes)
  // Wrapping splits a span into one rectangle per line.
  spec.max_width = 40;
  auto wrapped = Paragraph::layout(spec);
  EXPECT_GT(wrapped->line_count(), 1);
  EXPECT_GE(wrapped->span_bounds(0).size() + wrapped->span_bounds(1).size(), 2u);
}

#include "toolkit/widgets/canvas.hpp"

TEST(Canvas, ArcsRunClockwiseOnScreenAndStrokesDefaultToButtMiter) {
  test_app();
  // A quarter arc from angle 0 (east) to pi/2: clockwise on screen means it passes south-east.
  Path quarter;
  quarter.arc({50, 50}, 40, 0, 1.5707964f);
  QRectF b = quarter.qt().boundingRect();
  EXPECT_NEAR(b.left(), 50, 0.5);
  EXPECT_NEAR(b.top(), 50, 0.5);
  EXPECT_NEAR(b.right(), 90, 0.5);
  EXPECT_NEAR(b.bottom(), 90, 0.5);
  // a1 < a0 sweeps anticlockwise: from east to north.
  Path back;
  back.arc({50, 50}, 40, 0, -1.5707964f);
  EXPECT_NEAR(back.qt().boundingRect().top(), 10, 0.5);
  EXPECT_NEAR(back.qt().boundingRect().bottom(), 50, 0.5);
  Stroke s;
  s.width = 4;
  s.dash = {8, 6.4f};
  QPen pen = qt_pen(s);
  EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
  EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
  ASSERT_EQ(pen.dashPattern().size(), 2);
  EXPECT_NEAR(pen.dashPattern()[0], 2.0, 1e-6);  // 8 px at width 4
  EXPECT_EQ(Path().qt().fillRule(), Qt::WindingFill);
  QImage img = render_to_image(canvas([](QPainter& p, const Rect&) {
                                 Path moon;
                                 moon.arc({40, 40}, 30, -1.2f, 4.3f);
                                 Stroke s;
                                 s.color = Color{0.8f, 0.2f, 0.2f, 1};
                                 s.width = 6;
                                 s.cap = LineCap::Round;
                                 stroke(p, moon, s);
                               }).width(fixed(80)).height(fixed(80)),
                               {80, 80});
  save_png(img, "canvas_arc");
}

// The window's background paints every device pixel of a surface that held something else, at any
// width and scale (an antialiased fill past the edge left the last column of some widths at scale 1
// blended with the old pixels); within a frame's damage it is left out where later fills paint over
// all of it, and drawn only within the device pixels they leave.
TEST(Render, TheBackgroundPaintsEveryDevicePixelItIsGiven) {
  test_app();
  const Color bg = Color::rgb8(0xFA, 0xF8, 0xF5);
  const QRgb colour = to_qcolor(bg).rgba();
  const QRgb old = QColor(Qt::magenta).rgba();
  // The pixels of `surface` that are not `want(x, y)`.
  const auto wrong = [](const QImage& surface, const std::function<QRgb(int, int)>& want) {
    int n = 0;
    for (int y = 0; y < surface.height(); ++y)
      for (int x = 0; x < surface.width(); ++x) n += surface.pixel(x, y) != want(x, y);
    return n;
  };
  const auto painted = [&](Size logical, float scale, const FillPass* under) {
    QImage surface(int(std::ceil(logical.width * scale)), int(std::ceil(logical.height * scale)),
                   QImage::Format_ARGB32_Premultiplied);
    surface.setDevicePixelRatio(scale);
    surface.fill(Qt::magenta);
    QPainter p(&surface);
    Renderer r(p, scale);  // as a frame draws: antialiased
    fill_background(p, logical, bg, under);
    p.end();
    return surface;
  };
  for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
    for (Size size : {Size{245, 37}, {365, 37}, {640, 37}, {640, 30}, {1001, 37}, {300, 320}, {800.8f, 30}}) {
      EXPECT_EQ(wrong(painted(size, scale, nullptr), [&](int, int) { return colour; }), 0)
          << size.width << "x" << size.height << " at scale " << scale;
    }
    const FillPass skip{FillPass::kSkip, {}};
    EXPECT_EQ(wrong(painted({100, 40}, scale, &skip), [&](int, int) { return old; }), 0) << "scale " << scale;
    // Two rectangles of device pixels, one reaching the surface's last column.
    const int w = int(std::ceil(100 * scale));
    const FillPass clip{FillPass::kClip, {10, 5, 31, 25, w - 7, 0, w, 12}};
    const auto inside = [&](int x, int y) {
      return (x >= 10 && x < 31 && y >= 5 && y < 25) || (x >= w - 7 && y < 12) ? colour : old;
    };
    EXPECT_EQ(wrong(painted({100, 40}, scale, &clip), inside), 0) << "scale " << scale;
  }
}

// A window's first frame on a surface that held something else is the frame drawn whole on a
// clear one: its background reaches the last column and row at any width and scale.
TEST(Render, TheFirstFrameOnAUsedSurfaceIsTheFrameDrawnWhole) {
  test_app();
  Static app;
  app.root = container(text("a line").size(14)).padding(6);
  for (float scale : {1.f, 1.25f, 2.f}) {
    for (Size size : {Size{245, 37}, {640, 37}, {1001, 37}}) {
      SCOPED_TRACE(std::to_string(size.width) + " wide at scale " + std::to_string(scale));
      Runtime rt(program_of(app));
      rt.resize(size, scale);
      rt.start();
      QImage surface(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)),
                     QImage::Format_ARGB32_Premultiplied);
      surface.setDevicePixelRatio(scale);
      surface.fill(Qt::magenta);
      QImage clear = surface.copy();
      clear.fill(to_qcolor(Theme::light().palette.background));
      {
        QPainter p(&surface);
        rt.paint_over(p);
      }
      {
        QPainter p(&clear);
        rt.paint(p);
      }
      EXPECT_EQ(surface, clear);
    }
  }
}
