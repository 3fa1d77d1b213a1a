// The rooms the App builds for the handlers of the settings, sessions, collaboration, picker,
// preview, window, apps, relay, models and cast features that work beyond their own record: each holds the records its
// handlers change and the facts of other features they read, gathered from the App before the handler runs
// (room_builders.cpp). The dispatch table runs the handlers in them (in_room in dispatch.cpp).
#pragma once

#include "app/apps/update.hpp"
#include "app/cast/service_mode.hpp"
#include "app/collab/handlers.hpp"
#include "app/models/handlers.hpp"
#include "app/models/picker_handlers.hpp"
#include "app/models/update.hpp"
#include "app/phone_preview/update.hpp"
#include "app/relay/account_update.hpp"
#include "app/sessions/handlers.hpp"
#include "app/settings/update.hpp"
#include "app/window/escape_order.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app {

using toolkit::Task;

class App;

// Whether a session works, for keep-awake's "while an agent works": a listed session runs, or the
// selected session's reply is streaming.
bool keep_awake_busy(const App& app);

namespace handlers {

// The settings window's pages: the settings record with the interface preferences they set and
// the Host's settings they read.
settings::SettingsPage settings_page(App& app);
// The sidebar's sessions with the session model they read.
sessions::SessionsRoom sessions_room(App& app);
// The sharing panel with the window's notice line, the session model and the window's Host.
collab_feature::CollabRoom collab_room(App& app);
// What the pickers read of the session model and the preferences, and whether a new session is drafted.
models_feature::PickerRoom picker_room(App& app);
// What the apps surface's handlers read of other features: the open session's goal, whether the
// tickets identity may read the configuration, the plugins form, whether the Host takes commands.
apps::AppsFacts apps_facts(const App& app);
// The apps surface's runner: its record with those facts and the core's, its effects carried out.
Task run_apps_handler(App& app, Message& message, Task (*handler)(AppsSlice&, apps::AppsContext&, Message&));
// The interface preferences, the look and the configuration root, for writing the preferences.
settings::PreferencesRoom preferences_room(App& app);
// The Host's plugin bundles in the session model.
settings::PluginList plugin_list_room(App& app);
// The preview's record with whether the relay's pairing service runs and the Host's launch token.
phone_preview_feature::TickRoom preview_tick_room(App& app);
// The preview's record with the keep-awake choice and whether a session works.
phone_preview_feature::KeepAwakeRoom keep_awake_room(App& app);
// The records whose overlays, cards and panes the Escape key closes.
window::EscapeRoom escape_room(App& app);
// The models page: its record, the Host's view and the count of models the last add sent.
models_feature::ModelsPage models_room(App& app);
// The cast record and the relay's LAN gateway and pairing service, with the window's Host.
cast_feature::ServiceModeRoom cast_service_room(App& app);
// The relay's record and the pending Host switch, with the window's Host and the open hub's tab.
relay_panel::AccountRoom relay_account_room(App& app);

}  // namespace handlers
}  // namespace veknative::app
