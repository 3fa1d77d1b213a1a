#include <gtest/gtest.h>

#include <QMouseEvent>

#include "harness.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "ui/window_control.hpp"

using namespace veknative::ui;
using namespace veknative::toolkit;

namespace {

struct Controls {
  std::vector<std::string> got;
  std::unique_ptr<Runtime> rt;
  Controls() {
    ui_test_app();
    Program p;
    p.update = [this](Msg m) {
      if (auto* s = m.get<std::string>()) got.push_back(*s);
      return Task{};
    };
    p.view = [] {
      const veknative::ui::Palette& pal = palette_for(1);
      return Element(row({window_control_button(std::string("min"), pal, WindowControl::Minimize),
                          window_control_button(std::string("max"), pal, WindowControl::Maximize),
                          window_control_button(std::string("close"), pal, WindowControl::Close)}));
    };
    rt = std::make_unique<Runtime>(std::move(p));
    rt->resize({200, 40}, 1);
    rt->start();
  }
  void mouse(QEvent::Type type, float x, float y) {
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(x, y), QPointF(x, y), b, type == QEvent::MouseButtonPress ? b : Qt::NoButton,
                  Qt::NoModifier);
    rt->handle_qevent(&e);
    rt->process_messages();
  }
};

}  // namespace

TEST(UiWindowControl, ClickNeedsPressAndReleaseOverTheControl) {
  Controls c;
  c.mouse(QEvent::MouseMove, 17, 13);
  c.mouse(QEvent::MouseButtonPress, 17, 13);
  c.mouse(QEvent::MouseButtonRelease, 17, 13);
  EXPECT_EQ(c.got, (std::vector<std::string>{"min"}));
  // Press on the control, drag out, release outside: nothing.
  c.mouse(QEvent::MouseButtonPress, 51, 13);
  c.mouse(QEvent::MouseMove, 150, 35);
  c.mouse(QEvent::MouseButtonRelease, 150, 35);
  // Press outside, move in, release over it: nothing.
  c.mouse(QEvent::MouseButtonPress, 150, 35);
  c.mouse(QEvent::MouseMove, 51, 13);
  c.mouse(QEvent::MouseButtonRelease, 51, 13);
  EXPECT_EQ(c.got, (std::vector<std::string>{"min"}));
  c.mouse(QEvent::MouseMove, 85, 13);
  EXPECT_EQ(c.rt->cursor_shape(), CursorShape::Pointer);
}

TEST(UiWindowControl, CloseTurnsRedWithAWhiteCrossUntilTheFocusIsLost) {
  Controls c;
  const veknative::ui::Palette& pal = palette_for(1);
  c.mouse(QEvent::MouseMove, 71, 3);  // close control, near its top edge (background, not icon)
  QImage hot = c.rt->render();
  save_ui_png(hot, "window_controls_hover_close");
  EXPECT_EQ(QColor(hot.pixel(85, 3)).rgb(), to_qcolor(pal.red).rgb());
  QColor centre(hot.pixel(85, 13));  // the cross's centre
  EXPECT_GT(centre.green(), 235);
  EXPECT_GT(centre.blue(), 235);
  c.rt->dispatch(ev::WindowUnfocused{});
  c.rt->process_messages();
  QImage rest = c.rt->render();
  EXPECT_NE(QColor(rest.pixel(85, 3)).rgb(), to_qcolor(pal.red).rgb());
}
