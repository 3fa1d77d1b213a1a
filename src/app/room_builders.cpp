// The rooms of the settings, preview, window, apps, relay, models and cast handlers, built from
// the App (room_builders.hpp).
#include "app/room_builders.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/relay/pairing_update.hpp"
#include "app/slices.hpp"

namespace veknative::app {

bool keep_awake_busy(const App& app) {
  const auto& sessions = app.session_model.sessions;
  if (std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.running; })) return true;
  return app.session_model.selected_session_id && app.transcript.reply_text && !app.transcript.reply_text->empty();
}

}  // namespace veknative::app

namespace veknative::app::handlers {

settings::PreferencesRoom preferences_room(App& app) {
  return {app.prefs, app.ui_language, app.appearance, app.preferences_ready, app.config_root};
}

settings::PluginList plugin_list_room(App& app) { return {app.session_model.plugins}; }

preview_feature::TickRoom preview_tick_room(App& app) {
  preview_feature::TickRoom room{app.preview};
  room.pairing_service_running = app.relay.pairing_service != nullptr;
  if (app.host_endpoint)
    if (const auto* token = vek::wire::launch_token(app.host_endpoint->auth); token && !token->empty()) room.launch_token = *token;
  return room;
}

preview_feature::KeepAwakeRoom keep_awake_room(App& app) {
  return {app.preview, app.preferences_ready, app.prefs.keep_awake_mode, keep_awake_busy(app)};
}

window::EscapeRoom escape_room(App& app) {
  return {app, EscapeFacts{app.settings.settings_section}};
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
  if (app.host_endpoint) room.host_base = app.host_endpoint->base;
  if (app.apps.apps_page == AppsPage::Hub) room.hub_tab = app.apps.hub_tab;
  return room;
}

}  // namespace veknative::app::handlers
