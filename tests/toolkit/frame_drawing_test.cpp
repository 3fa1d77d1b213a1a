// Frames drawn over the last one: shadows, rounded and bordered boxes, rich text kept in place,
// damage within a changing scene, boxes covered by opaque ones, and glyphs kept while frames draw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/render/shadow.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

TEST(Render, ShadowUnderAnOpaqueBoxIsDrawnAsBefore) {
  test_app();
  // An opaque fill paints over the middle of its shadow, which is then left out. A fill of
  // alpha just under one is drawn fully opaque as well but takes the whole shadow: both must
  // give the same pixels, at whole and fractional positions and at scale 2.
  auto box = [](float alpha, Color shadow, Padding pad) {
    BoxStyle s;
    s.background = Color{0.2f, 0.4f, 0.8f, alpha};
    s.border = Border::rounded(14);
    s.shadow = Shadow{shadow, {0, 6}, 18};
    return container(container(space(fixed(150), fixed(90))).style(s)).padding(pad);
  };
  const Color black = Color::black().with_alpha(0.45f);
  for (float scale : {1.f, 2.f}) {
    for (Padding pad : {Padding(40), Padding(40.5f, 37.25f, 40, 41.5f)}) {
      QImage whole = render_to_image(box(0.99999f, black, pad), {260, 200}, scale);
      QImage pieces = render_to_image(box(1.f, black, pad), {260, 200}, scale);
      EXPECT_EQ(whole, pieces) << "scale " << scale << ", left " << pad.left;
    }
  }
  // Tinted shadows are kept per colour: another colour on the same box is not the first one.
  QImage red = render_to_image(box(1.f, Color{1, 0, 0, 0.6f}, Padding(40)), {260, 200}, 1);
  QRgb below = red.pixel(115, 140);  // just under the box, in its shadow
  EXPECT_GT(qRed(below), qBlue(below) + 40);
  // At rest the tinted pictures go and their masks stay: drawn again, the same pixels, from the
  // masks as from nothing (their masks let go by two frames that tinted none).
  EXPECT_GT(rest_shadow_pictures(), 0u);
  EXPECT_EQ(rest_shadow_pictures(), 0u);
  EXPECT_EQ(render_to_image(box(1.f, Color{1, 0, 0, 0.6f}, Padding(40)), {260, 200}, 1), red);
  rest_shadow_pictures();
  let_go_unused_shadow_masks();
  let_go_unused_shadow_masks();
  EXPECT_EQ(render_to_image(box(1.f, Color{1, 0, 0, 0.6f}, Padding(40)), {260, 200}, 1), red);
}

