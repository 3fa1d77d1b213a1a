// Clicks in the real window of a walk: a control is found where the window draws it now, and the
// click reaches the window as the mouse events the system would deliver, or through the X server
// itself (xdotool) for right clicks and keys.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWindow>

#include "app/app.hpp"
#include "app/window/view_root.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::e2e {

using MessageTest = std::function<bool(const app::Message&)>;

// The first point of `area`, every `step` px row by row, where a press of `button` on the main
// window as it is drawn now publishes a message that `wanted` accepts (with `after_press`, a
// message of those events after the press: a key typed into the field the press focused). The
// window is laid out offscreen from the same App record at the same size, so the point is where
// the real window shows that control.
inline std::optional<QPoint> find_point(const app::App& a, const MessageTest& wanted, QRect area, int step = 4,
                                        toolkit::MouseButton button = toolkit::MouseButton::Left,
                                        const std::vector<toolkit::Event>& after_press = {}) {
  std::vector<app::Message> got;
  toolkit::Program p;
  // The App is only read here, so the view stays as it was: no rebuild after each message.
  p.update = [&got](toolkit::Msg m) -> toolkit::Task {
    if (auto* v = m.get<app::Message>()) got.push_back(*v);
    return toolkit::Task::unchanged();
  };
  p.view = [&a] { return app::view_root(a); };
  p.theme = [&a] { return ui::app_theme(a.appearance); };
  toolkit::Runtime rt(p);
  rt.resize(a.window_size, 1);
  rt.start();
  for (int y = area.top(); y <= area.bottom(); y += step) {
    for (int x = area.left(); x <= area.right(); x += step) {
      const toolkit::Point at{static_cast<float>(x), static_cast<float>(y)};
      rt.dispatch(toolkit::ev::CursorMoved{at});
      got.clear();
      rt.dispatch(toolkit::ev::ButtonPressed{button});
      rt.dispatch(toolkit::ev::ButtonReleased{button});
      for (const auto& e : after_press) rt.dispatch(e);
      rt.process_messages();
      for (const auto& m : got)
        if (wanted(m)) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

// The words the window draws now, laid out offscreen from the same App at the same size, white
// space removed (lines wrap at spaces in English, anywhere in Chinese).
inline std::string drawn_words(const app::App& a) {
  toolkit::Program p;
  p.update = [](toolkit::Msg) { return toolkit::Task::unchanged(); };
  p.view = [&a] { return app::view_root(a); };
  p.theme = [&a] { return ui::app_theme(a.appearance); };
  toolkit::Runtime rt(p);
  rt.resize(a.window_size, 1);
  rt.start();
  toolkit::DrawnTextCollector drawn;
  (void)rt.render();
  std::string words;
  for (const auto& line : drawn.lines())
    for (char c : line.text)
      if (c != ' ' && c != '\n') words += c;
  return words;
}

// The window draws `text` now (white space aside).
inline bool window_shows(const app::App& a, std::string_view text) {
  std::string wanted;
  for (char c : text)
    if (c != ' ' && c != '\n') wanted += c;
  return drawn_words(a).find(wanted) != std::string::npos;
}

// The program's window among the top-level windows.
inline QWindow* main_window() {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible() && w->title() == QStringLiteral("VEKNative")) return w;
  return nullptr;
}

// A move to `at` and a left click there, delivered to the window as the mouse events it receives
// from the system, once the current update is done. (QTest's mouse helpers need a QApplication.)
inline void click(QPoint at) {
  QTimer::singleShot(0, [at] {
    QWindow* w = main_window();
    if (!w) return;
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(w, &move);
    QGuiApplication::sendEvent(w, &press);
    QGuiApplication::sendEvent(w, &release);
  });
}

// Keys typed into the window as the system delivers them, once the current update is done: each
// character of `text` pressed and released, then `last` (Enter, say) when it is not 0.
inline void type_text(const QString& text, Qt::Key last = Qt::Key(0)) {
  QTimer::singleShot(0, [text, last] {
    QWindow* w = main_window();
    if (!w) return;
    auto key = [w](Qt::Key k, const QString& t) {
      QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, t);
      QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, t);
      QGuiApplication::sendEvent(w, &press);
      QGuiApplication::sendEvent(w, &release);
    };
    for (const QChar c : text) {
      const QString t(c);
      const int upper = t.toUpper().at(0).unicode();
      key(upper < 0x80 ? Qt::Key(upper) : Qt::Key_unknown, t);
    }
    if (last == Qt::Key_Return || last == Qt::Key_Enter) key(last, QStringLiteral("\r"));
    else if (last != Qt::Key(0)) key(last, QString());
  });
}

