// The runner of the window frame's handlers (app/window/frame_update.hpp): it hands a handler the
// window's record with the core's members it sets and the facts it reads of other features, then
// carries out the App operations it asked for, in order.
#pragma once

#include "app/core/message.hpp"
#include "app/window/frame_update.hpp"
#include "toolkit/task.hpp"

namespace veknative::app {

class App;

namespace handlers {

Task run_window_frame_handler(App& app, Message& message,
                              Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&));

template <auto Fn>
Task window_frame(App& app, Message& message) {
  return run_window_frame_handler(app, message, Fn);
}

}  // namespace handlers
}  // namespace veknative::app
