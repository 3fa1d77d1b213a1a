// The apps surface's handlers: each changes the feature's record and puts what the rest of the
// App is to do into the sink, in the order it is to happen.
#include "app/apps/update.hpp"

#include <string>

#include "app/kit/hub_parts.hpp"
#include "app/apps/messages.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/core/message_payloads.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/tickets/messages.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"
#include "base/text.hpp"

namespace veknative::app::apps {

void open_apps_page(AppsSlice& state, AppsContext& ctx, AppsPage page) {
  close_overlay<overlay::AppsLauncher>(ctx.overlay);
  state.apps_page = page;
  // The hub's tabs past Tickets (Configuration, Success rate) need the configuration scope.
  if (page == AppsPage::Hub && state.hub_tab > hub::kTicketsTab && !ctx.apps.config_readable)
    state.hub_tab = hub::kTicketsTab;
  ctx.effects.post(msg::AppsPageCover());
  state.apps_page_loaded = false;
  ctx.effects.post(msg::AppsPageLoad());
}

Task open_overview(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, AppsPage::Overview);
  return Task::none();
}

Task launcher_toggle(AppsSlice&, AppsContext& ctx, Message&) {
  if (close_overlay<overlay::AppsLauncher>(ctx.overlay)) return Task::none();
  ctx.effects.close_popovers();
  ctx.overlay = overlay::AppsLauncher{ctx.facts.cursor};  // in the place of the tasks menu or any other
  return Task::none();
}

Task open_page(AppsSlice& state, AppsContext& ctx, Message& m) {
  const AppsPage page = m.get<kind::AppsOpenPage>();
  close_overlay<overlay::AppsLauncher>(ctx.overlay);
  // Only the pages the features registered exist: any other would leave the surface showing nothing.
  if (!apps_page_view(page)) return Task::none();
  open_apps_page(state, ctx, page);
  return Task::none();
}

// The cast centre, from a menu: over whatever dialog was open.
Task cast_centre_show(AppsSlice& state, AppsContext& ctx, Message&) {
  close_overlay<overlay::Dialog>(ctx.overlay);
  open_apps_page(state, ctx, AppsPage::CastCentre);
  return Task::none();
}

Task goal_control(AppsSlice&, AppsContext& ctx, Message& m) {
  const std::uint8_t action = m.get<kind::GoalControl>();
  const auto kNoGoal = ui::text_key::NoActiveGoalStatus;
  if (!ctx.facts.selected_session) {
    ctx.effects.status(kNoGoal);
    return Task::none();
  }
  const auto& goal = ctx.apps.open_goal;
  if (!goal || action > 2) {
    if (!goal) ctx.effects.status(kNoGoal);
    return Task::none();
  }
  static constexpr ui::UiTextKey kTexts[] = {ui::text_key::PausingGoal, ui::text_key::ResumingGoal,
                                             ui::text_key::ClearingGoal};
  // What the window asked of the Host reads in English in either language.
  ctx.effects.status(kept_in(ui::kEnglish, kTexts[action]));
  ctx.effects.host(protocol::cmd::GoalAction{goal->session_id, goal->goal_id, goal->revision,
                                             static_cast<protocol::GoalActionKind>(action)});
  return Task::none();
}

Task open_automation(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, AppsPage::Automation);
  return Task::none();
}

Task open_guest_room(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, AppsPage::GuestRoom);
  return Task::none();
}

Task page_close(AppsSlice& state, AppsContext&, Message&) {
  state.apps_page = AppsPage::None;
  return Task::unchanged();
}

Task close_page(AppsSlice& state, AppsContext&, Message&) {
  state.apps_page = AppsPage::None;
  state.apps_page_loaded = false;
  return Task::none();
}

Task open_plugins(AppsSlice& state, AppsContext& ctx, Message&) {
  ctx.effects.post(msg::PluginsPageReset());
  open_apps_page(state, ctx, AppsPage::Plugins);
  return Task::none();
}

namespace {

// The hub on one of its tabs; the page's load then reads what the tab shows.
Task open_hub_on(AppsSlice& state, AppsContext& ctx, std::uint8_t tab) {
  // Only the four tabs exist; the same tab again loads the page again.
  if (tab > hub::kSuccessRateTab) return Task::none();
  state.hub_tab = tab;
  state.apps_page_loaded = false;
  open_apps_page(state, ctx, AppsPage::Hub);
  return Task::none();
}

}  // namespace

Task hub_tab_select(AppsSlice& state, AppsContext& ctx, Message& m) {
  return open_hub_on(state, ctx, m.get<kind::TicketsHubTab>());
}

// The collaboration hub from the launcher, on the tab it was left at.
Task open_hub(AppsSlice& state, AppsContext& ctx, Message&) {
  open_apps_page(state, ctx, AppsPage::Hub);
  return Task::none();
}

Task open_hub_config(AppsSlice& state, AppsContext& ctx, Message&) { return open_hub_on(state, ctx, hub::kConfigTab); }