TEST(Render, BigShadowsDrawnInPiecesMatchTheWholePicture) {
  test_app();
  // A big box's shadow is drawn from a small box's picture with its middle stretched: the pixels
  // must be those of the whole blurred picture drawn under the box (boxes big along one or both
  // axes, uneven corners, a small box, two scales; opaque and translucent fills).
  struct Case {
    float w, h;
    std::array<float, 4> radius;
    float blur, scale;
  };
  const Case cases[] = {{600, 300, {14, 14, 14, 14}, 18, 1}, {600, 300, {14, 14, 14, 14}, 18, 2},
                        {260, 700, {4, 20, 0, 8}, 12, 1},     {700, 90, {30, 30, 30, 30}, 8, 1},
                        {120, 80, {10, 10, 10, 10}, 18, 1}};
  for (const Case& c : cases) {
    for (float alpha : {1.f, 0.5f}) {
      const Rect box{40, 40, c.w, c.h};
      const Background bg = Color{0.2f, 0.4f, 0.8f, alpha};
      Border border;
      border.radius = c.radius;
      const Shadow shadow{Color::black().with_alpha(0.45f), {0, 6}, c.blur};
      auto canvas = [&c] {
        QImage img(int((c.w + 80) * c.scale), int((c.h + 80) * c.scale), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(c.scale);
        img.fill(Qt::white);
        return img;
      };
      QImage got = canvas();
      {
        QPainter p(&got);
        paint_quad(p, box, bg, border, shadow);
      }
      QImage want = canvas();
      {
        QPainter p(&want);
        const int blur = int(std::ceil(c.blur * c.scale));
        const QImage picture = box_shadow_picture(int(std::ceil(c.w * c.scale)), int(std::ceil(c.h * c.scale)), blur,
                                                  c.radius, c.scale, to_qcolor(shadow.color));
        const float margin = float(shadow_margin(blur)) / c.scale;
        p.drawImage(QRectF(box.x - margin, box.y + 6 - margin, picture.width() / c.scale, picture.height() / c.scale),
                    picture);
        paint_quad(p, box, bg, border, Shadow{});
      }
      EXPECT_EQ(got, want) << c.w << "x" << c.h << " at scale " << c.scale << ", fill alpha " << alpha;
    }
  }
}

TEST(Render, AShadowIsThreeBoxBlursOfItsBox) {
  test_app();
  // The box's outline, antialiased, blurred three times along the rows and then the columns by a
  // box of 2r + 1 pixels (the edge pixels repeat beyond the picture), each sum divided by its
  // count as integers: the picture's alpha must be exactly that, for blurs of every size (the
  // largest reach 2r + 1 above 255).
  const auto reference = [](int w, int h, int blur, float radius) {
    const int r = shadow_blur_radius(blur), margin = shadow_margin(blur), n = 2 * r + 1;
    QImage img(w + 2 * margin, h + 2 * margin, QImage::Format_Alpha8);
    img.fill(0);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.fillPath(rounded_path(QRectF(margin, margin, w, h), {radius, radius, radius, radius}), Qt::black);
    }
    const int iw = img.width(), ih = img.height();
    std::vector<int> a(std::size_t(iw) * std::size_t(ih)), b(a.size());
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x) a[std::size_t(y * iw + x)] = img.constScanLine(y)[x];
    // One pass along a line of `count` values `step` apart: each value the sum of the 2r + 1
    // around it over n, from the line's running totals (the values beyond an end are the end's).
    std::vector<long> totals;
    const auto pass = [&](const std::vector<int>& from, std::vector<int>& to, int start, int step, int count) {
      totals.assign(std::size_t(count) + 1, 0);
      for (int i = 0; i < count; ++i) totals[std::size_t(i) + 1] = totals[std::size_t(i)] + from[std::size_t(start + i * step)];
      for (int i = 0; i < count; ++i) {
        const int lo = std::max(i - r, 0), hi = std::min(i + r, count - 1);
        const long sum = totals[std::size_t(hi) + 1] - totals[std::size_t(lo)] +
                         long(std::max(r - i, 0)) * from[std::size_t(start)] +
                         long(std::max(i + r - (count - 1), 0)) * from[std::size_t(start + (count - 1) * step)];
        to[std::size_t(start + i * step)] = int(sum / n);
      }
    };
    for (int round = 0; round < 3; ++round) {
      for (int y = 0; y < ih; ++y) pass(a, b, y * iw, 1, iw);
      for (int x = 0; x < iw; ++x) pass(b, a, x, iw, ih);
    }
    return std::pair{a, iw};
  };
  struct Case {
    int w, h, blur;
    float radius;
  };
  // Besides the small boxes: corners many pixels across, and corners that meet along a side.
  const Case cases[] = {{6, 6, 1, 3},    {40, 24, 6, 3},   {90, 60, 24, 18}, {70, 40, 33, 11},
                        {20, 30, 254, 8}, {16, 16, 256, 4}, {12, 10, 300, 5}, {420, 300, 12, 45},
                        {61, 31, 6, 40},  {35, 200, 3, 17}};
  for (const Case& c : cases) {
    const QImage got = box_shadow_picture(c.w, c.h, c.blur, {c.radius, c.radius, c.radius, c.radius}, 1, Qt::white);
    const auto [want, width] = reference(c.w, c.h, c.blur, c.radius);
    ASSERT_EQ(got.width(), width) << "blur " << c.blur;
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        differing += qAlpha(got.pixel(x, y)) != want[std::size_t(y * width + x)];
    EXPECT_EQ(differing, 0) << c.w << "x" << c.h << " blurred by " << c.blur;
    // In a colour, the pixels are the colour taken in by that alpha as the painter would do it.
    QImage mask(got.size(), QImage::Format_Alpha8);
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) mask.scanLine(y)[x] = uchar(qAlpha(got.pixel(x, y)));
    for (const QColor& colour : {QColor(0, 0, 0, 77), QColor(200, 40, 90, 255), QColor(13, 250, 128, 141)}) {
      QImage want_tinted(got.size(), QImage::Format_ARGB32_Premultiplied);
      want_tinted.fill(colour);
      {
        QPainter p(&want_tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
      }
      EXPECT_EQ(box_shadow_picture(c.w, c.h, c.blur, {c.radius, c.radius, c.radius, c.radius}, 1, colour), want_tinted)
          << c.w << "x" << c.h << " in " << colour.name(QColor::HexArgb).toStdString();
    }
  }
}

