// Handlers of the composer's model picker: opening it, opening the new-model form from it and
// choosing a model.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include "app/handlers.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/views.hpp"
#include "app/window/input.hpp"
#include "app/slices.hpp"
#include "app/window/messages.hpp"
#include "base/log.hpp"
#include "startup/text.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace K = ui::text_key;

namespace handlers {

// ---- the model picker: opening it (with a fresh catalogue from the Host), opening the new-model
// form from it, and choosing a model for the open session or for the session being prepared ----
namespace {

// Whether `level` is one of the reasoning levels the picker offers for that model.
bool model_supports_reasoning(const App& app, const std::string& model_id, const std::string& level) {
  const auto efforts = views::model_efforts(app.session_model, model_id, std::nullopt);
  return std::any_of(efforts.begin(), efforts.end(), [&](const views::EffortOption& e) { return e.id == level; });
}

}  // namespace

Task model_picker_open(App& app, Message&) {
  app.close_branch_panel();
  // The picker takes the overlay slot: the dialogs (the settings window, the rename panes), the menus,
  // the other pickers and the popovers close.
  const auto& cursor = app.cursor_position;
  if (cursor.x > 0.0f || cursor.y > 0.0f) {
    app.overlay = overlay::ModelPicker{cursor};
  } else {
    app.overlay = overlay::ModelPicker{{app.window_size.width - 380.0f, app.window_size.height - 32.0f}};
  }
  if (!app.session_model.model_catalog) set_status(app, ui::text_key::LoadingModelCatalogStatus);
  app.send(protocol::cmd::LoadModelCatalog{});
  return Task::none();
}

// "New model": the new-model form opens in the settings window's Models section.
Task model_form_open(App& app, Message&) {
  app.close_branch_panel();
  close_overlay<overlay::ModelPicker, overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker>(app.overlay);
  app.open_new_model_form();
  set_status(app, ui::text_key::OpeningNewModelForm);
  return app.begin_catalog_download();
}

Task model_select(App& app, Message& m) {
  const auto& choice = m.get<kind::ModelSelect>();
  close_overlay<overlay::ModelPicker>(app.overlay);
  if (app.sessions.new_session) {
    auto& form = *app.sessions.new_session;
    // The level asked for with the choice, else the one preset for new sessions, is kept only
    // when the chosen model offers it.
    std::optional<std::string> level = choice.reasoning ? choice.reasoning : app.prefs.composer_reasoning;
    if (level && !model_supports_reasoning(app, choice.model_id, *level)) level.reset();
    form.model = vek::wire::ModelSelection{choice.provider_id, choice.model_id, level};
    form.staged_reasoning = level;
    form.staged_reasoning_set = level.has_value();
    close_overlay<overlay::Dialog>(app.overlay);
    set_status(app, ui::text_key::ModelStagedNewSession);
    return Task::none();
  }
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return Task::none();
  app.send(protocol::cmd::SelectModel{*selected, choice.provider_id, choice.model_id, std::nullopt});
  set_status(app, ui::text_key::SelectingModel);
  close_overlay<overlay::Dialog>(app.overlay);
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
