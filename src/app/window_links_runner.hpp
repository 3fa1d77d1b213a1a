// The runners of the window's link and reader handlers: they hand a handler the window's record
// with the facts it reads of other features, and carry out the App operations it asks for in
// order with the core's effects (window_links_runner.cpp).
#pragma once

#include "app/core/message.hpp"
#include "app/window/update_links.hpp"
#include "app/window/update_readers.hpp"
#include "toolkit/task.hpp"

namespace veknative::app {

class App;

namespace handlers {

toolkit::Task run_window_reader_handler(App& app, Message& message,
                                        toolkit::Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&));

toolkit::Task run_window_link_handler(App& app, Message& message,
                                      toolkit::Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&));

template <auto Fn>
toolkit::Task window_link(App& app, Message& message) {
  return run_window_link_handler(app, message, Fn);
}

template <auto Fn>
toolkit::Task window_reader(App& app, Message& message) {
  return run_window_reader_handler(app, message, Fn);
}

}  // namespace handlers
}  // namespace veknative::app
