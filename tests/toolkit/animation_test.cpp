// Animation elements in a window: a step of the animation repaints its own rectangle only, without
// building or laying out the view, and what the window then shows is the frame drawn whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <QPainter>
#include <QRegion>

#include "harness.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

// A window host that takes down what the runtime asks it to repaint.
struct RecordingHost final : WindowHost {
  int updates = 0;
  std::vector<Rect> rects;
  void request_update() override { ++updates; }
  void request_update_rect(const Rect& r) override { rects.push_back(r); }
  void set_cursor(CursorShape) override {}
  void window_action(const WindowAction&) override {}
  void input_method_changed() override {}
  void exit() override {}
};

// A bar that moves across its box with the phase: its pixels differ at every phase.
Element moving_bar(float phase) {
  return canvas([phase](QPainter& p, const Rect& b) {
           p.fillRect(QRectF(0, 0, b.width, b.height), QColor(230, 230, 240));
           p.fillRect(QRectF(phase * (b.width - 6), 0, 6, b.height), QColor(40, 90, 200));
         })
      .width(fixed(30))
      .height(fixed(12));
}

struct SpinnerScene {
  using Message = int;
  std::string label = "working";
  bool animated = true;
  // The animation on a card: a rounded box with a border and a shadow behind it (its middle is
  // drawn as a plain rectangle where a step's clip lies inside it).
  bool boxed = false;
  mutable int views = 0;
  Task update(int) { return {}; }
  Element view() const {
    ++views;
    Flex col = column().spacing(4).padding(6);
    col.push(text(label).size(13));
    Flex line = row().spacing(6);
    line.push(text("left").size(12));
    line.push(animated ? animation(moving_bar) : moving_bar(0));
    line.push(text("right").size(12));
    if (boxed) {
      BoxStyle card;
      card.background = Color{0.97f, 0.95f, 0.9f, 1};
      card.border = Border::rounded(10);
      card.border.width = 1.5f;
      card.border.color = Color{0.4f, 0.5f, 0.6f, 1};
      card.shadow = Shadow{Color{0, 0, 0, 0.3f}, {0, 2}, 6};
      col.push(container(line).padding(Padding(30, 40, 30, 40)).style(card));
    } else {
      col.push(line);
    }
    col.push(text("below the animation").size(12));
    return col;
  }
};

// What a runtime of its own draws whole for `scene` at `phase`.
QImage drawn_whole(const SpinnerScene& scene, float phase, float scale) {
  SpinnerScene copy = scene;
  Runtime whole(program_of(copy));
  whole.resize({240, 150}, scale);
  whole.start();
  whole.set_animation_phase(phase);
  return whole.render();
}

QRegion device_region(const Rect& r, float s) {
  return QRegion(QRect(int(r.x * s) - 1, int(r.y * s) - 1, int(r.width * s) + 3, int(r.height * s) + 3));
}

// A scene's window runtime painting over a surface that keeps its last frame (the first frame
// drawn and taken down), and what a runtime of its own draws whole for the scene.
template <class Scene>
struct OverPainted {
  Scene& scene;
  Size size;
  float scale;
  RecordingHost host;
  Runtime rt;
  QImage surface;
  OverPainted(Scene& s, Size sz, float sc) : scene(s), size(sz), scale(sc), rt(program_of(s), &host) {
    rt.resize(size, scale);
    rt.start();
    rt.set_animation_phase(0);
    surface = QImage(whole(0).size(), QImage::Format_ARGB32_Premultiplied);
    surface.setDevicePixelRatio(scale);
    paint_over();
    paint_over();
  }
  QImage whole(float phase) const {
    Scene copy = scene;
    Runtime w(program_of(copy));
    w.resize(size, scale);
    w.start();
    w.set_animation_phase(phase);
    return w.render();
  }
  void paint_over() {
    QPainter p(&surface);
    rt.paint_over(p);
  }
  void step(float phase) {
    rt.set_animation_phase(phase);
    rt.step_animations();
    paint_over();
  }
};

}  // namespace

