// The model picker's room, built from the App, and the carrying out of its effects and operations.
#include "app/models_runner.hpp"

#include "app/app.hpp"
#include "app/core/placed_operations.hpp"
#include "app/sessions/state.hpp"

namespace veknative::app::handlers {

Task run_model_picker_handler(App& app, Message& message,
                              Task (*handler)(models_feature::PickerRoom&, models_feature::PickerContext&, Message&)) {
  using models_feature::PickerOperation;
  EffectSink effects;
  Context core = app.context(effects);
  std::vector<models_feature::PlacedPickerOperation> operations;
  models_feature::PickerContext context{core, operations};
  models_feature::PickerRoom room{app.session_model, app.prefs, app.sessions.new_session.has_value()};
  std::vector<Task> tasks;
  tasks.push_back(handler(room, context, message));
  carry_out_placed(
      effects.take(), operations, tasks,
      [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const models_feature::PlacedPickerOperation& placed, std::vector<Task>& out) {
        switch (placed.operation) {
          case PickerOperation::CloseBranchPanel:
            app.close_branch_panel();
            break;
          case PickerOperation::OpenNewModelForm:
            app.open_new_model_form();
            out.push_back(app.begin_catalog_download());
            break;
          case PickerOperation::StageInForm:
            if (auto& form = app.sessions.new_session) {
              form->model = placed.selection;
              form->staged_reasoning = placed.selection.reasoning_effort;
              form->staged_reasoning_set = placed.selection.reasoning_effort.has_value();
            }
            break;
        }
      });
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

}  // namespace veknative::app::handlers
