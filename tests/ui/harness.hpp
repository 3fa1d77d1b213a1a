// One QGuiApplication for the ui tests and the artefact folder.
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>

#include <string>
#include "offscreen_gui.hpp"
#include "test_paths.hpp"

inline QGuiApplication& ui_test_app() { return vektest::offscreen_gui("ui_tests"); }

inline std::string ui_artefact_dir() {
  // Appended in place: GCC 12 misreads the copies of `std::string(…) + "…"` as overflows.
  std::string dir = vektest::test_binary_dir();
  dir += "/artefacts/ui";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

inline void save_ui_png(const QImage& img, const std::string& name) {
  std::string path = ui_artefact_dir();
  path += "/";
  path += name;
  path += ".png";
  img.save(QString::fromStdString(path));
}

// A left-button mouse event at (x, y) for a runtime, the button held but on release and while
// merely moving; the runtime then carries out the messages it raised.
template <class Runtime>
void send_left_mouse(Runtime& rt, QEvent::Type type, float x, float y) {
  Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, QPointF(x, y), QPointF(x, y), b, held, Qt::NoModifier);
  rt.handle_qevent(&e);
  rt.process_messages();
}
