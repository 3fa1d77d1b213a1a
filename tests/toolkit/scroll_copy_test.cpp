// A scroll moves the pixels a surface already shows: a frame drawn over the last one after a
// scroll copies the list's pixels by the scroll and draws what came into view and what else
// changed. Whatever the road, the frame must be the one drawn whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <variant>

#include <QPainter>
#include <QRegion>

#include "harness.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

enum class Rows { Text, Shadows, Gradient, Picture, Sideways, Animated };

// A header, a panel holding a scrolled list of rows of one kind, a footer; maybe a floating pill
// with a shadow over the list's lower part. Heights are multiples of 4 so that the panel lies on
// whole device pixels at every scale used (1, 1.25, 1.5, 2).
struct ListScene {
  using Message = std::variant<int, float>;
  Rows rows = Rows::Text;
  bool overlay = false;
  bool plain_panel = true;  // false: a gradient under the list
  int dark_row = -1;
  float list_height = 200;
  float offset = 0;  // the list's, as it tells it
  Task update(const Message& m) {
    if (const float* y = std::get_if<float>(&m)) offset = *y;
    return {};
  }
  static ImageHandle picture() {
    std::vector<std::uint8_t> px(12 * 12 * 4);
    for (int i = 0; i < 12 * 12; ++i) {
      px[std::size_t(i) * 4] = std::uint8_t(20 * (i % 12));
      px[std::size_t(i) * 4 + 1] = std::uint8_t(20 * (i / 12));
      px[std::size_t(i) * 4 + 2] = 160;
      px[std::size_t(i) * 4 + 3] = std::uint8_t(i % 5 == 0 ? 128 : 255);
    }
    static const ImageHandle handle = ImageHandle::from_rgba(12, 12, std::move(px));
    return handle;
  }
  Element row_of(int i) const {
    BoxStyle s;
    s.background = i == dark_row ? Color::rgb8(0x30, 0x34, 0x44) : Color::rgb8(0xF6, 0xF4, 0xEE);
    Element words = text("row " + std::to_string(i) + " with words").size(13);
    switch (rows) {
      case Rows::Text:
        return container(words).padding(Padding(6)).width(fill()).style(s);
      case Rows::Shadows:
        s.border = Border::rounded(9);
        s.border.width = 1;
        s.border.color = Color::rgb8(0x40, 0x50, 0x60, 0.5f);
        s.shadow = Shadow{Color::rgb8(0, 0, 0, 0.3f), {0, 3}, 8};
        return container(words).padding(Padding(8)).width(fill()).style(s);
      case Rows::Gradient: {
        Gradient g;
        g.angle = 0.7f;
        g.add_stop(0, Color::rgb8(0xE2, 0x5E, 0x7C)).add_stop(1, Color::rgb8(0x5E, 0x7C, 0xE2, 0.6f));
        s.background = g;
        s.border = Border::rounded(6);
        return container(words).padding(Padding(7)).width(fill()).style(s);
      }
      case Rows::Picture:
        return container(row({image(picture()).width(fixed(18)).height(fixed(18)), words}).spacing(6))
            .padding(Padding(5))
            .width(fill())
            .style(s);
      case Rows::Sideways:
        if (i % 3 != 1) return container(words).padding(Padding(6)).width(fill()).style(s);
        return container(scrollable(text("a long line of code that runs on past the edge of the list " + std::to_string(i)).size(13))
                             .direction(ScrollDirection::Horizontal)
                             .id("side" + std::to_string(i))
                             .height(fixed(34)))
            .padding(Padding(4))
            .width(fill())
            .style(s);
      case Rows::Animated:
        if (i % 4 != 2) return container(words).padding(Padding(6)).width(fill()).style(s);
        // A bar that moves across its box with the phase, drawn by the painter at the box.
        return container(row({animation([](float phase) {
                                return Element(canvas([phase](QPainter& p, const Rect& b) {
                                                 p.fillRect(QRectF(0, 0, b.width, b.height), QColor(230, 230, 240));
                                                 p.fillRect(QRectF(phase * (b.width - 6), 0, 6, b.height), QColor(40, 90, 200));
                                               })
                                                   .width(fixed(32))
                                                   .height(fixed(12)));
                              }),
                              words})
                             .spacing(6))
            .padding(Padding(6))
            .width(fill())
            .style(s);
    }
    return words;
  }
  Element view() const {
    Flex list = column().spacing(4).width(fill());
    for (int i = 0; i < 24; ++i) list.push(row_of(i));
    BoxStyle panel;
    if (plain_panel) {
      panel.background = Color::rgb8(0xE8, 0xEC, 0xF0);
    } else {
      Gradient g;
      g.angle = 0;
      g.add_stop(0, Color::rgb8(0xE8, 0xEC, 0xF0)).add_stop(1, Color::rgb8(0xC0, 0xD0, 0xE8));
      panel.background = g;
    }
    Element page = column({space(fill(), fixed(32)),
                           container(scrollable(list)
                                         .id("list")
                                         .width(fixed(240))
                                         .height(fixed(list_height))
                                         .on_scroll([](Viewport v) { return Msg(Message(v.absolute_offset.y)); }))
                               .padding(Padding(8))
                               .style(panel),
                           space(fill(), fixed(20))})
                       .padding(Padding(12));
    if (!overlay) return page;
    BoxStyle pill;
    pill.background = Color::rgb8(0x22, 0x66, 0xCC);
    pill.border = Border::rounded(12);
    pill.shadow = Shadow{Color::rgb8(0, 0, 0, 0.4f), {0, 2}, 8};
    return stack({page, container(container(text("new").size(12)).padding(Padding(4, 10, 4, 10)).style(pill))
                            .width(fill())
                            .height(fill())
                            .padding(Padding(0, 0, 70, 0))
                            .align_x(Align::Centre)
                            .align_y(Align::End)});
  }
};

