// Test helpers: one QGuiApplication for the process, and input through the same Qt events a
// window receives.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <memory>
#include <string>

#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text.hpp"
#include "offscreen_gui.hpp"
#include "test_paths.hpp"

namespace vt = veknative::toolkit;

// The fonts are looked up beside the application's making, as the program does (once per process);
// the rest of their setup is left to ensure_fonts(), so the lookup's thread ends with the lookup.
inline QGuiApplication& test_app() {
  static vt::FontsAhead fonts;
  return vektest::offscreen_gui("toolkit_tests");
}

inline std::string artefact_dir() {
  std::string dir = vektest::test_binary_dir();
  dir += "/artefacts/toolkit";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

inline void save_png(const QImage& img, const std::string& name) {
  QString path = QString::fromStdString(artefact_dir());
  path += QLatin1Char('/');
  path += QString::fromStdString(name);
  path += QLatin1String(".png");
  img.save(path);
}

// A window's backing store, which keeps each frame painted over it: it starts in a colour no frame
// draws, so a pixel a frame should have drawn and did not shows.
struct OverSurface {
  QImage image;
  OverSurface(QSize px, qreal scale) : image(px, QImage::Format_ARGB32_Premultiplied) {
    image.setDevicePixelRatio(scale);
    image.fill(Qt::magenta);
  }
  void paint_over(vt::Runtime& rt, QRegion* drawn = nullptr) {
    QPainter p(&image);
    rt.paint_over(p, drawn);
  }
};

struct Input {
  vt::Runtime& rt;
  void move(float x, float y) {
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    rt.handle_qevent(&e);
  }
  void press(float x, float y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), b, b, m);
    rt.handle_qevent(&e);
  }
  void release(float x, float y, Qt::MouseButton b = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), QPointF(x, y), b, Qt::NoButton, Qt::NoModifier);
    rt.handle_qevent(&e);
  }
  void click(float x, float y) {
    press(x, y);
    release(x, y);
  }
  void wheel(float x, float y, int notches) {
    QWheelEvent e(QPointF(x, y), QPointF(x, y), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    rt.handle_qevent(&e);
  }
  void key(int qt_key, const QString& text = {}, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent p(QEvent::KeyPress, qt_key, m, text);
    rt.handle_qevent(&p);
    QKeyEvent r(QEvent::KeyRelease, qt_key, m, text);
    rt.handle_qevent(&r);
  }
  void type(const QString& s) {
    for (QChar c : s) key(c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - 'a') : c.unicode(), QString(c));
  }
  // The input method delivers to the window's focus object, which is the runtime's proxy.
  void ime(const QString& commit, const QString& preedit = {}) {
    QList<QInputMethodEvent::Attribute> attrs;
    if (!preedit.isEmpty()) attrs << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1);
    QInputMethodEvent e(preedit, attrs);
    if (!commit.isEmpty()) e.setCommitString(commit);
    QCoreApplication::sendEvent(rt.ime_object(), &e);
  }
};

// A runtime over `app` (held by reference), sized and started as a window starts one.
template <class App>
std::unique_ptr<vt::Runtime> started_runtime(App& app, vt::Size size, float scale = 1) {
  test_app();
  auto rt = std::make_unique<vt::Runtime>(vt::program_of(app));
  rt->resize(size, scale);
  rt->start();
  return rt;
}

// Runs the Qt event loop until `done` holds or the time is up.
template <class F>
bool pump_until(F done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}
