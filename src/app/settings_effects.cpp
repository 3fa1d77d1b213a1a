// The App side of the settings window's page handlers: the records they work on and the carrying
// out of their effects and App operations, in order.
#include "app/app.hpp"
#include "app/sessions/state.hpp"
#include "app/transcript/state.hpp"
#include "app/core/message_payloads.hpp"
#include "app/core/placed_operations.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/settings/update.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::handlers {

Task run_settings_page_handler(App& app, Message& message,
                               Task (*handler)(settings::SettingsPage&, settings::SettingsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  std::vector<settings::PlacedOperation> operations;
  settings::SettingsContext context{core.facts, sink, operations};
  settings::SettingsPage page{app.settings, app.session_model, app.prefs, app.ui_language, app.appearance};
  std::vector<Task> tasks;
  tasks.push_back(handler(page, context, message));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const settings::PlacedOperation& placed, std::vector<Task>&) {
        switch (placed.operation) {
          case settings::Operation::ShowDialog:
            app.overlay = overlay::Dialog{2};
            break;
          case settings::Operation::CloseDialog:
            close_overlay<overlay::Dialog>(app.overlay);
            break;
          case settings::Operation::SaveDefaultPermission:
            app.save_default_permission(placed.text);
            break;
          case settings::Operation::ShowReasoning:
            app.transcript.show_reasoning = placed.flag;
            break;
          case settings::Operation::LeaveTrajectoryView:
            app.trajectory_view = false;
            break;
          case settings::Operation::ApplyGradients:
            ui::set_no_gradients(app.prefs.no_gradients);
            break;
          case settings::Operation::StageReasoning:
            if (auto& form = app.sessions.new_session; form && !form->staged_reasoning_set)
              form->staged_reasoning = app.prefs.composer_reasoning;
            break;
          case settings::Operation::SavePreferences:
            app.save_ui_preferences();
            break;
          case settings::Operation::ApplyKeepAwake:
            app.update_keep_awake(true);
            break;
        }
      });
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

Task global_shortcuts_retry(App& app, Message&) {
  retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
  return Task::none();
}

}  // namespace veknative::app::handlers
