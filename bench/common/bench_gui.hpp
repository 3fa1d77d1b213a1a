// The offscreen GUI application the view benchmarks draw with.
#pragma once

#include <QGuiApplication>

namespace veknative::bench {

// The process's GUI application, offscreen unless QT_QPA_PLATFORM says otherwise.
inline QGuiApplication& gui() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

}  // namespace veknative::bench
