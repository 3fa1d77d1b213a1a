// Handlers of the apps surface on its own record: the launcher rail, choosing and leaving a page,
// the goal control of the session header strip and the plugins page's controls. Besides the
// core's effects (Host commands, status lines, closing the popovers) they post the messages an
// apps page needs: what the page covers closes, the page loads, the plugins page's forms and
// bundle list change, in the order they are to happen.
#pragma once

#include <cstdint>
#include <optional>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/apps/state.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/apps/messages.hpp"

#define VEK_APPS_HANDLERS(X) \
  X(AppsModelFollow, page_load) \
  X(AppsOpenOverview, open_overview) \
  X(AppsLauncherToggle, launcher_toggle) \
  X(AppsOpenPage, open_page) \
  X(GoalControl, goal_control) \
  X(AppsOpenAutomation, open_automation) \
  X(AppsOpenGuestRoom, open_guest_room) \
  X(AppsClose, close_page) \
  X(AppsOpenPlugins, open_plugins) \
  X(TicketsHubTab, hub_tab_select) \
  X(TicketsOpen, open_hub) \
  X(TicketsOpenConfig, open_hub_config) \
  X(TicketsOpenSuccessRate, open_hub_success_rate) \
  X(PluginsRefresh, plugins_refresh) \
  X(PluginEnabledSet, plugin_enabled_set) \
  X(PluginAddToggle, plugin_add_toggle) \
  X(PluginInstall, plugin_install) \
  X(AppsPageClose, page_close) \
  X(CastCentreShow, cast_centre_show) \
  X(AppsPageCover, page_cover) \
  X(AppsPageLoad, page_load) \
  X(AppsOverviewLoad, overview_page_load) \
  X(AppsPluginsLoad, plugins_page_load) \
  X(AppsAutomationLoad, automation_page_load)

namespace veknative::app::apps {

using toolkit::Task;

// (session id, goal id, revision) of the open session's goal.
struct GoalRef {
  std::string session_id, goal_id;
  double revision = 0;
  friend bool operator==(const GoalRef&, const GoalRef&) = default;
};

// The plugins page's forms as they stand.
struct PluginsFacts {
  bool change_pending = false;  // a bundle's enable/disable change waits for its answer
  bool installing = false;      // an install waits for its answer
  bool add_form_open = false;
  std::string install_spec;  // the install field
};

// What the apps handlers read besides the core's facts.
struct AppsFacts {
  std::optional<GoalRef> open_goal;
  bool config_readable = false;  // the platform identity may see the hub's configuration tabs
  PluginsFacts plugins;
  bool host_commands = false;  // the Host link's command channel is open
};

struct AppsContext {
  const CoreFacts& facts;
  AppsFacts apps;
  EffectSink& effects;   // the core's effects, the messages for other features among them
  OverlaySlot& overlay;  // the window's overlay slot: the apps panel opens in it
};

#define VEK_DECLARE_APPS_HANDLER(Kind, fn) Task fn(AppsSlice& state, AppsContext& context, Message& message);
VEK_APPS_HANDLERS(VEK_DECLARE_APPS_HANDLER)
#undef VEK_DECLARE_APPS_HANDLER

// The add-plugin form's field, focused when the form opens or its text is refused.
inline constexpr const char* kPluginAddInput = "plugin-add-input";

// The one way a page is shown: the rail folds, the hub keeps off the tabs the identity may not
// see, what the page covers closes, and the page loads afresh.
void open_apps_page(AppsSlice& state, AppsContext& context, AppsPage page);

}  // namespace veknative::app::apps