TEST(Animation, AStepRepaintsItsOwnRectangleWithoutBuildingTheView) {
  test_app();
  for (auto [scale, boxed] : {std::pair{1.f, false}, {1.25f, false}, {1.5f, false}, {1.f, true}, {1.25f, true}, {1.5f, true}}) {
    SCOPED_TRACE("scale " + std::to_string(scale) + (boxed ? ", on a card" : ""));
    SpinnerScene scene;
    scene.boxed = boxed;
    RecordingHost host;
    Runtime rt(program_of(scene), &host);
    rt.resize({240, 150}, scale);
    rt.start();
    rt.set_animation_phase(0);
    OverSurface over(drawn_whole(scene, 0, scale).size(), scale);
    QImage& surface = over.image;
    const auto paint_over = [&] { over.paint_over(rt); };
    paint_over();
    paint_over();  // the first frame taken down
    ASSERT_EQ(rt.animated_rects().size(), 1u);
    const Rect bar = rt.animated_rects()[0];
    EXPECT_NEAR(bar.width, 30, 0.01);
    EXPECT_NEAR(bar.height, 12, 0.01);

    const int views = scene.views;
    const auto layouts = rt.layouts_done();
    const auto frames = rt.frames_drawn();
    host.updates = 0;
    for (float phase : {0.25f, 0.5f, 0.9f}) {
      SCOPED_TRACE("phase " + std::to_string(phase));
      host.rects.clear();
      rt.set_animation_phase(phase);
      rt.step_animations();
      ASSERT_EQ(host.rects.size(), 1u);
      EXPECT_EQ(host.rects[0].x, bar.x);
      EXPECT_EQ(host.rects[0].y, bar.y);
      const QImage before = surface.copy();
      paint_over();
      const QImage expected = drawn_whole(scene, phase, scale);
      EXPECT_EQ(surface, expected) << "the step left the window other than the frame drawn whole";
      // Nothing outside the animation's rectangle was touched.
      const QRegion outside = QRegion(0, 0, surface.width(), surface.height()) - device_region(bar, scale);
      bool same_outside = true;
      for (const QRect& r : outside)
        same_outside = same_outside && surface.copy(r) == before.copy(r);
      EXPECT_TRUE(same_outside);
      EXPECT_NE(surface, before);
    }
    EXPECT_EQ(scene.views, views) << "a step built the view";
    EXPECT_EQ(rt.layouts_done(), layouts) << "a step laid the view out";
    EXPECT_EQ(rt.frames_drawn(), frames + 3);
    EXPECT_EQ(rt.animation_frames_drawn(), 3u);
    EXPECT_EQ(host.updates, 0);

    // A whole frame after the steps, at the phase the frame taken down was drawn at: the pixels the
    // steps drew over are drawn again, and the label's change too.
    rt.set_animation_phase(0);
    scene.label = "still working";
    rt.send(0);
    paint_over();
    EXPECT_EQ(surface, drawn_whole(scene, 0, scale));

    // A view without an animation asks for no steps.
    scene.animated = false;
    rt.send(0);
    paint_over();
    EXPECT_TRUE(rt.animated_rects().empty());
    host.rects.clear();
    rt.step_animations();
    EXPECT_TRUE(host.rects.empty());
  }
}

namespace {

// A translucent dot moving across an otherwise clear box: whatever lies under the box shows.
Element moving_dot(float phase) {
  return canvas([phase](QPainter& p, const Rect& b) {
           p.setRenderHint(QPainter::Antialiasing);
           p.setPen(Qt::NoPen);
           p.setBrush(QColor(200, 40, 40, 150));
           p.drawEllipse(QPointF(4 + phase * (b.width - 8), b.height / 2), 4, 4);
         })
      .width(fixed(30))
      .height(fixed(12));
}

// A canvas that says how far past its bounds it paints: a line out to `reach` past its right edge.
struct ReachingProgram final : CanvasProgram {
  float reach = 0;
  std::shared_ptr<int> draws = std::make_shared<int>(0);
  void draw(QPainter& p, const Rect& b, std::optional<Point>, State*, const Theme&) const override {
    ++*draws;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 120, 60), 3));
    p.drawLine(QPointF(2, b.height / 2), QPointF(b.width + reach - 2, b.height / 2));
  }
  std::optional<float> ink_reach(Size) const override { return reach; }
};