TEST(Render, BigRoundedBoxesFillAsOnePath) {
  test_app();
  // A big box fills its middle as a plain rectangle and its ring as a path; the pixels must be
  // those of the whole rounded path filled at once (opaque and translucent, two scales).
  auto reference = [](QRectF r, float radius, QColor c, QSizeF size, float scale) {
    QImage img(int(size.width() * scale), int(size.height() * scale), QImage::Format_RGBA8888_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const float k = radius;
    path.moveTo(r.left() + k, r.top());
    path.lineTo(r.right() - k, r.top());
    path.arcTo(QRectF(r.right() - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
    path.lineTo(r.right(), r.bottom() - k);
    path.arcTo(QRectF(r.right() - 2 * k, r.bottom() - 2 * k, 2 * k, 2 * k), 0, -90);
    path.lineTo(r.left() + k, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * k, 2 * k, 2 * k), 270, -90);
    path.lineTo(r.left(), r.top() + k);
    path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 180, -90);
    path.closeSubpath();
    p.fillPath(path, c);
    return img;
  };
  for (float scale : {1.f, 2.f}) {
    for (float alpha : {1.f, 0.4f}) {
      for (float left : {20.f, 20.5f}) {
        BoxStyle s;
        s.background = Color{0.1f, 0.5f, 0.3f, alpha};
        s.border = Border::rounded(18);
        Element box = container(container(space(fixed(300), fixed(200))).style(s)).padding(Padding(15, 0, 0, left));
        QImage ours = render_to_image(box, {360, 240}, scale, Theme::light(), std::nullopt);
        QImage want = reference(QRectF(left, 15, 300, 200), 18, QColor::fromRgbF(0.1f, 0.5f, 0.3f, alpha), {360, 240}, scale);
        EXPECT_EQ(ours, want) << "scale " << scale << ", alpha " << alpha << ", left " << left;
      }
    }
  }
}

TEST(Render, TallSquareBoxesFillEveryRowOnceAsOneFill) {
  test_app();
  // A tall box with a translucent or shaded background is filled a band of rows at a time: the
  // pixels must be those of one fill of the whole box (no row twice, none left out), at scales
  // whose bands start between logical pixels.
  const auto gradient = [](QRectF r) {
    const double a = double(0.7f) - std::numbers::pi / 2, dx = std::cos(a), dy = std::sin(a);
    const double half = std::max(std::abs(dx) * r.width() / 2, std::abs(dy) * r.height() / 2);
    QLinearGradient g(r.center() - QPointF(dx, dy) * half, r.center() + QPointF(dx, dy) * half);
    g.setColorAt(0, QColor::fromRgbF(0.9f, 0.2f, 0.1f, 1));
    g.setColorAt(1, QColor::fromRgbF(0.1f, 0.3f, 0.8f, 0.5f));
    return QBrush(g);
  };
  for (float scale : {1.f, 1.25f, 2.f}) {
    for (bool shaded : {false, true}) {
      BoxStyle s;
      if (shaded) {
        s.background = Gradient{0.7f, {{0, Color{0.9f, 0.2f, 0.1f, 1}}, {1, Color{0.1f, 0.3f, 0.8f, 0.5f}}}};
      } else {
        s.background = Color{0.1f, 0.5f, 0.3f, 0.4f};
      }
      Element box = container(container(space(fixed(120), fixed(452))).style(s)).padding(Padding(12, 0, 0, 8));
      QImage ours = render_to_image(box, {140, 480}, scale, Theme::light(), std::nullopt);
      QImage want(int(140 * scale), int(480 * scale), QImage::Format_RGBA8888_Premultiplied);
      want.setDevicePixelRatio(scale);
      want.fill(Qt::white);
      {
        QPainter p(&want);
        const QRectF r(8, 12, 120, 452);
        p.fillRect(r, shaded ? gradient(r) : QBrush(QColor::fromRgbF(0.1f, 0.5f, 0.3f, 0.4f)));
      }
      EXPECT_EQ(ours, want) << "scale " << scale << (shaded ? ", shaded" : ", translucent");
    }
  }
}

TEST(Render, TallBoxesWithBordersDrawAsTheirWholeOutline) {
  test_app();
  // A tall box draws the rows clear of its corners as rectangles and only the corner rows through
  // the outline: fill and border must give the pixels of the whole outline filled and stroked at
  // once (uneven and square corners, thin and thick borders, translucent colours, two scales, a
  // box off whole pixels, boxes reaching past the picture).
  struct Case {
    QRectF box;
    std::array<float, 4> radius;
    float border, scale;
  };
  const Case cases[] = {{{20, 10, 400, 460}, {8, 8, 8, 8}, 1, 1},   {{20, 10, 400, 460}, {8, 8, 8, 8}, 1, 2},
                        {{16, 12, 300, 300}, {4, 20, 0, 12}, 2, 1}, {{16, 12, 300, 300}, {0, 0, 0, 0}, 1, 1},
                        {{30, 20, 200, 400}, {14, 14, 14, 14}, 1.5f, 2}, {{20.5f, 10, 300, 300}, {8, 8, 8, 8}, 1, 1},
                        // Longer than the picture, past its top, its bottom or both (a long card
                        // scrolled through).
                        {{20, -300, 400, 1200}, {8, 8, 8, 8}, 1, 1},  {{30.5f, -250.25f, 300, 600}, {12, 12, 12, 12}, 1.5f, 2},
                        {{16, 200.5f, 300, 900}, {4, 20, 0, 12}, 2, 1}};
  for (const Case& c : cases) {
    for (float alpha : {1.f, 0.5f}) {
      const QColor fill = QColor::fromRgbF(0.1f, 0.5f, 0.3f, alpha), line = QColor::fromRgbF(0.7f, 0.2f, 0.1f, 0.6f);
      auto canvas = [&c] {
        QImage img(int(480 * c.scale), int(500 * c.scale), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(c.scale);
        img.fill(Qt::white);
        return img;
      };
      QImage got = canvas();
      {
        QPainter p(&got);
        p.setRenderHint(QPainter::Antialiasing);
        Border border;
        border.radius = c.radius;
        border.with(Color{0.7f, 0.2f, 0.1f, 0.6f}, c.border);
        paint_quad(p, {float(c.box.x()), float(c.box.y()), float(c.box.width()), float(c.box.height())},
                   Color{0.1f, 0.5f, 0.3f, alpha}, border, Shadow{});
      }
      QImage want = canvas();
      {
        QPainter p(&want);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(rounded_path(c.box, c.radius), fill);
        const float w = c.border;
        std::array<float, 4> inner = c.radius;
        for (float& v : inner) v = std::max(0.f, v - w / 2);
        QPen pen(line, w);
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(rounded_path(c.box.adjusted(w / 2, w / 2, -w / 2, -w / 2), inner), pen);
      }
      EXPECT_EQ(got, want) << c.box.width() << "x" << c.box.height() << " border " << c.border << " at scale " << c.scale
                           << ", fill alpha " << alpha;
    }
  }
  // Narrow tall boxes without a border, off whole pixels (a divider line, a thin bar).
  for (QRectF box : {QRectF(196.5, 71.05, 1, 300), QRectF(10.25, 5.5, 2.5, 200), QRectF(40, 20.5, 3, 240)}) {
    for (float alpha : {1.f, 0.5f}) {
      auto canvas = [] {
        QImage img(260, 340, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        return img;
      };
      QImage got = canvas(), want = canvas();
      {
        QPainter p(&got);
        p.setRenderHint(QPainter::Antialiasing);
        paint_quad(p, {float(box.x()), float(box.y()), float(box.width()), float(box.height())}, Color{0.2f, 0.2f, 0.6f, alpha},
                   Border{}, Shadow{});
      }
      {
        QPainter p(&want);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(rounded_path(box, {0, 0, 0, 0}), QColor::fromRgbF(0.2f, 0.2f, 0.6f, alpha));
      }
      EXPECT_EQ(got, want) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << ", alpha " << alpha;
    }
  }
}

namespace {

// One rich paragraph whose words, font and box width the test changes between frames.
struct OneRichText {
  using Message = int;
  std::string words = "alpha beta gamma delta";
  bool mono = false;
  float width = 400;
  Task update(int) { return {}; }
  Element view() const {
    Span s(words);
    if (mono) s.with_font(Font::mono());
    return Element(container(rich_text({s})).width(fixed(width)));
  }
};

}  // namespace

TEST(RichText, ATextKeptInPlaceFollowsEveryChangeOfItsWordsStyleAndWidth) {
  test_app();
  OneRichText app;
  Runtime rt(program_of(app));
  rt.resize({400, 300}, 1);
  rt.start();
  const auto frame = [&] {
    rt.send(0);
    DrawnTextCollector drawn;
    rt.render();
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    return std::pair{lines, rt.layout().children[0].size};
  };
  const auto [wide, wide_size] = frame();
  EXPECT_EQ(wide, std::vector<std::string>{"alpha beta gamma delta"});
  EXPECT_EQ(frame().second, wide_size);  // unchanged: the same shaped paragraph

  app.words = "alpha beta gamma epsilon";
  const auto [epsilon, epsilon_size] = frame();
  EXPECT_EQ(epsilon, std::vector<std::string>{"alpha beta gamma epsilon"});

  app.mono = true;  // the same words in another font: shaped again
  const auto [mono_lines, mono_size] = frame();
  EXPECT_EQ(mono_lines, std::vector<std::string>{"alpha beta gamma epsilon"});
  EXPECT_NE(mono_size, epsilon_size);

  app.width = 60;  // a narrow box: the words wrap onto more lines
  const auto [narrow, narrow_size] = frame();
  EXPECT_GT(narrow.size(), 1u);
  EXPECT_GT(narrow_size.height, mono_size.height);

  app.mono = false;
  app.width = 400;
  app.words = "alpha beta gamma delta";  // back to the first frame
  const auto [again, again_size] = frame();
  EXPECT_EQ(again, wide);
  EXPECT_EQ(again_size, wide_size);
}

namespace {

// A window whose parts change one at a time: a typed line, a selected card with a shadow, a
// translucent veil, a gradient bar, a tinted picture and a scrolled list of rounded rows, one of
// them tall (drawn in pieces: its corners and a picture of its middle rows).
struct ChangingScene {
  using Message = int;
  std::string typed = "draft";
  int selected = 1;
  bool veil = false;
  float bar = 0.3f;
  int rows = 14;
  Align typed_align = Align::Start;
  float list_height = 180;
  bool tall_dark = false;
  Task update(int) { return {}; }
  Element view() const {
    Flex list = column().spacing(6).width(fill());
    for (int i = 0; i < rows; ++i) {
      const bool on = i == selected;
      BoxStyle s;
      s.background = on ? Color::rgb8(0x5E, 0x7C, 0xE2) : Color::rgb8(0xF2, 0xF2, 0xF4);
      s.border = Border::rounded(8);
      s.border.width = 1;
      s.border.color = Color::rgb8(0x30, 0x30, 0x40, 0.4f);
      if (on) s.shadow = Shadow{Color::rgb8(0, 0, 0, 0.35f), {0, 3}, 10};
      const bool tall = i == 2;
      if (tall && tall_dark) {
        s.background = Color::rgb8(0x30, 0x34, 0x44);
        s.border.color = Color::rgb8(0xE2, 0x5E, 0x7C);
      }
      list.push(container(text("row " + std::to_string(i) + (on ? " selected" : "")))
                    .padding(8)
                    .width(fill())
                    .height(tall ? fixed(90) : shrink())
                    .style(s));
    }
    Gradient g;
    g.angle = 90;
    g.add_stop(0, Color::rgb8(0xE2, 0x5E, 0x7C)).add_stop(1, Color::rgb8(0x5E, 0xE2, 0x7C, 0.5f));
    BoxStyle bar_style;
    bar_style.background = g;
    bar_style.border = Border::rounded(4);
    BoxStyle line_style;
    line_style.background = Color::rgb8(0xFF, 0xFF, 0xFF);
    line_style.border = Border::rounded(6);
    line_style.shadow = Shadow{Color::rgb8(0, 0, 0, 0.2f), {0, 1}, 4};
    const std::string picture =
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' r='6' fill='black'/></svg>";
    Element page = column({container(text(typed).size(15)).padding(10).width(fill()).align_x(typed_align).style(line_style),
                           row({svg(SvgHandle::from_bytes({picture.begin(), picture.end()})).width(fixed(16)).height(fixed(16)).tint(
                                    veil ? Color::rgb8(0xE2, 0x5E, 0x7C) : Color::rgb8(0x40, 0x40, 0x40)),
                                container(space(fixed(1), fixed(10))).width(fixed(200 * bar)).style(bar_style),
                                button(text("Send")).on_press(Message(1))})
                               .spacing(8)
                               .align_items(Align::Centre),
                           scrollable(list).id("rows").height(fixed(list_height))})
                        .spacing(10)
                        .padding(Padding(12));
    if (!veil) return page;
    BoxStyle veil_style;
    veil_style.background = Color::rgb8(0x10, 0x10, 0x20, 0.3f);
    return stack({page, container(space(fixed(1), fixed(1))).width(fill()).height(fill()).style(veil_style)});
  }
};

}  // namespace

TEST(Render, AFrameDrawnOverTheLastIsTheFrameDrawnWhole) {
  test_app();
  // Each step changes the scene or hands the window input; after each, the frame drawn over the
  // last one is compared with a new window taken through the same steps and drawn once. So is
  // what the display shows when a window sends it only the pixels each frame says it drew.
  using Step = std::function<void(ChangingScene&, Input&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"nothing changes", [](ChangingScene&, Input&) {}},
      {"a letter typed", [](ChangingScene& s, Input&) { s.typed += "x"; }},
      {"a word removed", [](ChangingScene& s, Input&) { s.typed = "dr"; }},
      {"the typed line moves over", [](ChangingScene& s, Input&) { s.typed_align = Align::End; }},
      {"another card selected", [](ChangingScene& s, Input&) { s.selected = 4; }},
      {"the pointer over the button", [](ChangingScene&, Input& in) { in.move(250, 75); }},
      {"the pointer over a row", [](ChangingScene&, Input& in) { in.move(100, 200); }},
      {"the list scrolled", [](ChangingScene&, Input& in) { in.wheel(100, 200, -1); }},
      {"a row added under the fold", [](ChangingScene& s, Input&) { s.rows = 15; }},
      {"the gradient bar grows", [](ChangingScene& s, Input&) { s.bar = 0.8f; }},
      {"the tall row recoloured", [](ChangingScene& s, Input&) { s.tall_dark = true; }},
      {"a veil over everything, the picture tinted", [](ChangingScene& s, Input&) { s.veil = true; }},
      {"the veil lifted", [](ChangingScene& s, Input&) { s.veil = false; }},
      {"the list cut shorter by a fraction", [](ChangingScene& s, Input&) { s.list_height = 150.4f; }},
      {"the pointer leaves", [](ChangingScene&, Input& in) { in.move(-10, -10); }},
      {"the list scrolled back", [](ChangingScene&, Input& in) { in.wheel(100, 200, 1); }},
  };
  for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
    ChangingScene scene;
    Runtime rt(program_of(scene));
    rt.resize({300, 320}, scale);
    rt.start();
    Input in{rt};
    QImage last = rt.render();
    // A window's backing store: it keeps each frame painted over it.
    QImage surface(last.size(), QImage::Format_ARGB32_Premultiplied);
    surface.setDevicePixelRatio(scale);
    surface.fill(Qt::magenta);
    QImage display = surface.copy();
    QRegion drawn;
    const auto paint_over = [&] {
      QPainter p(&surface);
      rt.paint_over(p, &drawn);
      p.end();
      for (const QRect& r : drawn & QRect(QPoint(0, 0), surface.size())) {
        for (int y = r.top(); y <= r.bottom(); ++y)
          std::memcpy(display.scanLine(y) + r.left() * 4, surface.constScanLine(y) + r.left() * 4, std::size_t(r.width()) * 4);
      }
    };
    // The first frame on the surface is drawn whole, and so is the first one taken down.
    paint_over();
    EXPECT_EQ(drawn, QRegion(QRect(QPoint(0, 0), surface.size())));
    paint_over();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(std::string(steps[i].first) + " at scale " + std::to_string(scale));
      const QImage kept = last.copy();
      steps[i].second(scene, in);
      rt.send(0);
      const QImage frame = rt.render();
      EXPECT_EQ(last, kept) << "a frame handed out earlier changed";

      ChangingScene fresh;
      Runtime whole(program_of(fresh));
      whole.resize({300, 320}, scale);
      whole.start();
      Input again{whole};
      for (std::size_t k = 0; k <= i; ++k) {
        steps[k].second(fresh, again);
        whole.send(0);
      }
      const QImage expected = whole.render();
      ASSERT_EQ(frame.size(), expected.size());
      if (frame != expected) {
        save_png(frame, "damage_drawn");
        save_png(expected, "damage_expected");
        ADD_FAILURE() << "the frame drawn over the last differs from the one drawn whole";
      }
      paint_over();
      if (surface != expected) {
        save_png(surface, "damage_painted_over");
        save_png(expected, "damage_expected");
        ADD_FAILURE() << "the frame painted over the last on a kept surface differs from the one drawn whole";
      }
      if (display != expected) {
        save_png(display, "damage_displayed");
        ADD_FAILURE() << "the pixels sent on to the display leave it showing another frame";
      }
      if (i == 0) {
        EXPECT_TRUE(drawn.isEmpty()) << "nothing changed, yet pixels were drawn";
      } else if (i == 1) {
        EXPECT_LT(drawn.boundingRect().width() * drawn.boundingRect().height(), surface.width() * surface.height() / 4)
            << "a letter typed drew most of the surface";
      }
      last = frame;
    }
  }
}

