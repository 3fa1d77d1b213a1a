// The composer's model picker: opening it, the new-model form from it and choosing a model. The
// handlers work on the session model and the interface preferences (the reasoning preset for new
// sessions); the runner tells them whether a new-session form is open. What they want done in
// other features (the branch panel closed, the new-model form opened, the choice staged in the
// new-session form) are operations placed among the core's effects, in order.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/ui_prefs.hpp"
#include "vek/wire/records/providers.hpp"

#define VEK_MODEL_PICKER_HANDLERS(X)    \
  X(ModelPickerOpen, model_picker_open) \
  X(ModelFormOpen, model_form_open)     \
  X(ModelSelect, model_select)

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app::models_feature {

using toolkit::Task;

// What the picker's handlers work on.
struct PickerRoom {
  model::SessionModel& host;
  const UiPrefs& prefs;
  bool form_open = false;  // a new-session form is open
};

// The App operations of the model picker.
enum class PickerOperation : std::uint8_t {
  CloseBranchPanel,  // the branch panel closes
  OpenNewModelForm,  // the new-model form opens in the settings window, with the public catalogue
  StageInForm,       // the open new-session form takes `selection` and its reasoning level
};
struct PlacedPickerOperation {
  std::size_t after = 0;  // the core's effects put in before it
  PickerOperation operation;
  vek::wire::ModelSelection selection{};
};

struct PickerContext {
  Context& core;
  std::vector<PlacedPickerOperation>& operations;
  void operation(PickerOperation o, vek::wire::ModelSelection selection = {}) {
    operations.push_back({core.effects.effects().size(), o, std::move(selection)});
  }
};

#define VEK_DECLARE_MODEL_PICKER_HANDLER(Kind, fn) Task fn(PickerRoom& room, PickerContext& context, Message& message);
VEK_MODEL_PICKER_HANDLERS(VEK_DECLARE_MODEL_PICKER_HANDLER)
#undef VEK_DECLARE_MODEL_PICKER_HANDLER

}  // namespace veknative::app::models_feature