Task open_hub_success_rate(AppsSlice& state, AppsContext& ctx, Message&) {
  return open_hub_on(state, ctx, hub::kSuccessRateTab);
}

Task plugins_refresh(AppsSlice&, AppsContext& ctx, Message&) {
  ctx.effects.post(msg::PluginErrorsClear());
  ctx.effects.post(msg::PluginsRequestedSet(ctx.facts.host_linked));
  if (!ctx.facts.host_linked) return Task::none();
  ctx.effects.host(protocol::cmd::ListPlugins{});
  ctx.effects.host(protocol::cmd::LoadSettings{});
  ctx.effects.status(ui::text_key::RefreshingPlugins);
  return Task::none();
}

Task plugin_enabled_set(AppsSlice&, AppsContext& ctx, Message& m) {
  const auto& toggle = m.get<kind::PluginEnabledSet>();
  // One change at a time: the Host answers each with the whole list, and a second change sent
  // before that answer would be undone by it on the page.
  if (ctx.apps.plugins.change_pending) return Task::none();
  if (!ctx.facts.host_linked) {
    ctx.effects.post(msg::PluginBundleShow(toggle));
    return Task::none();
  }
  ctx.effects.post(msg::PluginBundleChangeHold(toggle.package));
  ctx.effects.post(msg::PluginBundleErrorClear());
  ctx.effects.host(protocol::cmd::SetPluginEnabled{toggle.package, toggle.enabled});
  return Task::none();
}

Task plugin_add_toggle(AppsSlice&, AppsContext& ctx, Message&) {
  if (ctx.apps.plugins.installing) return Task::none();
  const bool open = !ctx.apps.plugins.add_form_open;
  ctx.effects.post(msg::PluginAddFormSet(open));
  ctx.effects.post(msg::PluginInstallErrorClear());
  return open ? toolkit::focus(kPluginAddInput) : Task::none();
}

Task plugin_install(AppsSlice&, AppsContext& ctx, Message&) {
  if (ctx.apps.plugins.installing) return Task::none();
  std::string package = std::string(base::trim_ascii(ctx.apps.plugins.install_spec));
  if (package.empty()) {
    ctx.effects.post(msg::PluginInstallErrorShow(ui::text_key::EnterPluginPackageName));
    return toolkit::focus(kPluginAddInput);
  }
  if (!ctx.facts.host_linked) {
    ctx.effects.post(msg::PluginInstallErrorShow(ui::text_key::NotConnected));
    return Task::none();
  }
  ctx.effects.post(msg::PluginInstallStart());
  // The spec goes as one argument value, whatever spaces, quotes or dashes it holds.
  ctx.effects.host(protocol::cmd::InstallPlugin{std::move(package)});
  ctx.effects.status(ui::text_key::InstallingPlugin);
  return Task::none();
}

// ---- what opening a page does ----

// What an apps page covers closes: the new-session form with its held prompt and project path
// (the sessions' own closing, queued next), the modal dialog, the plus menu and the permission
// picker.
Task page_cover(AppsSlice&, AppsContext& ctx, Message&) {
  ctx.effects.post(msg::NewSessionFormClose());
  close_overlay<overlay::Dialog>(ctx.overlay);
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker>(ctx.overlay);
  return Task::unchanged();
}

// The open page loads once, by what its feature registered (core/entries.hpp): a page that reads
// the Host waits while no link sends commands, and is tried again when the session model changes.
Task page_load(AppsSlice& state, AppsContext& ctx, Message&) {
  if (state.apps_page == AppsPage::None || state.apps_page_loaded) return Task::none();
  const AppsPageView* page = apps_page_view(state.apps_page);
  if (!page) return Task::none();
  if (page->data == PageData::Host && !ctx.apps.host_commands) return Task::none();
  state.apps_page_loaded = true;
  if (page->load) {
    if (std::optional<Message> load = page->load({state.apps_page, state.hub_tab})) ctx.effects.post(std::move(*load));
  }
  return Task::none();
}

// ---- the surface's own pages' loads ----

Task overview_page_load(AppsSlice&, AppsContext& ctx, Message&) {
  ctx.effects.host(protocol::cmd::LoadModelCatalog{});
  return Task::none();
}

// The plugin list counts as asked for (the settings' record holds that) before it is asked.
Task plugins_page_load(AppsSlice&, AppsContext& ctx, Message&) {
  ctx.effects.post(msg::PluginsRequestedSet(true));
  ctx.effects.host(protocol::cmd::ListPlugins{});
  ctx.effects.host(protocol::cmd::LoadSettings{});
  return Task::none();
}

// The open session's jobs and schedules, and the schedules' catalog.
Task automation_page_load(AppsSlice&, AppsContext& ctx, Message&) {
  if (const auto& selected = ctx.facts.selected_session) {
    ctx.effects.host(protocol::cmd::ListJobs{*selected});
    ctx.effects.host(protocol::cmd::ListSchedules{*selected});
  }
  ctx.effects.host(protocol::cmd::LoadScheduleCatalog{});
  return Task::none();
}

}  // namespace veknative::app::apps