namespace {

// Opaque boxes over one another (a rounded, bordered panel with a shadow; a square card and a
// rounded one on it) and a line of text that lies across the cards' edges onto the panel: each
// change of the line is drawn within a damage the cards cover part of, so the boxes under them are
// drawn only where the cards leave them, or not at all.
struct CoveredScene {
  using Message = int;
  std::string line = "a line across the edges";
  float card_radius = 0;
  Task update(int) { return {}; }
  Element view() const {
    BoxStyle panel;
    panel.background = Color::rgb8(0xF4, 0xF1, 0xEA);
    panel.border = Border::rounded(10);
    panel.border.width = 1;
    panel.border.color = Color::rgb8(0x30, 0x30, 0x40, 0.5f);
    panel.shadow = Shadow{Color::rgb8(0, 0, 0, 0.3f), {0, 2}, 8};
    BoxStyle card;
    card.background = Color::rgb8(0x2B, 0x4C, 0x9E);
    card.border = Border::rounded(card_radius);
    BoxStyle inner;
    inner.background = Color::rgb8(0xFF, 0xFF, 0xFF);
    inner.border = Border::rounded(6);
    Element cards = column({container(container(space(fixed(1), fixed(1))).width(fixed(60)).height(fixed(24)).style(inner))
                                .padding(Padding(7))
                                .width(fixed(150))
                                .height(fixed(41.5f))
                                .style(card),
                            space(fixed(1), fixed(60))});
    Element label = container(text(line).size(17).color(Color::rgb8(0xC0, 0x30, 0x30))).padding(Padding(30, 0, 0, 40));
    return container(container(stack({cards, label})).padding(Padding(9)).width(fill()).height(fill()).style(panel))
        .padding(Padding(14));
  }
};

}  // namespace

