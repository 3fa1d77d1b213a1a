// The offscreen GUI application the view benchmarks draw with.
#pragma once

#include <QGuiApplication>

#include "offscreen_gui.hpp"

namespace veknative::bench {

// The process's GUI application, offscreen unless QT_QPA_PLATFORM says otherwise.
inline QGuiApplication& gui() { return vektest::offscreen_gui("bench"); }

}  // namespace veknative::bench
