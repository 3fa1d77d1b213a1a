// The App side of the apps surface's handlers: the facts they read (the open goal, the identity's
// grant of the configuration scope) and the carrying out of their effects, in order.
#include <iterator>
#include <variant>

#include "app/app.hpp"
#include "app/apps/update.hpp"
#include "app/core/shared_helpers.hpp"
#include "tickets/records.hpp"

namespace veknative::app::handlers {

Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  apps::AppsFacts facts;
  if (auto goal = open_session_goal_ref(app.session_model))
    facts.open_goal = apps::GoalRef{std::get<0>(*goal), std::get<1>(*goal), std::get<2>(*goal)};
  facts.config_readable = app.tickets.list.me && tickets::me_can(*app.tickets.list.me, tickets::kScopeConfigRead);
  EffectSink sink;
  std::vector<apps::PlacedOperation> operations;
  apps::AppsContext context{core.facts, std::move(facts), sink, operations};
  std::vector<Task> tasks;
  tasks.push_back(handler(app.apps, context, message));
  std::vector<Effect> effects = sink.take();
  std::size_t done = 0;  // the core's effects carried out so far
  auto flush = [&](std::size_t upto) {
    if (upto <= done) return;
    std::vector<Effect> run(std::make_move_iterator(effects.begin() + static_cast<std::ptrdiff_t>(done)),
                            std::make_move_iterator(effects.begin() + static_cast<std::ptrdiff_t>(upto)));
    done = upto;
    tasks.push_back(app.carry_out(std::move(run), Task::none()));
  };
  for (const auto& placed : operations) {
    flush(placed.after);
    switch (placed.operation) {
      case apps::Operation::CloseTasksMenu:
        app.pickers.tasks_menu.open = false;
        break;
      case apps::Operation::CoverWithPage:
        app.close_new_session_form();
        app.window.modal = 0;
        app.pickers.plus_menu.open = false;
        app.pickers.permission_picker.open = false;
        break;
      case apps::Operation::ResetPluginsPage:
        app.settings.experimental_plugins_shown = false;
        app.settings.plugin_add_open = false;
        break;
      case apps::Operation::LoadPage:
        tasks.push_back(app.load_apps_page());
        break;
    }
  }
  flush(effects.size());
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

}  // namespace veknative::app::handlers
