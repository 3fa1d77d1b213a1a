// The apps surface's handlers: each changes the feature's record and puts what the rest of the
// App is to do into the sink, in the order it is to happen.
#include "app/apps/update.hpp"

#include <string>

#include "app/core/message_payloads.hpp"

namespace veknative::app::apps {

namespace {

// The hub's tabs past Tickets (Configuration, Success rate) need the configuration scope.
constexpr std::uint8_t kTicketsTab = 1;

}  // namespace

void open_apps_page(AppsSlice& state, AppsContext& ctx, std::uint8_t page) {
  state.apps_launcher_open = false;
  state.apps_page = page;
  if (page == kHubPage && state.hub_tab > kTicketsTab && !ctx.apps.config_readable) state.hub_tab = kTicketsTab;
  ctx.operation(Operation::CoverWithPage);
  state.apps_page_loaded = false;
  ctx.operation(Operation::LoadPage);
}

Task open_overview(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, 0);
  return Task::none();
}

Task launcher_toggle(AppsSlice& state, AppsContext& ctx, Message&) {
  if (state.apps_launcher_open) {
    state.apps_launcher_open = false;
    return Task::none();
  }
  ctx.operation(Operation::CloseTasksMenu);
  ctx.effects.close_popovers();
  state.apps_launcher_open = true;
  return Task::none();
}

Task open_page(AppsSlice& state, AppsContext& ctx, Message& m) {
  const std::uint8_t page = m.get<MessageKind::AppsOpenPage>();
  state.apps_launcher_open = false;
  // Only the six pages exist: any other number would leave the surface showing nothing.
  if (page > 5) return Task::none();
  open_apps_page(state, ctx, page);
  return Task::none();
}

Task goal_control(AppsSlice&, AppsContext& ctx, Message& m) {
  const std::uint8_t action = m.get<MessageKind::GoalControl>();
  static const std::string kNoGoal = "no active goal";
  if (!ctx.facts.selected_session) {
    ctx.effects.status(kNoGoal);
    return Task::none();
  }
  const auto& goal = ctx.apps.open_goal;
  if (!goal || action > 2) {
    if (!goal) ctx.effects.status(kNoGoal);
    return Task::none();
  }
  static const std::string kTexts[] = {"pausing goal…", "resuming goal…", "clearing goal…"};
  ctx.effects.status(kTexts[action]);
  ctx.effects.host(protocol::cmd::GoalAction{goal->session_id, goal->goal_id, goal->revision,
                                             static_cast<protocol::GoalActionKind>(action)});
  return Task::none();
}

Task open_automation(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, 2);
  return Task::none();
}

Task close_page(AppsSlice& state, AppsContext&, Message&) {
  state.apps_page = kNoAppsPage;
  state.apps_page_loaded = false;
  return Task::none();
}

Task open_plugins(AppsSlice& state, AppsContext& ctx, Message&) {
  ctx.operation(Operation::ResetPluginsPage);
  open_apps_page(state, ctx, 1);
  return Task::none();
}

}  // namespace veknative::app::apps
