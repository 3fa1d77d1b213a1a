// The runner of the cast handlers: it gives them their room and the handler context and carries
// out their effects (cast_runner.cpp).
#pragma once

#include "app/cast/handlers.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::handlers {

toolkit::Task run_cast_handler(App& app, Message& message, toolkit::Task (*handler)(cast_feature::CastRoom&, Context&, Message&));

template <auto Fn>
toolkit::Task cast_handler(App& app, Message& message) {
  return run_cast_handler(app, message, Fn);
}

}  // namespace veknative::app::handlers
