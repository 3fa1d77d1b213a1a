// Handlers of the apps surface on its own record: the launcher rail, choosing and leaving a page,
// and the goal control of the session header strip. Besides the core's effects (Host commands,
// status lines, closing the popovers) they ask for the App operations an apps page needs: what
// the page covers closes, the page loads, the tasks menu and the plugins page's forms close. All
// of them go into one list, in the order they are to happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <cstddef>
#include <vector>

#include "app/apps/state.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"

#define VEK_APPS_HANDLERS(X)                   \
  X(AppsOpenOverview, open_overview)           \
  X(AppsLauncherToggle, launcher_toggle)       \
  X(AppsOpenPage, open_page)                   \
  X(GoalControl, goal_control)                 \
  X(AppsOpenAutomation, open_automation)       \
  X(AppsClose, close_page)                     \
  X(AppsOpenPlugins, open_plugins)

namespace veknative::app::apps {

using toolkit::Task;

// The App operations of the apps surface.
enum class Operation : std::uint8_t {
  CloseTasksMenu,     // the tasks panel's menu (and the agent team overlay it carries) closes
  CoverWithPage,      // the new-session form with its held prompt and project path, the modal
                      // dialog, the plus menu and the permission picker close
  ResetPluginsPage,   // the experimental catalogue and the add-plugin form close
  LoadPage,           // the open page loads its data (its Host requests or its task)
};
// An operation comes after the first `after` of the core's effects.
struct PlacedOperation {
  std::size_t after = 0;
  Operation operation;
  friend bool operator==(const PlacedOperation&, const PlacedOperation&) = default;
};

// (session id, goal id, revision) of the open session's goal.
struct GoalRef {
  std::string session_id, goal_id;
  double revision = 0;
  friend bool operator==(const GoalRef&, const GoalRef&) = default;
};

// What the apps handlers read besides the core's facts.
struct AppsFacts {
  std::optional<GoalRef> open_goal;
  bool config_readable = false;  // the platform identity may see the hub's configuration tabs
};

struct AppsContext {
  const CoreFacts& facts;
  AppsFacts apps;
  EffectSink& effects;                     // the core's effects
  std::vector<PlacedOperation>& operations;  // the App operations, placed among them
  void operation(Operation o) { operations.push_back({effects.effects().size(), o}); }
};

#define VEK_DECLARE_APPS_HANDLER(Kind, fn) Task fn(AppsSlice& state, AppsContext& context, Message& message);
VEK_APPS_HANDLERS(VEK_DECLARE_APPS_HANDLER)
#undef VEK_DECLARE_APPS_HANDLER

inline constexpr std::uint8_t kNoAppsPage = 255;
inline constexpr std::uint8_t kHubPage = 3;

// The one way a page is shown: the rail folds, the hub keeps off the tabs the identity may not
// see, what the page covers closes, and the page loads afresh.
void open_apps_page(AppsSlice& state, AppsContext& context, std::uint8_t page);

}  // namespace veknative::app::apps