// A translucent animation with a neighbour whose drawing reaches into the animation's rectangle
// from outside it: a card's shadow, the glyphs of a line below its own box, a canvas painting past
// its bounds; and a canvas far from it.
struct NeighbourScene {
  using Message = int;
  int which = 0;
  std::shared_ptr<ReachingProgram> reaching = std::make_shared<ReachingProgram>();
  std::shared_ptr<ReachingProgram> far = std::make_shared<ReachingProgram>();
  Task update(int) { return {}; }
  Element view() const {
    Element neighbour;
    switch (which) {
      case 0: {
        BoxStyle card;
        card.background = Color{1, 1, 1, 1};
        card.border = Border::rounded(6);
        card.shadow = Shadow{Color{0, 0, 0, 0.5f}, {0, 12}, 8};
        neighbour = column({container(space(fixed(40), fixed(14))).style(card), space(fixed(1), fixed(6)), animation(moving_dot)});
        break;
      }
      case 1:
        // A line box shorter than its glyphs: the descenders hang below it.
        neighbour = column({text("gjpqy").size(48).line_height(0.4f), space(fixed(1), fixed(4)), animation(moving_dot)});
        break;
      default:
        reaching->reach = 12;
        neighbour = row({canvas(reaching).width(fixed(16)).height(fixed(12)), space(fixed(4), fixed(1)), animation(moving_dot)});
        break;
    }
    return column({neighbour, space(fixed(1), fixed(30)), canvas(far).width(fixed(16)).height(fixed(12))}).padding(10);
  }
};

}  // namespace

TEST(Animation, AStepDrawsWhatReachesIntoItsRectangleFromOutside) {
  test_app();
  for (int which : {0, 1, 2}) {
    for (float scale : {1.f, 1.25f, 1.5f}) {
      SCOPED_TRACE("neighbour " + std::to_string(which) + ", scale " + std::to_string(scale));
      NeighbourScene scene;
      scene.which = which;
      OverPainted<NeighbourScene> w(scene, {200, 160}, scale);
      ASSERT_EQ(w.rt.animated_rects().size(), 1u);
      for (float phase : {0.3f, 0.7f}) {
        const int far_draws = *scene.far->draws;
        w.step(phase);
        EXPECT_EQ(*scene.far->draws, far_draws) << "a step drew a canvas far from the animation";
        EXPECT_EQ(w.surface, w.whole(phase)) << "phase " << phase;
      }
    }
  }
}

namespace {

// A translucent animation over a card with a shadow, as a step finds it: alone in its
// rectangle, half cut off by a clipping box, or with a translucent box drawn over it afterwards.
struct BackdropScene {
  using Message = int;
  int which = 0;
  std::string label = "a card";
  Task update(int) { return {}; }
  Element view() const {
    BoxStyle card;
    card.background = Color{0.97f, 0.95f, 0.9f, 1};
    card.border = Border::rounded(8);
    card.shadow = Shadow{Color{0, 0, 0, 0.3f}, {0, 3}, 6};
    Element moving = animation(moving_dot);
    switch (which) {
      case 1:
        moving = container(moving).width(fixed(17)).clip();
        break;
      case 2: {
        BoxStyle veil;
        veil.background = Color{0.2f, 0.6f, 0.3f, 0.4f};
        moving = stack({moving, container(space(fixed(30), fixed(12))).style(veil)});
        break;
      }
      default: break;
    }
    Flex line = row().spacing(12);
    line.push(text(label).size(12));
    line.push(std::move(moving));
    return column({container(line).padding(Padding(14, 18, 14, 18)).style(card), text("below the card").size(12)}).spacing(10).padding(8);
  }
};

}  // namespace

