// The sessions handlers' room, built from the App, and the carrying out of their effects and of
// the App operations they ask for.
#include "app/sessions_runner.hpp"

#include "app/app.hpp"
#include "app/apps/state.hpp"
#include "app/composer/state.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

namespace {

void carry_out_sessions_operation(App& app, const sessions::PlacedOperation& placed, std::vector<Task>& out) {
  using sessions::Operation;
  const bool zh = is_chinese(app.ui_language);
  switch (placed.operation) {
    case Operation::OpenSession:
      app.open_session(placed.text);
      break;
    case Operation::OpenFoundSession:
      app.open_found_session(placed.text);
      break;
    case Operation::OpenNewSessionForm:
      app.open_new_session_form(placed.flag ? std::optional<std::string>(placed.text) : std::nullopt);
      break;
    case Operation::CloseNewSessionForm:
      app.close_new_session_form();
      break;
    case Operation::FollowSelectedDraft:
      app.swap_composer_draft(app.session_model.selected_session_id);
      break;
    case Operation::AddProject:
      app.add_project(placed.text);
      break;
    case Operation::CloseAppsPage:
      app.apps.apps_page = 255;
      break;
    case Operation::StartRename: {
      Task open = Task::none();
      if (placed.flag) open = app.update(msg::SessionOpen(placed.text));
      // A session just opened has no snapshot yet: its listed title is still the one to edit, in
      // the words the sidebar shows it with.
      app.sessions.session_rename_text = localized_session_title(
          zh, app.session_model.selected_session_id.value_or(""), model::session_title(app.session_model));
      app.overlay = overlay::Dialog{1};
      out.push_back(Task::batch({std::move(open), toolkit::focus(kRenameInputId)}));
      break;
    }
    case Operation::Fork:
      if (app.request_fork(placed.text, std::nullopt, std::nullopt))
        app.session_model.status_line = ui::ui_text_fill(zh, ui::text_key::ForkingSession, {});
      break;
    case Operation::OpenThroughUpdate:
      out.push_back(app.update(msg::SessionOpen(placed.text)));
      break;
  }
}

}  // namespace

Task run_sessions_handler(App& app, Message& message,
                          Task (*handler)(sessions::SessionsRoom&, sessions::SessionsContext&, Message&)) {
  EffectSink effects;
  Context core = app.context(effects);
  std::vector<sessions::PlacedOperation> operations;
  sessions::SessionsContext context{core, operations};
  sessions::SessionsRoom room{app.sessions, app.session_model};
  std::vector<Task> tasks;
  tasks.push_back(handler(room, context, message));
  carry_out_placed(
      effects.take(), operations, tasks,
      [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const sessions::PlacedOperation& placed, std::vector<Task>& out) {
        carry_out_sessions_operation(app, placed, out);
      });
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

}  // namespace veknative::app::handlers