constexpr Size kWindow{280, 300};

struct Step {
  const char* what;
  std::function<void(ListScene&, Runtime&)> apply;
  bool list_may_shift = true;  // false: the frame must not copy (the list's viewport changed)
};

void wheel(Runtime& rt, float lines) {
  rt.dispatch(ev::CursorMoved{{100, 140}});
  rt.dispatch(ev::WheelScrolled{true, 0, lines});
}
void wheel_pixels(Runtime& rt, float x, float y, float dy) {
  rt.dispatch(ev::CursorMoved{{x, y}});
  rt.dispatch(ev::WheelScrolled{false, 0, dy});
}

const std::vector<Step>& steps() {
  static const std::vector<Step> all = {
      {"a notch down", [](ListScene&, Runtime& rt) { wheel(rt, -1); }},
      {"another notch down", [](ListScene&, Runtime& rt) { wheel(rt, -1); }},
      {"a fraction of a pixel's worth down", [](ListScene&, Runtime& rt) { wheel_pixels(rt, 100, 140, -7.5f); }},
      {"three pixels down", [](ListScene&, Runtime& rt) { wheel_pixels(rt, 100, 140, -3); }},
      {"four pixels down", [](ListScene&, Runtime& rt) { wheel_pixels(rt, 100, 140, -4); }},
      {"a row recoloured as the list moves", [](ListScene& s, Runtime& rt) {
         s.dark_row = 6;
         wheel(rt, -1);
       }},
      {"the pill shown as the list moves", [](ListScene& s, Runtime& rt) {
         s.overlay = true;
         wheel(rt, -1);
       }},
      {"a notch up under the pill", [](ListScene&, Runtime& rt) { wheel(rt, 1); }},
      {"sideways over a row that scrolls", [](ListScene&, Runtime& rt) { wheel_pixels(rt, 100, 140, -30); }},
      {"to the end", [](ListScene&, Runtime& rt) { wheel(rt, -40); }},
      {"a notch past the end", [](ListScene&, Runtime& rt) { wheel(rt, -1); }},
      {"the pill hidden, a notch up", [](ListScene& s, Runtime& rt) {
         s.overlay = false;
         wheel(rt, 1);
       }},
      {"the list made shorter as it moves", [](ListScene& s, Runtime& rt) {
         s.list_height = 180;
         wheel(rt, 1);
       },
       false},
      {"back to the top", [](ListScene&, Runtime& rt) { wheel(rt, 40); }},
  };
  return all;
}