// Later steps copy the pixels kept under the animation and draw it alone over them: each shows the
// frame drawn whole, at a whole and fractional scale, again after a frame changed the view; where
// something is drawn over the animation, each step draws the frame there instead.
TEST(Animation, StepsFromThePixelsKeptUnderTheAnimationShowTheFrameDrawnWhole) {
  test_app();
  for (int which : {0, 1, 2}) {
    for (float scale : {1.f, 1.25f, 1.5f}) {
      SCOPED_TRACE("scene " + std::to_string(which) + ", scale " + std::to_string(scale));
      BackdropScene scene;
      scene.which = which;
      OverPainted<BackdropScene> w(scene, {220, 110}, scale);
      ASSERT_EQ(w.rt.animated_rects().size(), 1u);
      const auto steps = [&](std::initializer_list<float> phases) {
        for (float phase : phases) {
          w.step(phase);
          EXPECT_EQ(w.surface, w.whole(phase)) << "phase " << phase;
        }
      };
      steps({0.2f, 0.45f, 0.7f, 0.95f});
      const auto kept = w.rt.animation_steps_from_kept();
      EXPECT_EQ(kept, which == 2 ? 0u : 3u);
      // The view changes under the animation: a whole frame, and the steps after it keep anew.
      scene.label = "a longer label";
      w.rt.set_animation_phase(0);
      w.rt.send(0);
      w.paint_over();
      EXPECT_EQ(w.surface, w.whole(0));
      steps({0.3f, 0.6f, 0.8f});
      EXPECT_EQ(w.rt.animation_steps_from_kept() - kept, which == 2 ? 0u : 2u);
    }
  }
}

TEST(Animation, AnAnimationScrolledOutOfSightIsNotStepped) {
  test_app();
  struct Scene {
    using Message = int;
    Task update(int) { return {}; }
    Element view() const {
      Flex list = column().spacing(4);
      for (int i = 0; i < 30; ++i) list.push(text("row " + std::to_string(i)).size(12));
      list.push(animation(moving_bar));
      return column({scrollable(list).height(fixed(80)), animation(moving_bar)});
    }
  } scene;
  Runtime rt(program_of(scene));
  rt.resize({160, 120}, 1);
  rt.start();
  (void)rt.render();
  // The one below the list is seen; the one at the list's end is past the list's viewport.
  ASSERT_EQ(rt.animated_rects().size(), 1u);
  EXPECT_GE(rt.animated_rects()[0].y, 80);
}

// A large picture drawn at another size than its own is scaled once for that size and then copied:
// each frame shows its two halves where they fall, the same pixels frame after frame, at a whole
// and a fractional device scale, and nothing of it outside the clip or its own rectangle.
TEST(PictureDrawing, ALargePictureDrawnSmallerShowsItsHalvesFrameAfterFrame) {
  constexpr int kSide = 1024;
  std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kSide + std::size_t(x)) * 4];
      p[0] = x < kSide / 2 ? 255 : 0;
      p[1] = 0;
      p[2] = x < kSide / 2 ? 0 : 255;
      p[3] = 255;
    }
  const ImageHandle picture = ImageHandle::from_rgba(kSide, kSide, std::move(rgba));
  for (float scale : {1.0f, 1.5f}) {
    auto frame = [&] {
      QImage out(int(300 * scale), int(300 * scale), QImage::Format_ARGB32_Premultiplied);
      out.fill(Qt::white);
      QPainter p(&out);
      p.scale(scale, scale);
      Renderer r(p, scale);
      r.push_clip({0, 0, 300, 150});
      r.draw_image(picture, {20, 20, 256, 256}, ContentFit::Fill, 1.f);
      r.pop_clip();
      p.end();
      return out;
    };
    const QImage first = frame();
    EXPECT_EQ(first, frame()) << "scale " << scale;
    auto at = [&](float x, float y) { return first.pixelColor(int(x * scale), int(y * scale)); };
    EXPECT_EQ(at(60, 60), QColor(255, 0, 0)) << "scale " << scale;
    EXPECT_EQ(at(240, 60), QColor(0, 0, 255)) << "scale " << scale;
    EXPECT_EQ(at(60, 200), QColor(Qt::white)) << "scale " << scale;   // under the picture, outside the clip
    EXPECT_EQ(at(10, 60), QColor(Qt::white)) << "scale " << scale;    // beside the picture
    EXPECT_EQ(at(290, 60), QColor(Qt::white)) << "scale " << scale;   // past its right edge
  }
}

