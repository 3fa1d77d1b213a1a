// The runners of the window's handlers: the layout, frame and header popovers, the keys, the links
// and the readers. Each builds its room from the App, gathers the facts of the features it reads
// and carries out the effects it put in once it returns.
#pragma once

#include "app/core/message.hpp"
#include "app/window/frame_update.hpp"
#include "app/window/keys.hpp"
#include "app/window/update_links.hpp"
#include "app/window/update_readers.hpp"
#include "toolkit/runtime/task.hpp"

// The runner of the window frame's handlers (app/window/frame_update.hpp): it hands a handler the
// window's record with the core's members it sets and the facts it reads of other features, then
// carries out the messages it posted.

namespace veknative::app {

class App;
using toolkit::Task;

namespace handlers {

Task run_window_frame_handler(App& app, Message& message,
                              Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&));

}  // namespace handlers
}  // namespace veknative::app

// The runner of the window's key handlers (window/keys.hpp): it hands them their room, the facts
// of other features and the context, then carries out their effects.

namespace veknative::app {

class App;

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&));

// The runner of a key press: it hands the window's handler the App whose features answer the key,
// the core's facts and the sink, then carries out what the answer asked for.
Task run_window_key_press(App& app, Message& message, Task (*handler)(window::KeyPressRoom&, KeyContext&, Message&));

}  // namespace veknative::app

// The runners of the window's link and reader handlers: they hand a handler the window's record
// with the facts it reads of other features, and carry out the effects it puts in, the messages
// it posts among them (window_runners.cpp).

namespace veknative::app {

class App;

namespace handlers {

toolkit::Task run_window_reader_handler(App& app, Message& message,
                                        toolkit::Task (*handler)(window::ReaderRoom&, window::ReaderContext&,
                                                                 Message&));

toolkit::Task run_window_link_handler(App& app, Message& message,
                                      toolkit::Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&));

}  // namespace handlers
}  // namespace veknative::app