// The frame a runtime of its own draws whole after the first `count` steps.
QImage drawn_whole(const ListScene& start, std::size_t count, float scale, float phase) {
  ListScene scene = start;
  Runtime rt(program_of(scene));
  rt.resize(kWindow, scale);
  rt.start();
  rt.set_animation_phase(phase);
  for (std::size_t k = 0; k < count; ++k) {
    steps()[k].apply(scene, rt);
    rt.send(0);
  }
  return rt.render();
}

// Where two frames differ and by how much, for a failure's message.
std::string difference(const QImage& a, const QImage& b) {
  QRect where;
  int most = 0, count = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (p == q) continue;
      ++count;
      where |= QRect(x, y, 1, 1);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    }
  return std::to_string(count) + " pixels within " + std::to_string(where.x()) + "," + std::to_string(where.y()) + " " +
         std::to_string(where.width()) + "x" + std::to_string(where.height()) + ", by up to " + std::to_string(most);
}

bool whole_device_pixels(double logical, float scale) {
  const double d = logical * double(scale);
  return d == std::round(d);
}

}  // namespace

TEST(ScrollCopy, AScrolledFrameDrawnOverTheLastIsTheFrameDrawnWhole) {
  test_app();
  // Each scene of rows at each scale goes through the steps on a kept surface (a window's backing
  // store) and on what a window sends on to the display (the pixels paint_over says it changed);
  // after each both must show the frame drawn whole. A step that moved the list by whole device
  // pixels over its plain panel copies it; one that moved it by a fraction, did not move it, or
  // changed its viewport does not.
  struct Scene {
    const char* name;
    Rows rows;
    bool plain_panel = true;
  };
  const Scene scenes[] = {{"text", Rows::Text},         {"boxes with shadows", Rows::Shadows},
                          {"gradients", Rows::Gradient}, {"pictures", Rows::Picture},
                          {"rows scrolling sideways", Rows::Sideways},
                          {"an animation", Rows::Animated},
                          {"text over a gradient panel", Rows::Text, false}};
  for (const Scene& sc : scenes) {
    for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
      SCOPED_TRACE(std::string(sc.name) + " at scale " + std::to_string(scale));
      ListScene start;
      start.rows = sc.rows;
      start.plain_panel = sc.plain_panel;
      ListScene scene = start;
      Runtime rt(program_of(scene));
      rt.resize(kWindow, scale);
      rt.start();
      float phase = 0.1f;
      rt.set_animation_phase(phase);
      OverSurface over(rt.render().size(), scale);
      QImage display = over.image.copy();
      QRegion drawn;
      const auto paint_over = [&] {
        over.paint_over(rt, &drawn);
        for (const QRect& r : drawn & over.image.rect())
          for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(display.scanLine(y) + r.left() * 4, over.image.constScanLine(y) + r.left() * 4, std::size_t(r.width()) * 4);
      };
      paint_over();  // drawn whole
      paint_over();  // taken down
      int copies = 0, moves = 0;
      for (std::size_t i = 0; i < steps().size(); ++i) {
        const Step& step = steps()[i];
        SCOPED_TRACE(step.what);
        const float before = scene.offset;
        const std::uint64_t shifted = rt.shifted_frames_drawn();
        step.apply(scene, rt);
        rt.send(0);
        if (sc.rows == Rows::Animated) rt.set_animation_phase(phase += 0.13f);
        paint_over();
        const QImage expected = drawn_whole(start, i + 1, scale, phase);
        if (over.image != expected) {
          save_png(over.image, "scroll_copy_painted_over");
          save_png(expected, "scroll_copy_expected");
          ADD_FAILURE() << "the frame painted over the last differs from the one drawn whole: " << difference(over.image, expected);
        }
        if (display != expected) {
          save_png(display, "scroll_copy_displayed");
          ADD_FAILURE() << "the pixels sent on to the display leave it showing another frame: " << difference(display, expected);
        }
        const double moved = double(scene.offset) - double(before);
        const bool copied = rt.shifted_frames_drawn() > shifted;
        // Moved by a viewport or more, nothing of it is left to copy.
        const bool may = step.list_may_shift && moved != 0 && std::abs(moved) < scene.list_height - 1 &&
                         whole_device_pixels(moved, scale) && sc.plain_panel;
        if (moved != 0) ++moves;
        if (copied) ++copies;
        EXPECT_EQ(copied, may) << "moved " << moved << " at scale " << scale;
      }
      if (sc.plain_panel) {
        EXPECT_GE(moves, 8);
        if (scale == 1.f) {
          EXPECT_GE(copies * 3, moves * 2) << "most scrolls at scale 1 copy the list";
        }
      } else {
        EXPECT_EQ(copies, 0) << "a list over a gradient moves what lies under it: never copied";
      }
    }
  }
}

