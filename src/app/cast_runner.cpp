// The cast handlers' room, built from the App, and the carrying out of their effects.
#include "app/cast_runner.hpp"

#include "app/app.hpp"
#include "app/cast/state.hpp"
#include "app/window/state.hpp"

namespace veknative::app::handlers {

Task run_cast_handler(App& app, Message& message, Task (*handler)(cast_feature::CastRoom&, Context&, Message&)) {
  EffectSink effects;
  Context context = app.context(effects);
  cast_feature::CastRoom room{app.cast, app.window.notice_line, app.session_model};
  Task task = handler(room, context, message);
  return app.carry_out(effects.take(), std::move(task));
}

}  // namespace veknative::app::handlers
