// The model choice that waits for the Host's confirmation, and the new-model form's opening.
#include "app/models/update_selection.hpp"

#include "app/core/services.hpp"
#include "app/models/messages.hpp"
#include "app/models/update.hpp"
#include "models/form.hpp"

namespace veknative::app::models_feature {

Task open_new_model_form(ModelFormRoom& room, OverlaySlot& overlay, EffectSink& effects, AppServices& services) {
  models::ModelFormState form = models::new_models_form();
  if (const auto& directory = room.host.provider_directory) {
    models::rebuild_provider_rows(form, *directory);
    models::set_custom_provider_location(form, &*directory);
  }
  room.models.model_form = std::move(form);
  room.models.model_delete_pending.reset();
  overlay = overlay::Dialog{DialogKind::Settings};
  room.settings_section = 3;
  effects.host(protocol::cmd::ListProviders{});
  effects.host(protocol::cmd::LoadSettings{});
  // The public catalogue is loaded once for the run; a form opened later gets the kept copy.
  return catalog_for_form(room.models, room.models.model_form, services);
}

// The new-model form opens in the settings window, with the public catalogue.
Task model_form_show(ModelFormRoom& room, Context& context, Message&) {
  return open_new_model_form(room, context.overlay, context.effects, context.services);
}

// The model choice waits for the Host's confirmation of the session's model.
Task model_selection_hold(ModelsSlice& models, Context& context, Message& m) {
  models.pending_model_selection = m.get<kind::ModelSelectionHold>();
  models.model_selection_deadline = context.services.clock->now() + kConfirmationWait;
  return Task::unchanged();
}

// The model choice waits for the Host no longer (the Host refused it).
Task model_selection_release(ModelsSlice& models, Context&, Message&) {
  models.pending_model_selection.reset();
  models.model_selection_deadline.reset();
  return Task::unchanged();
}

}  // namespace veknative::app::models_feature
