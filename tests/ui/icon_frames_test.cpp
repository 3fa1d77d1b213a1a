// Icons in frames drawn over the last one: a frame takes each icon down as one operation keyed by
// what decides its pixels, so every change of an icon, and of the painter it is drawn with, must
// still be drawn.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icons.hpp"
#include "ui/pictures.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {

// A row of icons: a plain one, a rocking one, one drawn by another canvas under its own opacity
// and clip, one in a container that clips it, a spinner and a pulse ring, each changed by one of
// the fields.
struct IconScene {
  using Message = int;
  IconKind kind = IconKind::Search;
  Color colour = Color::rgb8(0x30, 0x40, 0x90);
  float size = 18;
  float angle = 0;
  float shift = 0;
  float veil_opacity = 0.6f;
  float veil_clip = 10;  // the veiled canvas's own clip: its left this many px
  Color veiled_colour = Color::rgb8(0x90, 0x30, 0x30);
  float clip_height = 20;
  float spin = 0.3f, pulse = 0.1f;  // the spinner's angle, the pulse ring's phase
  Task update(int) { return {}; }
  Element view() const {
    auto veiled = std::make_shared<IconProgram>(veiled_colour, IconKind::Folder);
    const float opacity = veil_opacity, clip = veil_clip;
    Element under = canvas([veiled, opacity, clip](QPainter& p, const Rect& r) {
                      p.save();
                      p.setOpacity(opacity);
                      p.setClipRect(QRectF(0, 0, clip, r.height), Qt::IntersectClip);
                      draw_canvas_program(p, *veiled, r, std::nullopt, nullptr, Theme::light());
                      p.restore();
                    }).width(fixed(22)).height(fixed(22));
    Element cut = container(icon(IconKind::Cloud, 24, colour)).height(fixed(clip_height)).clip();
    Element rocking = canvas(std::make_shared<RockingIconProgram>(colour, angle, IconKind::Download))
                          .width(fixed(22))
                          .height(fixed(22));
    Element spinner = canvas(std::make_shared<SpinnerProgram>(colour, spin)).width(fixed(16)).height(fixed(16));
    Element ring = canvas(std::make_shared<PulseRingProgram>(veiled_colour, pulse)).width(fixed(16)).height(fixed(16));
    return container(row({icon(kind, size, colour), rocking, under, cut, spinner, ring}).spacing(7).align_items(Align::Centre))
        .padding(Padding(9 + shift, 8, 8, 11.5f));
  }
};

// A window's frames painted one over the other on a surface it keeps, as a window paints them
// (the surface held something else before the first).
struct KeptSurface {
  Runtime& rt;
  QImage image;
  QRegion drawn;
  KeptSurface(Runtime& runtime, float scale)
      : rt(runtime), image(runtime.render().size(), QImage::Format_ARGB32_Premultiplied) {
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
  }
  void paint_over() {
    QPainter p(&image);
    rt.paint_over(p, &drawn);
  }
};

// The frame a new window on `scene` draws whole.
template <class Scene>
QImage whole_frame(Scene& scene, Size size, float scale) {
  Runtime whole(program_of(scene));
  whole.resize(size, scale);
  whole.start();
  return whole.render();
}

}  // namespace

