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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Wakes the loop at the deadline should nothing else come. It is armed again for what is left
  // each round: a timer that fired a moment before the deadline (timers may fire early) would
  // otherwise leave the next wait with nothing to end it.
  QTimer guard;
  guard.setSingleShot(true);
  guard.setTimerType(Qt::PreciseTimer);
  while (!done()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    guard.start(std::chrono::ceil<std::chrono::milliseconds>(left));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace vektest
