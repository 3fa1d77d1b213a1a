// The runners of the window's reader handlers: they hand a handler the window's record with the
// facts of the readers and the viewer, and carry out the App operations it asks for in order with
// the core's effects (window_links_runner.cpp).
#pragma once

#include "app/core/message.hpp"
#include "app/window/update_readers.hpp"
#include "toolkit/task.hpp"

namespace veknative::app {

class App;

namespace handlers {

toolkit::Task run_window_reader_handler(App& app, Message& message,
                                        toolkit::Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&));

template <auto Fn>
toolkit::Task window_reader(App& app, Message& message) {
  return run_window_reader_handler(app, message, Fn);
}

}  // namespace handlers
}  // namespace veknative::app