namespace {

// Two dots moving across their boxes, each saying how many looks it shows over a cycle: the slow
// one moves 22 pixels a cycle, the fast one 60 (at a device scale of 1.25 and more, more looks
// than the window steps).
Element dot_across(float width) {
  return animation(
      [width](float phase) {
        return canvas([phase](QPainter& p, const Rect& b) {
                 p.setRenderHint(QPainter::Antialiasing);
                 p.setPen(Qt::NoPen);
                 p.setBrush(QColor(30, 90, 200));
                 p.drawEllipse(QPointF(4 + phase * (b.width - 8), b.height / 2), 3.5, 3.5);
               })
            .width(fixed(width))
            .height(fixed(10));
      },
      [](Size box, float scale) { return looks_for_motion((box.width - 8) * scale); });
}

struct PacedScene {
  using Message = int;
  bool animated = true;
  Task update(int) { return {}; }
  Element view() const {
    if (!animated) return text("done").size(12);
    // Far enough apart that nothing drawn after the slow dot reaches its rectangle.
    return column({text("slow").size(12), dot_across(30), space(fixed(1), fixed(60)), text("fast").size(12), dot_across(68)})
        .spacing(6)
        .padding(8);
  }
};

// The paced scene in a window at `scale`, its clock stopped at 0 and its first frame taken down,
// painting over a surface that keeps its last frame.
struct PacedWindow {
  static constexpr Size kSize{120, 150};
  PacedScene scene;
  RecordingHost host;
  Runtime rt;
  QImage surface;
  explicit PacedWindow(float scale)
      : rt(program_of(scene), &host),
        surface(int(std::ceil(kSize.width * scale)), int(std::ceil(kSize.height * scale)), QImage::Format_ARGB32_Premultiplied) {
    rt.resize(kSize, scale);
    rt.start();
    rt.set_animation_time(std::chrono::milliseconds(0));
    surface.setDevicePixelRatio(scale);
    surface.fill(Qt::magenta);
    paint_over();
    paint_over();
  }
  void paint_over() {
    QPainter p(&surface);
    rt.paint_over(p);
  }
};

}  // namespace

TEST(Animation, LooksFollowTheMotionInWholePixelsUpToTheWindowsSteps) {
  struct Case {
    float pixels;
    int looks;
  };
  for (const Case c : {Case{0, 1}, {0.5f, 1}, {1, 1}, {22, 32}, {33, 64}, {60.3f, 64}, {64, 64}, {64.5f, 128}, {200, 256}, {512, 512}, {513, 0}}) {
    EXPECT_EQ(looks_for_motion(c.pixels), c.looks) << c.pixels;
  }
  // A phase falls in the look that starts at or before it; the cycle wraps.
  EXPECT_EQ(animation_look(0.f, 32), 0);
  EXPECT_EQ(animation_look(0.999f, 32), 31);
  EXPECT_EQ(animation_look(1.0f, 32), 0);
  EXPECT_EQ(animation_look(0.5f, 0), -1);
  EXPECT_FLOAT_EQ(animation_look_phase(0.52f, 4), 0.5f);
  EXPECT_FLOAT_EQ(animation_look_phase(0.52f, 0), 0.52f);
}

