// The composer's model picker: opening it, the new-model form from it and choosing a model. The
// handlers read the session model and the interface preferences (the reasoning preset for new
// sessions) and whether a new-session form is open. What they want done in other features (the
// branch panel closed, the new-model form opened, the choice staged in the new-session form) they
// post as those features' messages, in order with their Host commands.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/ui_prefs.hpp"
#include "vek/wire/records/providers.hpp"

#define VEK_MODEL_PICKER_HANDLERS(X) \
  X(ModelPickerOpen, model_picker_open) \
  X(ModelFormOpen, model_form_open) \
  X(ModelSelect, model_select)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::models_feature {

using toolkit::Task;

// What the picker's handlers read.
struct PickerRoom {
  const model::SessionModel& host;
  const UiPrefs& prefs;
  bool form_open = false;  // a new-session form is open
};

#define VEK_DECLARE_MODEL_PICKER_HANDLER(Kind, fn) Task fn(PickerRoom& room, Context& context, Message& message);
VEK_MODEL_PICKER_HANDLERS(VEK_DECLARE_MODEL_PICKER_HANDLER)
#undef VEK_DECLARE_MODEL_PICKER_HANDLER

}  // namespace veknative::app::models_feature
