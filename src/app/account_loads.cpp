// The collaboration hub's loads, and what a relay account established from the window loads: it
// asks for the tickets identity and list itself, so the tick's quiet start-up load counts as done,
// and an open collaboration hub reloads its configuration or success-rate tab in the same batch.
#include "app/apps/hub.hpp"
#include "app/apps/update.hpp"
#include "app/handlers.hpp"
#include "app/tickets/update.hpp"

namespace veknative::app::handlers {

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


Task reload_for_relay_account(App& app) {
  auto& t = app.tickets;
  t.list.error.reset();
  t.list.loading = false;
  t.platform_me_known = false;
  t.platform_me_requested = true;
  EffectSink sink;
  Context context = app.context(sink);
  std::vector<Task> loads{tickets_feature::load_tickets_and_identity(t, context)};
  const bool hub_open = app.apps.apps_page == apps::kHubPage;
  if (hub_open && app.apps.hub_tab == apps::kConfigTab)
    loads.push_back(tickets_feature::begin_config_centre_load(t, context));
  if (hub_open && app.apps.hub_tab == apps::kSuccessRateTab)
    loads.push_back(tickets_feature::load_success_rate(t, context));
  return app.carry_out(sink.take(), Task::batch(std::move(loads)));
}

}  // namespace veknative::app::handlers
