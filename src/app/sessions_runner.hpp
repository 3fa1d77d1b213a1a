// The runner of the sessions handlers that ask for App operations: it gives them their room and
// contexts and carries out their effects and operations in order (sessions_runner.cpp).
#pragma once

#include "app/sessions/handlers.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::handlers {

toolkit::Task run_sessions_handler(App& app, Message& message,
                          toolkit::Task (*handler)(sessions::SessionsRoom&, sessions::SessionsContext&, Message&));

template <auto Fn>
toolkit::Task sessions_handler(App& app, Message& message) {
  return run_sessions_handler(app, message, Fn);
}

}  // namespace veknative::app::handlers