namespace {

struct QuietHost final : WindowHost {
  void request_update() override {}
  void request_update_rect(const Rect&) override {}
  void set_cursor(CursorShape) override {}
  void window_action(const WindowAction&) override {}
  void input_method_changed() override {}
  void exit() override {}
};

}  // namespace

TEST(ScrollCopy, AnimationStepsBeforeAndAfterACopyShowTheFrameDrawnWhole) {
  test_app();
  // A window steps an animation inside the list (drawing over the frame it took down), then a
  // wheel notch copies the list with the animation's stepped pixels in it while the animation is
  // back at the look the frame taken down drew (so its drawing matches that frame's, and only the
  // steps tell its pixels are other), then the animation steps again where it now lies: each time
  // the surface shows the frame drawn whole.
  for (float scale : {1.f, 1.5f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ListScene start;
    start.rows = Rows::Animated;
    ListScene scene = start;
    QuietHost host;
    Runtime rt(program_of(scene), &host);
    rt.resize(kWindow, scale);
    rt.start();
    rt.set_animation_phase(0);
    OverSurface over(drawn_whole(start, 0, scale, 0).size(), scale);
    over.paint_over(rt);
    over.paint_over(rt);
    ASSERT_FALSE(rt.animated_rects().empty());
    const auto step_to = [&](float phase) {
      rt.set_animation_phase(phase);
      rt.step_animations();
      over.paint_over(rt);
    };
    step_to(0.3f);
    EXPECT_EQ(over.image, drawn_whole(start, 0, scale, 0.3f)) << "the step before the scroll";
    const std::uint64_t shifted = rt.shifted_frames_drawn();
    steps()[0].apply(scene, rt);  // a notch down
    rt.send(0);
    rt.set_animation_phase(0);
    over.paint_over(rt);
    EXPECT_EQ(rt.shifted_frames_drawn(), shifted + 1);
    if (over.image != drawn_whole(start, 1, scale, 0)) {
      ADD_FAILURE() << "the copied frame: " << difference(over.image, drawn_whole(start, 1, scale, 0));
    }
    step_to(0.6f);
    if (over.image != drawn_whole(start, 1, scale, 0.6f)) {
      ADD_FAILURE() << "the step after the copy: " << difference(over.image, drawn_whole(start, 1, scale, 0.6f));
    }
  }
}
