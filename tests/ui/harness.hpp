// One QGuiApplication for the ui tests and the artefact folder.
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QImage>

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
