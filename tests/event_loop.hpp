// Running the Qt event loop in a test as the program runs it: waiting for the next event, not
// spinning.
#pragma once

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace vektest {

// Runs the event loop until `done` holds; false after `limit`.
template <class F>
bool loop_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  QTimer guard;  // wakes the loop once should nothing else come
  guard.setSingleShot(true);
  guard.start(limit);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace vektest