// Over a cycle of the clock the window wakes only when an animation's look changes, and draws then
// only the animations whose look did: each look shows once, each step changes the pixels it
// draws, and the window shows the frame drawn whole at that moment. Over the next cycle the looks
// that come round again are copied from the pixels kept of them, as exact.
TEST(Animation, AWindowStepsOnlyWhenAnAnimationsLookChanges) {
  test_app();
  for (float scale : {1.f, 1.25f, 1.5f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    PacedWindow win(scale);
    PacedScene& scene = win.scene;
    RecordingHost& host = win.host;
    Runtime& rt = win.rt;
    QImage& surface = win.surface;
    const Size size = PacedWindow::kSize;
    // The frame a window draws whole on a surface of its own.
    const auto whole = [&](int ms) {
      PacedScene copy = scene;
      Runtime w(program_of(copy));
      w.resize(size, scale);
      w.start();
      w.set_animation_time(std::chrono::milliseconds(ms));
      QImage img(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)), QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(scale);
      img.fill(Qt::magenta);
      // Twice: the background's antialiased edge at the last column leaves a trace of what the
      // surface held before, as the window's own first frame does.
      for (int i = 0; i < 2; ++i) {
        QPainter p(&img);
        w.paint(p);
      }
      return img;
    };
    const auto paint_over = [&] { win.paint_over(); };
    ASSERT_EQ(rt.animated_rects().size(), 2u);

    // Three cycles of the clock, as the window's timer runs them: what each step must draw (the
    // animations whose look changed) and which of those looks were drawn before.
    const int looks[2] = {looks_for_motion(22 * scale), looks_for_motion(60 * scale)};
    int shown[2] = {0, 0}, steps_of[2] = {0, 0};
    std::set<std::pair<int, int>> seen;
    std::uint64_t copies = 0;
    int t = 0, wakes = 0, shortest = 1 << 20;
    std::uint64_t all_wakes = 0;
    const auto steps0 = rt.animation_frames_drawn(), looks0 = rt.animation_steps_from_looks();
    while (true) {
      const std::optional<int> wait = rt.next_animation_step_ms();
      ASSERT_TRUE(wait.has_value());
      if (t + *wait >= 3 * kAnimationCycleMs) break;
      t += *wait;
      shortest = std::min(shortest, *wait);
      const bool first_cycle = t < kAnimationCycleMs;
      wakes += first_cycle;
      ++all_wakes;
      const float phase = static_cast<float>(std::fmod(double(t), double(kAnimationCycleMs)) / kAnimationCycleMs);
      bool due = false;
      for (int i = 0; i < 2; ++i) {
        const int look = animation_look(phase, looks[i]);
        if (look == shown[i]) continue;
        due = true;
        shown[i] = look;
        steps_of[i] += first_cycle;
        copies += !seen.insert({i, look}).second;
      }
      host.rects.clear();
      rt.set_animation_time(std::chrono::milliseconds(t));
      rt.step_animations();
      ASSERT_TRUE(due) << "a wake at " << t << " ms with no look changed";
      ASSERT_FALSE(host.rects.empty());
      const QImage before = surface.copy();
      paint_over();
      ASSERT_EQ(surface, whole(t)) << "at " << t << " ms";
      EXPECT_NE(surface, before) << "a step at " << t << " ms changed no pixel";
    }
    EXPECT_EQ(rt.animation_frames_drawn() - steps0, all_wakes);
    EXPECT_GE(shortest, kAnimationStepMs);
    // Each look of the slow dot after the first shows once over the first cycle; the fast one sets
    // the pace: a wake per look of its own, or one per step of the window where it has more.
    EXPECT_EQ(steps_of[0], looks[0] - 1);
    if (looks[1] * kAnimationStepMs <= kAnimationCycleMs) {
      EXPECT_EQ(wakes, looks[1] - 1);
    } else {
      EXPECT_GE(wakes, kAnimationCycleMs / kAnimationStepMs - 2);
      EXPECT_LE(wakes, kAnimationCycleMs / kAnimationStepMs);
    }
    // A look drawn before is copied back, never drawn again.
    EXPECT_GT(copies, 0u);
    EXPECT_EQ(rt.animation_steps_from_looks() - looks0, copies);

    // With the animations gone there is nothing to wake for.
    scene.animated = false;
    rt.send(0);
    paint_over();
    EXPECT_FALSE(rt.next_animation_step_ms().has_value());
  }
}

// A step asked for and then overtaken by a frame drawn whole elsewhere (one that no longer shows
// the animations) is not drawn: the window's next paint draws the frame as it is now.
TEST(Animation, AStepOvertakenByAWholeFrameIsNotDrawn) {
  test_app();
  PacedWindow win(1);
  Runtime& rt = win.rt;
  ASSERT_EQ(rt.animated_rects().size(), 2u);
  rt.set_animation_time(std::chrono::milliseconds(500));
  rt.step_animations();
  ASSERT_FALSE(win.host.rects.empty());
  win.scene.animated = false;
  rt.send(0);
  QImage elsewhere(120, 150, QImage::Format_ARGB32_Premultiplied);
  elsewhere.fill(Qt::magenta);
  for (int i = 0; i < 2; ++i) {  // as the window's surface was: see the background's last column above
    QPainter p(&elsewhere);
    rt.paint(p);
  }
  EXPECT_TRUE(rt.animated_rects().empty());
  const auto steps = rt.animation_frames_drawn();
  win.paint_over();
  EXPECT_EQ(rt.animation_frames_drawn(), steps);
  EXPECT_EQ(win.surface, elsewhere);
}
