// Waits of the App benchmarks on the Qt event loop, run as the program runs it (waiting for the
// next event, not polling).
#pragma once

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace veknative::bench {

// Runs the event loop until `done` holds or `limit` passed; whether it holds.
template <class F>
bool loop_until(F done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QTimer guard;  // wakes the loop once should nothing else come
  guard.setSingleShot(true);
  guard.start(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for `d`.
inline void loop_for(std::chrono::milliseconds d) {
  QEventLoop loop;
  QTimer::singleShot(d, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace veknative::bench
