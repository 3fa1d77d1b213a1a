// The one GUI application of a test or benchmark program, on the offscreen platform unless
// QT_QPA_PLATFORM names another.
#pragma once

#include <QGuiApplication>

#include <string>

namespace vektest {

// Made on the first call, under the program name of that call, and kept for the program's life.
inline QGuiApplication& offscreen_gui(const char* program) {
  static std::string name = program;
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vektest
