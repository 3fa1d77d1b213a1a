// Pictures a frame takes down as one operation keyed by what decides their pixels: canvas
// programs that say their key, the lines of a paragraph and boxes. A frame drawn over the last one must
// still draw every change of them, and taking a frame down no longer runs such a program.
#include <gtest/gtest.h>

#include <QPainter>
#include <QRegion>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "toolkit/render/frame_damage.hpp"
#include "toolkit/render/render.hpp"
#include "toolkit/widgets/widgets.hpp"

using namespace veknative::toolkit;

namespace {

// A filled square whose colour is its key; counts how often it is run.
class Swatch final : public CanvasProgram {
 public:
  Swatch(Color c, int* runs) : c_(c), runs_(runs) {}
  void draw(QPainter& p, const Rect& b, std::optional<Point>, State*, const Theme&) const override {
    ++*runs_;
    p.fillRect(QRectF(2, 2, b.width - 4, b.height - 4), to_qcolor(c_));
  }
  std::optional<float> ink_reach(Size) const override { return 0.f; }
  std::optional<std::uint64_t> picture_key(Size) const override { return PictureKey().add(c_).value; }

 private:
  Color c_;
  int* runs_;
};

struct KeyedScene {
  using Message = int;
  int* runs = nullptr;
  Color swatch = Color::rgb8(0x20, 0x60, 0xA0);
  Color ink = Color::rgb8(0x30, 0x30, 0x30);
  std::string words = "two lines of words\nthat wrap";
  float nudge = 0;
  float cut = 40;  // the height the text's container clips it to
  // A box beside the swatch: a gradient, a border and a shadow.
  Color stop = Color::rgb8(0xE0, 0xC0, 0x40);
  float radius = 4, border_width = 1, blur = 6;
  Point offset{0, 2};
  Task update(int) { return {}; }
  Element view() const {
    Element words_box = container(text(words).size(15).color(ink)).padding(Padding(2, 0, 0, 6 + nudge)).height(fixed(cut)).clip();
    BoxStyle box;
    Gradient g;
    g.angle = 1.2f;
    g.add_stop(0, Color::rgb8(0x40, 0x80, 0xE0)).add_stop(1, stop);
    box.background = g;
    box.border = Border::rounded(radius);
    box.border.width = border_width;
    box.border.color = Color::rgb8(0x20, 0x20, 0x20);
    box.shadow = Shadow{Color::rgb8(0, 0, 0, 0.4f), offset, blur};
    Element boxes = row({canvas(std::make_shared<Swatch>(swatch, runs)).width(fixed(30)).height(fixed(20)),
                         container(space(fixed(50), fixed(14))).style(box)})
                        .spacing(16);
    return column({boxes, words_box}).spacing(8).padding(Padding(6, 6, 6, 12));
  }
};

}  // namespace

TEST(Render, PicturesTakenDownByTheirKeysAreDrawnAtEveryChange) {
  test_app();
  using Step = std::function<void(KeyedScene&)>;
  const std::vector<std::pair<const char*, Step>> steps = {
      {"nothing changes", [](KeyedScene&) {}},
      {"the swatch recoloured", [](KeyedScene& s) { s.swatch = Color::rgb8(0xA0, 0x60, 0x20); }},
      {"the text recoloured", [](KeyedScene& s) { s.ink = Color::rgb8(0xB0, 0x20, 0x20); }},
      {"the text a little more transparent", [](KeyedScene& s) { s.ink.a = 0.85f; }},
      {"the text moved by a fraction of a pixel", [](KeyedScene& s) { s.nudge = 0.35f; }},
      {"the text's clip shorter", [](KeyedScene& s) { s.cut = 24.5f; }},
      {"two words swapped", [](KeyedScene& s) { s.words = "lines two of words\nthat wrap"; }},
      {"one word other", [](KeyedScene& s) { s.words = "lines two of birds\nthat wrap"; }},
      {"the box's gradient", [](KeyedScene& s) { s.stop = Color::rgb8(0xE0, 0x40, 0xC0); }},
      {"the box's corners", [](KeyedScene& s) { s.radius = 7; }},
      {"the box's border", [](KeyedScene& s) { s.border_width = 2; }},
      {"the box's shadow blurred more", [](KeyedScene& s) { s.blur = 9; }},
      {"the box's shadow moved", [](KeyedScene& s) { s.offset = {3, 4}; }},
  };
  for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
    int runs = 0;
    KeyedScene scene;
    scene.runs = &runs;
    Runtime rt(program_of(scene));
    rt.resize({170, 100}, scale);
    rt.start();
    OverSurface over(rt.render().size(), scale);
    QRegion drawn;
    over.paint_over(rt, &drawn);
    over.paint_over(rt, &drawn);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(std::string(steps[i].first) + " at scale " + std::to_string(scale));
      steps[i].second(scene);
      rt.send(0);
      runs = 0;
      over.paint_over(rt, &drawn);
      int fresh_runs = 0;
      KeyedScene fresh;
      fresh.runs = &fresh_runs;
      for (std::size_t k = 0; k <= i; ++k) steps[k].second(fresh);
      Runtime whole(program_of(fresh));
      whole.resize({170, 100}, scale);
      whole.start();
      const QImage expected = whole.render();
      if (over.image != expected) {
        save_png(over.image, "keyed_painted_over");
        save_png(expected, "keyed_expected");
        ADD_FAILURE() << "the frame painted over the last differs from the one drawn whole";
      }
      if (i == 0) {
        EXPECT_TRUE(drawn.isEmpty()) << "nothing changed, yet pixels were drawn";
        EXPECT_EQ(runs, 0) << "taking the frame down ran the program";
      } else if (i == 1) {
        EXPECT_EQ(runs, 1) << "the swatch is run once, for its pixels";
      }
    }
  }
}

TEST(Render, APictureIsTakenDownWhateverThePaintersPenAndBrush) {
  test_app();
  // The operation must be there even when the painter would draw nothing itself, or a changed
  // picture drawn with such a painter would leave no damage; a picture wholly clipped out leaves
  // none.
  QImage like(10, 10, QImage::Format_ARGB32_Premultiplied);
  FrameRecorder recorder(100, 80, 1, like);
  {
    QPainter p(&recorder.device());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::NoBrush);
    record_picture(p, QRectF(10, 10, 20, 20), 7);
    p.setClipRect(QRectF(60, 0, 10, 10));
    record_picture(p, QRectF(10, 10, 20, 20), 8);
  }
  const std::vector<DrawnOp> ops = recorder.take().ops;
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_LE(ops[0].x0, 10);
  EXPECT_GE(ops[0].x1, 30);
}
