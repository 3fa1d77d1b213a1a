// The runner of the window's key handlers (window/keys.hpp): it hands them their room, the facts
// of other features and the context, then carries out their effects and operations in order.
#pragma once

#include "app/core/message.hpp"
#include "app/window/keys.hpp"
#include "toolkit/task.hpp"

namespace veknative::app {

class App;

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&));

}  // namespace veknative::app
