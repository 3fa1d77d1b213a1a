// The model choice that waits for the Host's confirmation, and the new-model form's opening in the
// settings window with the public catalogue.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/models/messages.hpp"
#include "app/models/state.hpp"
#include "model/session_model.hpp"

// Handlers on the models record.
#define VEK_MODELS_SELECTION_HANDLERS(X) \
  X(ModelSelectionHold, model_selection_hold) \
  X(ModelSelectionRelease, model_selection_release)

// Handlers on the new-model form's room.
#define VEK_MODEL_FORM_HANDLERS(X) X(ModelFormShow, model_form_show) X(ModelsModelFollow, model_follow)

namespace veknative::app {
struct AppServices;
}

namespace veknative::app::models_feature {

using toolkit::Task;

// What the form's opening works on: the models record, the session model it reads (the Host's
// providers) and the settings window's section, which shows the Models page.
struct ModelFormRoom {
  ModelsSlice& models;
  const model::SessionModel& host;
  std::uint8_t& settings_section;
};

// A fresh form replaces the open one, the settings window shows its Models section and the Host
// is asked for its providers and settings; the public model catalogue is loaded once (no task
// while a load runs) and handed to every form opened later: the returned task loads it.
Task open_new_model_form(ModelFormRoom& room, OverlaySlot& overlay, EffectSink& effects, AppServices& services);

#define VEK_DECLARE_MODELS_SELECTION_HANDLER(Kind, fn) Task fn(ModelsSlice& models, Context& context, Message& message);
VEK_MODELS_SELECTION_HANDLERS(VEK_DECLARE_MODELS_SELECTION_HANDLER)
#undef VEK_DECLARE_MODELS_SELECTION_HANDLER

#define VEK_DECLARE_MODEL_FORM_HANDLER(Kind, fn) Task fn(ModelFormRoom& room, Context& context, Message& message);
VEK_MODEL_FORM_HANDLERS(VEK_DECLARE_MODEL_FORM_HANDLER)
#undef VEK_DECLARE_MODEL_FORM_HANDLER

}  // namespace veknative::app::models_feature
