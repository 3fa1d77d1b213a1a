// The keyboard's stops of a drawn window as a user meets them: Tab pressed from nowhere once, twice,
// … until the ring comes round to the first stop again; at each, where the window shows the ring,
// what Enter and Space send there and what a click in the middle of the ring sends. The window is
// the view of a record that stays as it is (its messages are kept, not handled), so every stop is
// met in the same window.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

#include "toolkit/runtime/runtime.hpp"

namespace vektest {

struct TabStop {
  QRect ring;                         // where the window's picture changed when Tab reached it
  std::vector<veknative::toolkit::Msg> enter, space, click;  // what each sent there
};

// The stops of the view `view` at `size` (at most `limit`; the walk ends where the ring comes round).
inline std::vector<TabStop> tab_stops(std::function<veknative::toolkit::Element()> view,
                                      std::function<veknative::toolkit::Theme()> theme, veknative::toolkit::Size size,
                                      int limit = 40) {
  namespace tk = veknative::toolkit;
  std::vector<tk::Msg> got;
  auto window = [&] {
    tk::Program p;
    p.update = [&got](tk::Msg m) -> tk::Task {
      got.push_back(std::move(m));
      return tk::Task::unchanged();
    };
    p.view = view;
    p.theme = theme;
    auto rt = std::make_unique<tk::Runtime>(std::move(p));
    rt->resize(size, 1);
    rt->start();
    return rt;
  };
  auto key = [](tk::Runtime& rt, tk::NamedKey named, const char* text, std::uint32_t mods = 0) {
    rt.dispatch(tk::ev::KeyPressed{tk::Key{named, ""}, mods, text});
    rt.dispatch(tk::ev::KeyReleased{tk::Key{named, ""}, mods});
    rt.process_messages();
  };
  const QImage plain = window()->render();
  std::vector<TabStop> stops;
  QImage first;
  for (int n = 1; n <= limit; ++n) {
    auto rt = window();
    for (int i = 0; i < n; ++i) key(*rt, tk::NamedKey::Tab, "\t");
    const QImage ringed = rt->render();
    if (n == 1) first = ringed;
    else if (ringed == first) break;  // round to the first stop
    if (ringed == plain) break;       // Tab moves nothing here
    TabStop stop;
    int left = plain.width(), top = plain.height(), right = -1, bottom = -1;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x)
        if (plain.pixel(x, y) != ringed.pixel(x, y))
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    if (right >= 0) stop.ring = QRect(QPoint(left, top), QPoint(right, bottom));
    got.clear();
    key(*rt, tk::NamedKey::Enter, "\r");
    stop.enter = std::move(got);
    got.clear();
    key(*rt, tk::NamedKey::Space, " ");
    stop.space = std::move(got);
    got.clear();
    if (!stop.ring.isNull()) {
      const tk::Point at{static_cast<float>(stop.ring.center().x()), static_cast<float>(stop.ring.center().y())};
      rt->dispatch(tk::ev::CursorMoved{at});
      rt->dispatch(tk::ev::ButtonPressed{tk::MouseButton::Left});
      rt->dispatch(tk::ev::ButtonReleased{tk::MouseButton::Left});
      rt->process_messages();
    }
    stop.click = std::move(got);
    got.clear();
    stops.push_back(std::move(stop));
  }
  return stops;
}

}  // namespace vektest