TEST(Render, BoxesUnderOpaqueOnesAreDrawnWhereTheyShow) {
  test_app();
  using Step = std::function<void(CoveredScene&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"the line longer", [](CoveredScene& s) { s.line += " and on"; }},
      {"the line other words", [](CoveredScene& s) { s.line = "words over the edge"; }},
      {"the card rounded", [](CoveredScene& s) { s.card_radius = 9; }},
      {"the line shorter", [](CoveredScene& s) { s.line = "short"; }},
  };
  for (float scale : {1.f, 1.25f, 1.5f}) {
    CoveredScene scene;
    Runtime rt(program_of(scene));
    rt.resize({260, 150}, scale);
    rt.start();
    OverSurface over(rt.render().size(), scale);
    QImage& surface = over.image;
    const auto paint_over = [&] { over.paint_over(rt); };
    paint_over();
    paint_over();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(std::string(steps[i].first) + " at scale " + std::to_string(scale));
      steps[i].second(scene);
      rt.send(0);
      paint_over();
      CoveredScene fresh;
      for (std::size_t k = 0; k <= i; ++k) steps[k].second(fresh);
      Runtime whole(program_of(fresh));
      whole.resize({260, 150}, scale);
      whole.start();
      const QImage expected = whole.render();
      if (surface != expected) {
        save_png(surface, "covered_painted_over");
        save_png(expected, "covered_expected");
        ADD_FAILURE() << "the frame painted over the last differs from the one drawn whole";
      }
    }
  }
}