TEST(UiIconFrames, EveryChangeOfAnIconIsDrawnInTheFrameOverTheLast) {
  ui_test_app();
  // After each step the frame drawn over the last one, and a kept surface painted over, must be
  // the frame a new window taken through the same steps draws whole.
  using Step = std::function<void(IconScene&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"nothing changes", [](IconScene&) {}},
      {"another colour", [](IconScene& s) { s.colour = Color::rgb8(0x30, 0x90, 0x40); }},
      {"another kind", [](IconScene& s) { s.kind = IconKind::Sun; }},
      {"a colour only a little more transparent", [](IconScene& s) { s.colour.a = 0.9f; }},
      {"the rocking icon turned", [](IconScene& s) { s.angle = 0.22f; }},
      {"turned back a little", [](IconScene& s) { s.angle = 0.1f; }},
      {"the veil's opacity", [](IconScene& s) { s.veil_opacity = 0.3f; }},
      {"the veil's clip", [](IconScene& s) { s.veil_clip = 15; }},
      {"the veiled icon's colour", [](IconScene& s) { s.veiled_colour = Color::rgb8(0x30, 0x90, 0x90); }},
      {"the clipping container shorter by a fraction", [](IconScene& s) { s.clip_height = 13.5f; }},
      {"the spinner turned", [](IconScene& s) { s.spin = 1.1f; }},
      {"the pulse ring's phase", [](IconScene& s) { s.pulse = 0.35f; }},
      {"a bigger icon", [](IconScene& s) { s.size = 21; }},
      {"the row moved by a fraction of a pixel", [](IconScene& s) { s.shift = 0.4f; }},
  };
  for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
    IconScene scene;
    Runtime rt(program_of(scene));
    rt.resize({180, 40}, scale);
    rt.start();
    KeptSurface surface(rt, scale);
    surface.paint_over();
    surface.paint_over();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(std::string(steps[i].first) + " at scale " + std::to_string(scale));
      steps[i].second(scene);
      rt.send(0);
      const QImage frame = rt.render();

      IconScene fresh;
      for (std::size_t k = 0; k <= i; ++k) steps[k].second(fresh);
      const QImage expected = whole_frame(fresh, {180, 40}, scale);
      ASSERT_EQ(frame.size(), expected.size());
      if (frame != expected) {
        save_ui_png(frame, "icon_frame_drawn");
        save_ui_png(expected, "icon_frame_expected");
        ADD_FAILURE() << "the frame drawn over the last differs from the one drawn whole";
      }
      surface.paint_over();
      if (surface.image != expected) {
        save_ui_png(surface.image, "icon_frame_painted_over");
        ADD_FAILURE() << "the frame painted over the last on a kept surface differs from the one drawn whole";
      }
      if (i == 0) {
        EXPECT_TRUE(surface.drawn.isEmpty()) << "nothing changed, yet pixels were drawn";
      }
    }
  }
}

namespace {

// The action icons of a reply at their size, their strokes thinner than a pixel, in a box that
// clips them (as a scrolled transcript does), first not shown, and a box far from them that
// changes with them: the frame that shows them is drawn within damage of two rectangles apart.
struct ThinIconsScene {
  using Message = int;
  bool shown = false;
  Task update(int) { return {}; }
  Element view() const {
    const Color c = Color::rgb8(0x8d, 0x93, 0x9b);
    Element icons = shown ? Element(row({icon(IconKind::Copy, 13, c), icon(IconKind::File, 13, c), icon(IconKind::Image, 13, c),
                                         icon(IconKind::Code, 13, c), icon(IconKind::Monitor, 13, c)})
                                        .spacing(10))
                          : space(fixed(105), fixed(13));
    BoxStyle far;
    far.background = shown ? Color::rgb8(0x30, 0x90, 0x40) : Color::rgb8(0x90, 0x30, 0x40);
    Element shown_row =
        row({icons, space(fill(), fixed(13)), container(space(fixed(20), fixed(20))).style(far)}).align_items(Align::Centre);
    return container(container(shown_row).width(fill()).clip()).width(fill()).padding(Padding(8.45f, 8, 8, 10.5f));
  }
};

}  // namespace

TEST(UiIconFrames, ThinIconsDrawnWithinDamageOfSeveralRectanglesShowTheirWholeFramePixels) {
  ui_test_app();
  ThinIconsScene scene;
  Runtime rt(program_of(scene));
  rt.resize({400, 40}, 1);
  rt.start();
  KeptSurface surface(rt, 1);
  surface.paint_over();
  surface.paint_over();
  scene.shown = true;
  rt.send(0);
  const QImage frame = rt.render();

  ThinIconsScene fresh;
  fresh.shown = true;
  const QImage expected = whole_frame(fresh, {400, 40}, 1);
  if (frame != expected) {
    save_ui_png(frame, "thin_icons_drawn");
    save_ui_png(expected, "thin_icons_expected");
    ADD_FAILURE() << "the frame drawn over the last differs from the one drawn whole";
  }
  surface.paint_over();
  EXPECT_TRUE(surface.image == expected) << "the frame painted over the last on a kept surface differs from the one drawn whole";
  EXPECT_FALSE(surface.drawn.contains(QRect(150, 0, 20, 40))) << "the pixels between the icons and the box were drawn again";
}
