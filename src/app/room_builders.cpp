// The rooms of the settings, sessions, collaboration, picker, preview, window, apps, relay, models
// and cast handlers, built from the App (room_builders.hpp).
#include "app/room_builders.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/slices.hpp"
#include "tickets/records.hpp"

namespace veknative::app {

bool keep_awake_busy(const App& app) {
  const auto& sessions = app.session_model.sessions;
  if (std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.running; })) return true;
  return app.session_model.selected_session_id && app.transcript.reply_text && !app.transcript.reply_text->empty();
}

}  // namespace veknative::app

namespace veknative::app::handlers {

// The settings window's pages also set the interface preferences and read the Host's settings.
settings::SettingsPage settings_page(App& app) {
  return {app.settings, app.session_model, app.prefs, app.ui_language, app.appearance};
}
sessions::SessionsRoom sessions_room(App& app) { return {app.sessions, app.session_model}; }
collab_feature::CollabRoom collab_room(App& app) {
  return {app.collab_panel, app.window.notice_line, app.session_model, app.host_endpoint};
}
models_feature::PickerRoom picker_room(App& app) {
  return {app.session_model, app.prefs, app.sessions.new_session.has_value()};
}

apps::AppsFacts apps_facts(const App& app) {
  apps::AppsFacts facts;
  if (auto goal = open_session_goal_ref(app.session_model))
    facts.open_goal = apps::GoalRef{std::get<0>(*goal), std::get<1>(*goal), std::get<2>(*goal)};
  facts.config_readable = app.tickets.list.me && tickets::me_can(*app.tickets.list.me, tickets::kScopeConfigRead);
  const auto& panel = app.settings.plugin_panel;
  facts.plugins = {panel.bundle_in_flight.has_value(), panel.installing, app.settings.plugin_add_open,
                   panel.install_spec};
  facts.host_commands = app.host_link && app.host_link->commands;
  return facts;
}

Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  apps::AppsContext context{core.facts, apps_facts(app), sink, app.overlay};
  Task task = handler(app.apps, context, message);
  return app.carry_out(sink.take(), std::move(task));
}

settings::PreferencesRoom preferences_room(App& app) {
  return {app.prefs, app.ui_language, app.appearance, app.preferences_ready, app.config_root};
}

settings::PluginList plugin_list_room(App& app) { return {app.session_model.plugins}; }

phone_preview_feature::TickRoom preview_tick_room(App& app) {
  phone_preview_feature::TickRoom room{app.preview};
  room.pairing_service_running = app.relay.pairing_service != nullptr;
  if (app.host_endpoint)
    if (const auto* token = vek::wire::launch_token(app.host_endpoint->auth); token && !token->empty())
      room.launch_token = *token;
  return room;
}

phone_preview_feature::KeepAwakeRoom keep_awake_room(App& app) {
  return {app.preview, app.preferences_ready, app.prefs.keep_awake_mode, keep_awake_busy(app)};
}

window::EscapeRoom escape_room(App& app) {
  return {app, EscapeFacts{app.settings.settings_section, app.files.pane.image.has_value()}};
}

cast_feature::ServiceModeRoom cast_service_room(App& app) {
  cast_feature::ServiceModeRoom room{app.cast, app.relay.lan_gateway, app.relay.pairing_service};
  if (app.host_endpoint) {
    room.host = app.host_endpoint->base;
    room.pairing_host = relay_panel::pairing_host_of(*app.host_endpoint);
  }
  return room;
}

models_feature::ModelsPage models_room(App& app) {
  return {app.models, app.session_model, app.settings.models_added_count};
}

relay_panel::AccountRoom relay_account_room(App& app) {
  relay_panel::AccountRoom room{app.relay, app.pending_relay_host};
  room.host = app.host_endpoint;
  if (app.apps.apps_page == AppsPage::Hub) room.hub_tab = app.apps.hub_tab;
  return room;
}

}  // namespace veknative::app::handlers