namespace {

// What a paragraph answers about its text: where points fall, its carets, a range's and each
// span's rectangles.
struct ParagraphAnswers {
  std::vector<std::optional<std::size_t>> hits;
  std::vector<Rect> carets, ranges, spans;
  friend bool operator==(const ParagraphAnswers&, const ParagraphAnswers&) = default;
};
ParagraphAnswers answers_of(const Paragraph& p) {
  ParagraphAnswers a;
  for (float y : {2.f, 20.f, 40.f, 60.f})
    for (float x : {0.f, 33.3f, 120.f, 250.f}) a.hits.push_back(p.hit_test({x, y}, 300, Align::Centre));
  for (std::size_t b = 0; b < p.text_bytes(); b += 7) a.carets.push_back(p.caret_rect(b, 300, Align::Centre));
  a.ranges = p.range_bounds(5, p.text_bytes() - 5, 300, Align::Centre);
  for (std::size_t s = 0; s < p.spec().spans.size(); ++s)
    for (const Rect& r : p.span_bounds(s, 300, Align::Centre)) a.spans.push_back(r);
  return a;
}
QImage drawn(const Paragraph& p) {
  QImage img(320, 120, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter painter(&img);
  p.draw(painter, {6.5f, 4.25f}, Color::rgb8(0x30, 0x30, 0x30), {0, 0, 320, 120}, 300, Align::Centre);
  return img;
}

}  // namespace

// A frame's first few paragraphs measured keep their glyphs for it to draw, a page of them does
// not; a paragraph a whole frame passed by lets them go, and is shaped again when drawn or asked:
// it then gives the same pixels and the same answers as when it had them (lines of mixed sizes,
// so each line's place matters).
TEST(RichText, AParagraphWhoseGlyphsWereLetGoDrawsAndAnswersAsBefore) {
  test_app();
  keep_line_pictures(false);  // the glyphs themselves, not pictures kept of them
  Paragraph::clear_cache();
  let_go_undrawn_glyphs();
  ParagraphSpec spec;
  spec.size = 14;
  spec.max_width = 260;
  spec.spans = {Span("A first line of words that wraps at the box's edge, then "),
                Span("a larger part").with_size(22),
                Span(" and code ").with_font(Font::mono()).with_highlight({Color{0, 0, 0, 0.08f}, Border::rounded(3)}),
                Span("in a line\nof its own, with "), Span("a link").with_link("https://example.invalid").with_underline(),
                Span(" and 中文字 at the end.")};
  const ShapedCounts start = shaped_counts();
  {
    std::vector<std::shared_ptr<const Paragraph>> page;
    ParagraphSpec row;
    for (int i = 0; i < 40; ++i) {
      row.spans = {Span("row " + std::to_string(i) + " of a page measured at once")};
      page.push_back(Paragraph::layout(row));
    }
    EXPECT_LT(shaped_counts().held - start.held, 20u) << "a page of paragraphs measured kept every one's glyphs";
    let_go_undrawn_glyphs();
    EXPECT_EQ(shaped_counts().held, start.held) << "glyphs no frame drew were kept";
  }
  const auto para = Paragraph::layout(spec);
  ASSERT_GE(para->line_count(), 4);
  EXPECT_EQ(shaped_counts().held, start.held + 1) << "the frame's first paragraph measured did not keep its glyphs";
  let_go_undrawn_glyphs();
  EXPECT_EQ(shaped_counts().held, start.held);
  EXPECT_EQ(shaped_counts().reshaped, start.reshaped);

  const QImage first = drawn(*para);
  const ParagraphAnswers before = answers_of(*para);
  EXPECT_EQ(shaped_counts().held, start.held + 1);
  EXPECT_EQ(shaped_counts().reshaped, start.reshaped + 1);
  let_go_undrawn_glyphs();  // the round it was drawn in: kept
  EXPECT_EQ(shaped_counts().held, start.held + 1);
  let_go_undrawn_glyphs();  // a round that did not draw it: let go
  EXPECT_EQ(shaped_counts().held, start.held);

  EXPECT_EQ(answers_of(*para), before);
  let_go_undrawn_glyphs();
  let_go_undrawn_glyphs();
  EXPECT_EQ(drawn(*para), first);
  EXPECT_EQ(shaped_counts().reshaped, start.reshaped + 3);
  keep_line_pictures(true);
}

// A thread's first frame draws most of what its first layout measured (a window's first
// screen): until that frame, a screenful of paragraphs keeps its glyphs, so the first paint
// shapes none of them again; those it did not draw go after it, and later frames keep a few.
TEST(RichText, TheFirstFrameDrawsTheGlyphsItsLayoutShaped) {
  test_app();
  keep_line_pictures(false);
  const auto page = [](const std::string& word) {
    std::vector<std::shared_ptr<const Paragraph>> rows;
    ParagraphSpec row;
    for (int i = 0; i < 40; ++i) {
      row.spans = {Span(word + " " + std::to_string(i) + " of the first screen")};
      rows.push_back(Paragraph::layout(row));
    }
    return rows;
  };
  std::thread first_frame([&] {
    const auto rows = page("label");
    EXPECT_EQ(shaped_counts().held, rows.size()) << "the first layout's paragraphs did not keep their glyphs";
    const std::uint64_t reshaped = shaped_counts().reshaped;
    for (int i = 0; i < 30; ++i) drawn(*rows[std::size_t(i)]);
    EXPECT_EQ(shaped_counts().reshaped, reshaped) << "the first frame shaped its text again";
    let_go_undrawn_glyphs();
    EXPECT_EQ(shaped_counts().held, 30u) << "the first frame kept glyphs it did not draw";
    let_go_undrawn_glyphs();
    const auto later = page("row");
    EXPECT_LT(shaped_counts().held, 20u) << "a later frame's page of paragraphs kept every one's glyphs";
    let_go_undrawn_glyphs();
  });
  first_frame.join();
  keep_line_pictures(true);
}

namespace {

struct ManyRows {
  using Message = int;
  Task update(int) { return {}; }
  Element view() const {
    Flex list = column().spacing(4).width(fill());
    for (int i = 0; i < 150; ++i)
      list.push(text("row " + std::to_string(i) + ": the runner built the branch and every test passed").size(13).width(fill()));
    return scrollable(list).id("rows").width(fill()).height(fill());
  }
};

}  // namespace

// A window keeps the glyphs of the rows it shows, not of every row it measured; rows scrolled
// into view are shaped then, rows scrolled away let theirs go, and scrolled back the rows shaped
// again give the pixels of the first frame.
TEST(RichText, AWindowKeepsTheGlyphsOfTheRowsItShows) {
  test_app();
  Paragraph::clear_cache();
  let_go_undrawn_glyphs();
  let_go_undrawn_glyphs();
  const std::size_t held_before = shaped_counts().held;
  ManyRows scene;
  Runtime rt(program_of(scene));
  rt.resize({320, 200}, 1);
  rt.start();
  OverSurface surface({320, 200}, 1);
  surface.paint_over(rt);
  const QImage top = surface.image.copy();
  const std::uint64_t reshaped_at_top = shaped_counts().reshaped;
  const std::size_t shown = shaped_counts().held - held_before;
  EXPECT_GE(shown, 5u);
  EXPECT_LE(shown, 20u) << "glyphs kept for rows out of view";
  for (int notch = 0; notch < 30; ++notch) {
    rt.dispatch(ev::CursorMoved{{100, 100}});
    rt.dispatch(ev::WheelScrolled{true, 0, -1});
    surface.paint_over(rt);
    EXPECT_LE(shaped_counts().held - held_before, 20u) << "after " << notch + 1 << " notches";
  }
  EXPECT_GT(shaped_counts().reshaped, reshaped_at_top + 20) << "the rows that came into view were not shaped";
  rt.dispatch(ev::WheelScrolled{true, 0, 60});
  surface.paint_over(rt);
  // The rows (the scroll bar, just used, stands out beside them).
  EXPECT_EQ(surface.image.copy(0, 0, 300, 200), top.copy(0, 0, 300, 200));
}

namespace {

// A page of keyed lazy rows, each a line of text and a button; row 116, in view at the end, holds
// a field instead.
struct KeyedPage {
  using Message = int;
  std::vector<int> builds = std::vector<int>(120, 0);
  std::vector<int> pressed;
  Task update(int row) {
    pressed.push_back(row);
    return {};
  }
  Element view() const {
    Flex list = column().spacing(4).width(fill());
    auto* counts = const_cast<std::vector<int>*>(&builds);
    for (int i = 0; i < 120; ++i)
      list.push(measured("row-" + std::to_string(i), lazy(std::uint64_t(i + 1), [i, counts] {
        ++(*counts)[std::size_t(i)];
        if (i == 116) return Element(container(text_input("a field", "").id("field").width(fill())).padding(4));
        return Element(container(row({text("row " + std::to_string(i) + " of the page").size(13).width(fill()),
                                      button(text("Open")).on_press(Msg(i))})
                                     .align_items(Align::Centre))
                           .padding(4));
      })));
    return scrollable(list).id("rows").width(fill()).height(fill());
  }
};

}  // namespace

// Once the window rests, rows far out of view let go of what they built and keep their size;
// the paragraphs they held go; scrolled to, they are built again and draw the pixels they drew
// before, their buttons answer, and a row holding a field keeps everything.
TEST(RestingWindow, RowsFarOutOfViewLetGoAtRestAndComeBackAsTheyWere) {
  KeyedPage scene;
  const auto window = started_runtime(scene, {320, 200});
  Runtime& rt = *window;
  OverSurface surface({320, 200}, 1);
  Input in{rt};
  surface.paint_over(rt);
  EXPECT_EQ(std::count(scene.builds.begin(), scene.builds.end(), 1), 120) << "the column builds every row once";
  in.wheel(100, 100, -400);  // to the end
  surface.paint_over(rt);
  const QImage end = surface.image.copy(0, 0, 300, 200);
  const std::optional<Rect> row60 = rt.measurements().find("row-60");
  ASSERT_TRUE(row60);
  in.wheel(100, 100, 400);  // back to the top
  surface.paint_over(rt);
  const QImage top = surface.image.copy(0, 0, 300, 200);

  const std::size_t cached = Paragraph::cache_size();
  pump_until([] { return false; }, 2000);  // the window rests
  EXPECT_EQ(scene.builds, std::vector<int>(120, 1)) << "letting go builds nothing";
  EXPECT_LT(Paragraph::cache_size() + 80, cached) << "the paragraphs of the rows let go stayed cached";
  surface.paint_over(rt);
  EXPECT_EQ(surface.image.copy(0, 0, 300, 200), top);
  EXPECT_EQ(scene.builds[0], 1) << "a row in view was let go";

  in.wheel(100, 100, -400);
  surface.paint_over(rt);
  EXPECT_EQ(surface.image.copy(0, 0, 300, 200), end) << "rows built again draw otherwise";
  EXPECT_EQ(scene.builds[119], 2) << "the last row, far out of view at rest, was not let go or not built again";
  EXPECT_EQ(scene.builds[116], 1) << "the row with a field was let go";
  EXPECT_LT(std::count(scene.builds.begin(), scene.builds.end(), 2), 40) << "rows out of view were built again";

  in.click(295, 185);  // the last row's button
  EXPECT_EQ(scene.pressed, std::vector<int>{119});
  // Laid out again after the click, a row still let go keeps its rectangle under its id.
  EXPECT_EQ(scene.builds[60], 1);
  EXPECT_EQ(rt.measurements().find("row-60"), row60);
}

// At rest the paragraphs nothing holds go, but for a screen's worth of the latest a frame drew
// (the rows of a session just left, shown again at a switch back without being measured again):
// those only measured, the older drawn ones and a long text go.
TEST(RestingWindow, ARestKeepsOnlyAScreenOfTheLatestDrawnParagraphsNothingHolds) {
  test_app();
  Paragraph::clear_cache();
  const auto left_after = [](const std::string& text, bool drawn) {
    ParagraphSpec spec;
    spec.spans = {Span(text)};
    const auto p = Paragraph::layout(spec);
    if (drawn) (void)p->hit_test({1, 1});  // as a frame drawing it does, it takes its glyphs
    return std::weak_ptr<const Paragraph>(p);
  };
  std::vector<std::weak_ptr<const Paragraph>> drawn, measured;
  for (int i = 0; i < 100; ++i) drawn.push_back(left_after("drawn row " + std::to_string(i), true));
  for (int i = 0; i < 100; ++i) measured.push_back(left_after("measured row " + std::to_string(i), false));
  const auto long_text = left_after(std::string(40 << 10, 'x'), true);
  ASSERT_EQ(Paragraph::cache_size(), 201u);

  let_go_unheld_paragraphs();
  EXPECT_FALSE(long_text.lock()) << "a long text was kept";
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(measured[i].lock()) << "a paragraph no frame drew was kept: " << i;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(bool(drawn[i].lock()), i >= 36) << "drawn row " << i;
  EXPECT_EQ(Paragraph::cache_size(), 64u);
  Paragraph::clear_cache();
}
