// The runner of the transcript items' handlers: it gives them their room and the handler context
// and carries out their effects (transcript_runner.cpp).
#pragma once

#include "app/transcript/handlers.hpp"

namespace veknative::app {
class App;
}

namespace veknative::app::handlers {

toolkit::Task run_transcript_item_handler(App& app, Message& message,
                                 toolkit::Task (*handler)(transcript::ItemsRoom&, Context&, Message&));

template <auto Fn>
toolkit::Task transcript_item_handler(App& app, Message& message) {
  return run_transcript_item_handler(app, message, Fn);
}

}  // namespace veknative::app::handlers
