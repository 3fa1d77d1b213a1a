// The transcript items' room, built from the App, and the carrying out of their effects.
#include "app/transcript_runner.hpp"

#include "app/app.hpp"
#include "app/transcript/state.hpp"

namespace veknative::app::handlers {

Task run_transcript_item_handler(App& app, Message& message,
                                 Task (*handler)(transcript::ItemsRoom&, Context&, Message&)) {
  EffectSink effects;
  Context context = app.context(effects);
  // Answers go only to a Host client whose command queue is there and open.
  const bool host_open = app.host_link && app.host_link->commands && app.host_link->commands.receiver_alive();
  transcript::ItemsRoom room{app.transcript, app.session_model, app.prefs, host_open};
  Task task = handler(room, context, message);
  return app.carry_out(effects.take(), std::move(task));
}

}  // namespace veknative::app::handlers
