// The App's one entry of the models page from the dispatch table: the page's records and the
// handler context go to the feature's update, and the App carries out the effects it put in.
#include "app/handlers.hpp"
#include "app/models/update.hpp"
#include "app/settings/state.hpp"

namespace veknative::app::handlers {

Task models_page(App& app, Message& message) {
  EffectSink effects;
  Context context = app.context(effects);
  models_feature::ModelsPage page{app.models, app.session_model, app.settings.models_added_count};
  Task task = models_feature::update(page, context, message);
  return app.carry_out(effects.take(), std::move(task));
}

}  // namespace veknative::app::handlers
