// Handlers of the composer's model picker: opening it, opening the new-model form from it and
// choosing a model.

#include <algorithm>

#include "app/models/picker_handlers.hpp"
#include "app/git/messages.hpp"
#include "app/models/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/kit/efforts.hpp"
#include "app/kit/popover.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/texts.hpp"

namespace veknative::app::models_feature {

// ---- the model picker: opening it (with a fresh catalogue from the Host), opening the new-model
// form from it, and choosing a model for the open session or for the session being prepared ----
namespace {

// Whether `level` is one of the reasoning levels the picker offers for that model.
bool model_supports_reasoning(const model::SessionModel& host, const std::string& model_id, const std::string& level) {
  const auto efforts = views::model_efforts(host, model_id, std::nullopt);
  return std::any_of(efforts.begin(), efforts.end(), [&](const views::EffortOption& e) { return e.id == level; });
}

// What the picker asked of the Host, in English as the requests themselves are worded.
void picker_status(Context& context, ui::UiTextKey key) { context.effects.status(kept_in(ui::kEnglish, key)); }

}  // namespace

Task model_picker_open(PickerRoom& room, Context& context, Message&) {
  context.effects.post(msg::BranchPanelClose());
  // The picker takes the overlay slot: the dialogs (the settings window, the rename panes), the menus,
  // the other pickers and the popovers close.
  const auto& cursor = context.facts.cursor;
  const auto& window = context.facts.window;
  if (cursor.x > 0.0f || cursor.y > 0.0f) {
    context.overlay = overlay::ModelPicker{cursor};
  } else {
    context.overlay = overlay::ModelPicker{{window.width - 380.0f, window.height - 32.0f}};
  }
  if (!room.host.model_catalog) picker_status(context, ui::text_key::LoadingModelCatalogStatus);
  context.effects.host(protocol::cmd::LoadModelCatalog{});
  return Task::none();
}

// "New model": the new-model form opens in the settings window's Models section.
Task model_form_open(PickerRoom&, Context& context, Message&) {
  context.effects.post(msg::BranchPanelClose());
  close_overlay<overlay::ModelPicker, overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker>(
      context.overlay);
  context.effects.post(msg::ModelFormShow());
  picker_status(context, ui::text_key::OpeningNewModelForm);
  return Task::none();
}

Task model_select(PickerRoom& room, Context& context, Message& m) {
  const auto& choice = m.get<kind::ModelSelect>();
  auto& slot = context.overlay;
  close_overlay<overlay::ModelPicker>(slot);
  if (room.form_open) {
    // The level asked for with the choice, else the one preset for new sessions, is kept only
    // when the chosen model offers it.
    std::optional<std::string> level = choice.reasoning ? choice.reasoning : room.prefs.composer_reasoning;
    if (level && !model_supports_reasoning(room.host, choice.model_id, *level)) level.reset();
    context.effects.post(
        msg::SessionFormModelStage(vek::wire::ModelSelection{choice.provider_id, choice.model_id, level}));
    close_overlay<overlay::Dialog>(slot);
    picker_status(context, ui::text_key::ModelStagedNewSession);
    return Task::none();
  }
  const auto& selected = room.host.selected_session_id;
  if (!selected) return Task::none();
  context.effects.host(protocol::cmd::SelectModel{*selected, choice.provider_id, choice.model_id, std::nullopt});
  picker_status(context, ui::text_key::SelectingModel);
  close_overlay<overlay::Dialog>(slot);
  return Task::none();
}

}  // namespace veknative::app::models_feature
