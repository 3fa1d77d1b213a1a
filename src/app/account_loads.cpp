// The collaboration hub's loads, and the relay account's: signing out of the relay, taking the
// outcome of a relay connect, and what an account established from the window loads: it asks for
// the tickets identity and list itself, so the tick's quiet start-up load counts as done, and an
// open collaboration hub reloads its configuration or success-rate tab in the same batch.
#include "app/kit/hub_parts.hpp"
#include "app/apps/update.hpp"
#include "app/handlers.hpp"
#include "app/relay/links.hpp"
#include "app/relay/update.hpp"
#include "app/slices.hpp"
#include "app/tickets/update.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::handlers {

// The hub's loads, whether a page opens it or the tick finds it open and not loaded: the identity
// and the tickets always (the list shows that it loads), the configuration centre on its tab until
// it loaded once, the success rate on its tab while none is held.
Task load_hub_page(App& app) {
  app.apps.apps_page_loaded = true;
  EffectSink sink;
  Context c = app.context(sink);
  std::vector<Task> loads{tickets_feature::load_tickets_and_identity(app.tickets, c)};
  if (app.apps.hub_tab == hub::kConfigTab && !app.tickets.config.loaded_once)
    loads.push_back(tickets_feature::begin_config_centre_load(app.tickets, c));
  if (app.apps.hub_tab == hub::kSuccessRateTab && !app.tickets.success.rate)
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
  // A ticket opened before the sign-in (its detail said to sign in first) is read again.
  if (const auto ticket_no = t.detail.ticket_no) loads.push_back(tickets_feature::load_ticket_detail(t, context, *ticket_no));
  const bool hub_open = app.apps.apps_page == AppsPage::Hub;
  if (hub_open && app.apps.hub_tab == hub::kConfigTab)
    loads.push_back(tickets_feature::begin_config_centre_load(t, context));
  if (hub_open && app.apps.hub_tab == hub::kSuccessRateTab)
    loads.push_back(tickets_feature::load_success_rate(t, context));
  return app.carry_out(sink.take(), Task::batch(std::move(loads)));
}


namespace {

auto relay_gui_log() { return base::logger("VEKNative::relay::gui"); }

}  // namespace

Task relay_sign_out(App& app, Message&) {
  auto& s = app.relay;
  auto& links = relay_panel::links_of(s);
  std::optional<std::string> kept_base;
  if (links.connection) {
    kept_base = links.connection->base_url;
    relay::stop_relay_connection(*links.connection);
    // The Host the window works with keeps running; an earlier kept one ends here.
    if (links.connection->launched) links.kept_host = std::move(links.connection->launched);
    links.connection.reset();
  }
  app.pending_relay_host.reset();
  auto out = relay_panel::connector_of(s).sign_out();
  if (!out) {
    relay_gui_log()->warn("sign out failed reason={}", base::log_escape(out.error()));
    relay::account_form_reset(s.account_form, relay::AccountNoteDetail{relay::AccountNote::SignOutFailed, out.error()});
    return Task::none();
  }
  relay_gui_log()->info("sign out: account signed out");
  links.failed_connect.reset();
  links.session_stored = false;
  links.stored_account.reset();
  // The identity and the tickets go with the account; the quiet load may run again.
  app.tickets.list.me.reset();
  app.tickets.list.page.reset();
  app.tickets.platform_me_known = false;
  app.tickets.platform_me_requested = false;
  relay::AccountFormStart start;
  start.base_url = kept_base;
  start.prefs = relay_panel::connector_of(s).preferences();
  s.account_form = relay::account_form_new(start);
  s.relay_connecting = false;
  links.connect_rx.reset();
  s.captcha_image.reset();
  s.phone_auth_focus = relay_panel::AccountField;
  EffectSink effects;
  Context context = app.context(effects);
  if (relay::account_form_wants_captcha(s.account_form)) relay_panel::request_captcha(s, context);
  return app.carry_out(effects.take(), Task::none());
}

Task platform_sign_in_tick(App& app, Message&) {
  auto& s = app.relay;
  if (!s.links || !s.links->connect_rx) return Task::unchanged();
  auto& links = *s.links;
  RelayConnectOutcome outcome = err(relay::AccountFormMessage(std::string()));
  auto poll = links.connect_rx->poll(outcome);
  if (poll == base::Receiver<RelayConnectOutcome>::Poll::Empty) return Task::unchanged();
  links.connect_rx.reset();
  s.relay_connecting = false;
  auto& form = s.account_form;
  if (poll == base::Receiver<RelayConnectOutcome>::Poll::Closed) {
    form.error = relay::AccountNote::ConnectorStopped;
    relay::auth_flow_advance(form.flow, relay::auth_event::ConnectFailed{*form.error});
    return Task::none();
  }
  if (!outcome) {
    relay_panel::relay_connect_failed(s, outcome.error());
    return Task::none();
  }
  relay::RelayGuiConnection& g = *outcome;
  relay::RelayPreferences prefs{relay::normalize_base_url(g.request.url), std::string(base::trim_unicode(g.request.account)),
                                g.authority.value_or(std::string(base::trim_unicode(g.request.trusted_host)))};
  relay_panel::connector_of(s).remember(prefs);
  if (!app.host_endpoint || g.endpoint.base != app.host_endpoint->base) app.pending_relay_host = g.endpoint;
  // A Host launched for the relay becomes the window's own once the window moves onto it.
  if (g.launched) links.window_host = relay::RunningHost{g.endpoint, g.authority, g.host_meta, false};
  links.connection = relay::relay_connection_from_connect(std::move(g));
  relay::account_form_connected(form);
  return reload_for_relay_account(app);
}

}  // namespace veknative::app::handlers