// A stage's step that clicks the text field where typing publishes a message `edited` accepts
// and types `text` into it (then `last`); "found no <what> in the window" when it is not there.
inline std::function<toolkit::Task(std::string&)> type_into(const app::App& a, MessageTest edited,
                                                            std::function<QRect()> area, std::string what, QString text,
                                                            Qt::Key last = Qt::Key(0)) {
  return [&a, edited = std::move(edited), area = std::move(area), what = std::move(what), text, last](std::string& error) {
    const std::vector<toolkit::Event> probe_key = {toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, "x"}, 0, "x"}};
    if (auto at = find_point(a, edited, area(), 6, toolkit::MouseButton::Left, probe_key)) {
      click(*at);
      type_text(text, last);
    } else {
      error = "found no " + what + " in the window";
    }
    return toolkit::Task{};
  };
}

// A point of `area` where a press of `button` publishes a message `wanted` accepts: first looked
// for on a grid three times as coarse (a control of 3 * `step` px or more in both directions is
// always met there, for a ninth of the presses), then, when that finds none, point by point as
// find_point does. For clicks on buttons and rows, where any point of the control does; not for
// text fields, where the point places the caret.
inline std::optional<QPoint> find_click_point(const app::App& a, const MessageTest& wanted, QRect area, int step,
                                              toolkit::MouseButton button = toolkit::MouseButton::Left) {
  if (auto at = find_point(a, wanted, area, step * 3, button)) return at;
  return find_point(a, wanted, area, step, button);
}

// A stage's step that clicks the control `wanted` accepts, looked for in `area()` when the step
// runs; "found no <what> in the window" when it is not there.
inline std::function<toolkit::Task(std::string&)> click_on(const app::App& a, MessageTest wanted,
                                                           std::function<QRect()> area, std::string what,
                                                           int step = 4) {
  return [&a, wanted = std::move(wanted), area = std::move(area), what = std::move(what), step](std::string& error) {
    if (auto at = find_click_point(a, wanted, area(), step))
      click(*at);
    else
      error = "found no " + what + " in the window";
    return toolkit::Task{};
  };
}

// Runs xdotool with `args` against the virtual X server; false when it failed.
inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The pointer moved to the window point `at` by the X server and `action` done there ("click 3",
// "key Right"), once the current update is done. A pointer already there is not moved again:
// `mousemove --sync` waits for a motion that then never comes, and xdotool gives up only after
// about 15 s, the window's loop stopped all the while.
inline void system_input_at(QPoint at, std::string action) {
  QTimer::singleShot(0, [at, action = std::move(action)] {
    QWindow* w = main_window();
    if (!w) return;
    const QPoint g = w->mapToGlobal(at);
    if (QCursor::pos() == g)
      xdotool(action);
    else
      xdotool("mousemove --sync " + std::to_string(g.x()) + " " + std::to_string(g.y()) + " " + action);
  });
}

// A stage's step that right-clicks, through the X server, the control `wanted` accepts for a right
// press, looked for in `area()`.
inline std::function<toolkit::Task(std::string&)> right_click_on(const app::App& a, MessageTest wanted,
                                                                 std::function<QRect()> area, std::string what,
                                                                 int step = 4) {
  return [&a, wanted = std::move(wanted), area = std::move(area), what = std::move(what), step](std::string& error) {
    if (auto at = find_click_point(a, wanted, area(), step, toolkit::MouseButton::Right))
      system_input_at(*at, "click 3");
    else
      error = "found no " + what + " for a right click in the window";
    return toolkit::Task{};
  };
}

}  // namespace veknative::e2e
