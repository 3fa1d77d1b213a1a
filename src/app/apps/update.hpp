// Handlers of the apps surface on its own record: the launcher rail, choosing and leaving a page,
// the goal control of the session header strip and the plugins page's controls. Besides the
// core's effects (Host commands, status lines, closing the popovers) they ask for the App
// operations an apps page needs: what the page covers closes, the page loads, the tasks menu
// closes, the plugins page's forms and bundle list change. All of them go into one list, in the
// order they are to happen.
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
#include "app/core/placed_operations.hpp"

#define VEK_APPS_HANDLERS(X)                   \
  X(AppsOpenOverview, open_overview)           \
  X(AppsLauncherToggle, launcher_toggle)       \
  X(AppsOpenPage, open_page)                   \
  X(GoalControl, goal_control)                 \
  X(AppsOpenAutomation, open_automation)       \
  X(AppsClose, close_page)                     \
  X(AppsOpenPlugins, open_plugins)             \
  X(TicketsHubTab, hub_tab_select)             \
  X(PluginsRefresh, plugins_refresh)           \
  X(PluginEnabledSet, plugin_enabled_set)      \
  X(PluginAddToggle, plugin_add_toggle)        \
  X(PluginInstall, plugin_install)

namespace veknative::app::apps {

using toolkit::Task;

// The App operations of the apps surface.
enum class Operation : std::uint8_t {
  CoverWithPage,      // the new-session form with its held prompt and project path, the modal
                      // dialog, the plus menu and the permission picker close
  ResetPluginsPage,   // the experimental catalogue and the add-plugin form close
  LoadPage,           // the open page loads its data (its Host requests or its task)
  // The plugins page's forms and the bundle list, which the settings feature keeps:
  ClearPluginErrors,    // the install error and the bundle list's error go
  ClearBundleError,     // the bundle list's error goes
  ClearInstallError,    // the install error goes
  MarkPluginsRequested,  // the bundle list counts as asked for (`flag`) or not
  SetBundleLocally,     // without a Host: the bundle `text` is shown enabled (`flag`) or not
  HoldBundleChange,     // the change of the bundle `text` runs: no other starts until it answers
  SetAddFormOpen,       // the add-plugin form opens (`flag`) or closes
  StartInstall,         // the install runs: the form closes, its field and error empty
  ShowInstallError,     // the install field's error is `text`
};
// An operation comes after the first `after` of the core's effects.
using PlacedOperation = PlacedOp<Operation>;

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
  std::string install_spec;     // the install field
};

// What the apps handlers read besides the core's facts.
struct AppsFacts {
  std::optional<GoalRef> open_goal;
  bool config_readable = false;  // the platform identity may see the hub's configuration tabs
  PluginsFacts plugins;
};

struct AppsContext {
  const CoreFacts& facts;
  AppsFacts apps;
  EffectSink& effects;                     // the core's effects
  std::vector<PlacedOperation>& operations;  // the App operations, placed among them
  OverlaySlot& overlay;                      // the window's overlay slot: the apps panel opens in it
  void operation(Operation o, std::string text = {}, bool flag = false) {
    operations.push_back({effects.effects().size(), o, std::move(text), flag});
  }
};

#define VEK_DECLARE_APPS_HANDLER(Kind, fn) Task fn(AppsSlice& state, AppsContext& context, Message& message);
VEK_APPS_HANDLERS(VEK_DECLARE_APPS_HANDLER)
#undef VEK_DECLARE_APPS_HANDLER

inline constexpr std::uint8_t kNoAppsPage = 255;
inline constexpr std::uint8_t kHubPage = 3;
// The add-plugin form's field, focused when the form opens or its text is refused.
inline constexpr const char* kPluginAddInput = "plugin-add-input";

// The one way a page is shown: the rail folds, the hub keeps off the tabs the identity may not
// see, what the page covers closes, and the page loads afresh.
void open_apps_page(AppsSlice& state, AppsContext& context, std::uint8_t page);

}  // namespace veknative::app::apps
