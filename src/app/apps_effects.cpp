// The App side of the apps surface's handlers: the facts they read (the open goal, the identity's
// grant of the configuration scope, the plugins page's forms) and the carrying out of their
// effects, in order.
#include <variant>

#include "app/app.hpp"
#include "app/settings/state.hpp"
#include "app/apps/hub.hpp"
#include "app/apps/update.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/tickets/update.hpp"
#include "tickets/records.hpp"

namespace veknative::app::handlers {

Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  apps::AppsFacts facts;
  if (auto goal = open_session_goal_ref(app.session_model))
    facts.open_goal = apps::GoalRef{std::get<0>(*goal), std::get<1>(*goal), std::get<2>(*goal)};
  facts.config_readable = app.tickets.list.me && tickets::me_can(*app.tickets.list.me, tickets::kScopeConfigRead);
  const auto& panel = app.settings.plugin_panel;
  facts.plugins = {panel.bundle_in_flight.has_value(), panel.installing, app.settings.plugin_add_open,
                   panel.install_spec};
  EffectSink sink;
  std::vector<apps::PlacedOperation> operations;
  apps::AppsContext context{core.facts, std::move(facts), sink, operations, app.overlay};
  std::vector<Task> tasks;
  tasks.push_back(handler(app.apps, context, message));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const apps::PlacedOperation& placed, std::vector<Task>& out) {
        switch (placed.operation) {
          case apps::Operation::CoverWithPage:
            app.close_new_session_form();
            close_overlay<overlay::Dialog>(app.overlay);
            close_overlay<overlay::PlusMenu, overlay::PermissionPicker>(app.overlay);
            break;
          case apps::Operation::ResetPluginsPage:
            app.settings.experimental_plugins_shown = false;
            app.settings.plugin_add_open = false;
            break;
          case apps::Operation::LoadPage:
            out.push_back(app.load_apps_page());
            break;
          case apps::Operation::ClearPluginErrors:
            app.settings.plugin_panel.install_error.reset();
            app.session_model.plugins_error.reset();
            break;
          case apps::Operation::ClearBundleError:
            app.session_model.plugins_error.reset();
            break;
          case apps::Operation::ClearInstallError:
            app.settings.plugin_panel.install_error.reset();
            break;
          case apps::Operation::MarkPluginsRequested:
            app.settings.plugins_requested = placed.flag;
            break;
          case apps::Operation::SetBundleLocally:
            if (app.session_model.plugins) {
              for (auto& bundle : *app.session_model.plugins)
                if (bundle.name == placed.text) bundle.enabled = placed.flag;
            }
            break;
          case apps::Operation::HoldBundleChange:
            app.settings.plugin_panel.bundle_in_flight = placed.text;
            break;
          case apps::Operation::SetAddFormOpen:
            app.settings.plugin_add_open = placed.flag;
            break;
          case apps::Operation::StartInstall:
            app.settings.plugin_panel.installing = true;
            app.settings.plugin_panel.install_error.reset();
            app.settings.plugin_add_open = false;
            app.settings.plugin_panel.install_spec.clear();
            break;
          case apps::Operation::ShowInstallError:
            app.settings.plugin_panel.install_error = placed.text;
            break;
        }
      });
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

// The hub's loads, whether a page opens it or the tick finds it open and not loaded: the identity
// and the tickets always (the list shows that it loads), the configuration centre on its tab until
// it loaded once, the success rate on its tab while none is held.
Task load_hub_page(App& app) {
  app.apps.apps_page_loaded = true;
  EffectSink sink;
  Context c = app.context(sink);
  std::vector<Task> loads{tickets_feature::load_tickets_and_identity(app.tickets, c)};
  if (app.apps.hub_tab == apps::kConfigTab && !app.tickets.config.loaded_once)
    loads.push_back(tickets_feature::begin_config_centre_load(app.tickets, c));
  if (app.apps.hub_tab == apps::kSuccessRateTab && !app.tickets.success.rate)
    loads.push_back(tickets_feature::load_success_rate(app.tickets, c));
  return app.carry_out(sink.take(), Task::batch(std::move(loads)));
}

}  // namespace veknative::app::handlers
