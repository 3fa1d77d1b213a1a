// The model choice that waits for the Host's confirmation, and the new-model form's opening.
#include "app/models/update_selection.hpp"

#include <functional>

#include "app/core/services.hpp"
#include "app/models/messages.hpp"
#include "app/models/update.hpp"
#include "providers/form.hpp"
#include "model/session_model.hpp"

namespace veknative::app::models_feature {

Task open_new_model_form(ModelFormRoom& room, OverlaySlot& overlay, EffectSink& effects, AppServices& services) {
  providers::ModelFormState form = providers::new_models_form();
  if (const auto& directory = room.host.provider_directory) {
    providers::rebuild_provider_rows(form, *directory);
    providers::set_custom_provider_location(form, &*directory);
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

// The session model changed: the model choice waiting is let go once the session shows it; a
// connected Host is asked for its catalogue once, then again on a timer while it sent none; with
// --new-model the form opens once a Host is connected.
Task model_follow(ModelFormRoom& room, Context& context, Message&) {
  auto& models = room.models;
  const auto& model = room.host;
  const auto& selected = model.selected_session_id;
  bool changed = selected && confirmed_by_host(
                                 models.pending_model_selection, models.model_selection_deadline,
                                 [&] { return model::read_model_selection(model, *selected); }, std::equal_to<>{});
  const bool connected = model.connection == model::Connection::Connected;
  Task form;
  if (models.new_model_at_start && !models.new_model_opened && connected) {
    models.new_model_opened = true;
    form = open_new_model_form(room, context.overlay, context.effects, context.services);
    changed = true;
  }
  if (connected && !model.model_catalog) {
    if (!models.catalog_requested) {
      models.catalog_requested = true;
      context.effects.host(protocol::cmd::LoadModelCatalog{});
    }
    if (!models.catalog_retry_at) models.catalog_retry_at = context.services.clock->now() + kCatalogRetry;
  }
  if (!changed) return Task::unchanged(std::move(form));
  return form;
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
