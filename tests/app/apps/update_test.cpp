// The apps surface's handlers: on their own record (the record after a message and the effects in
// order), carried out by the App (what a page covers closes, the page loads), and the requests of
// the goal, job, reminder and plugin controls as the fake Host receives them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/apps/messages.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/apps/update.hpp"
#include "app/cast/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/message_payloads.hpp"
#include "app/terminal/update.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/state.hpp"
#include "app/settings/state.hpp"
#include "app/terminal/messages.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/state.hpp"
#include "app_harness.hpp"
#include "protocol/command_fixture.hpp"
#include "slice_run.hpp"
#include "tickets/fake_platform.hpp"

namespace veknative::app {
namespace {

namespace apps_update_test {

struct Run {
  AppsSlice state;
  CoreFacts facts;
  apps::AppsFacts apps;
  EffectSink effects;
  OverlaySlot overlay;
  void run(toolkit::Task (*handler)(AppsSlice&, apps::AppsContext&, Message&), Message message) {
    apps::AppsContext context{facts, apps, effects, overlay};
    handler(state, context, message);
  }
  std::vector<protocol::HostCommand> host_commands() const { return effects.host_commands(); }
  bool empty() const { return effects.effects().empty(); }
  void clear() { effects.take(); }
};

// A message the apps handlers post for the App or the settings' plugin panel, by a short name,
// with its text after ":" and "!" when its flag is set.
std::string posted_name(const Message& m) {
  if (m.kind() == kind::AppsPageCover) return "Cover";
  if (m.kind() == kind::PluginsPageReset) return "ResetPlugins";
  if (m.kind() == kind::AppsPageLoad) return "Load";
  if (m.kind() == kind::PluginErrorsClear) return "ClearErrors";
  if (m.kind() == kind::PluginBundleErrorClear) return "ClearBundleError";
  if (m.kind() == kind::PluginInstallErrorClear) return "ClearInstallError";
  if (m.kind() == kind::PluginsRequestedSet) return m.get<kind::PluginsRequestedSet>() ? "Requested!" : "Requested";
  if (const auto* t = m.get_if<kind::PluginBundleShow>()) return "Local:" + t->package + (t->enabled ? "!" : "");
  if (const auto* t = m.get_if<kind::PluginBundleChangeHold>()) return "Hold:" + *t;
  if (m.kind() == kind::PluginAddFormSet) return m.get<kind::PluginAddFormSet>() ? "AddForm!" : "AddForm";
  if (m.kind() == kind::PluginInstallStart) return "StartInstall";
  if (const auto* t = m.get_if<kind::PluginInstallErrorShow>()) return "InstallError:" + t->render(ui::kEnglish);
  if (m.kind() == kind::NewSessionFormClose) return "CloseForm";
  if (const auto* t = m.get_if<kind::TicketsHubLoad>()) return "Hub:" + std::to_string(*t);
  if (m.kind() == kind::CastCentreRefresh) return "CastCentre";
  return "Post:" + std::string(m.name());
}

std::string core_effect_name(const Effect& e) {
  if (const auto* c = std::get_if<protocol::HostCommand>(&e)) return std::string(protocol::command_name(*c));
  if (const auto* st = std::get_if<effect::Status>(&e)) return "Status:" + st->text.render(ui::kEnglish);
  if (std::holds_alternative<effect::ClosePopovers>(e)) return "ClosePopovers";
  if (const auto* p = std::get_if<effect::Post>(&e)) return posted_name(p->message);
  return "Task";
}

// The core's effects (the posted messages among them) by name, in the order they are carried out.
std::vector<std::string> effect_names(const Run& s) {
  std::vector<std::string> out;
  for (const auto& e : s.effects.effects()) out.push_back(core_effect_name(e));
  return out;
}

using Names = std::vector<std::string>;

// The goal command's fields as one text.
std::string goal_text(const protocol::cmd::GoalAction& c) {
  return c.agent_id + " " + c.goal_id + " " + std::to_string(c.revision) + " " + std::to_string(static_cast<int>(c.action));
}

}  // namespace apps_update_test

using apps_update_test::effect_names;
using apps_update_test::Names;

// A page no feature registered: the first value past the registered ones.
AppsPage unregistered_page() {
  int value = 0;
  while (apps_page_view(static_cast<AppsPage>(value))) ++value;
  return static_cast<AppsPage>(value);
}

TEST(AppsSlice, PagesOpenCoverAndLoadAfreshAndCloseWithoutWork) {
  struct Row {
    const char* name;
    Message message;
    AppsPage page;
    Names effects;
  };
  const Row rows[] = {
      {"overview", msg::AppsOpenOverview(), AppsPage::Overview, {"Cover", "Load"}},
      {"automation", msg::AppsOpenAutomation(), AppsPage::Automation, {"Cover", "Load"}},
      {"guest room", msg::AppsOpenGuestRoom(), AppsPage::GuestRoom, {"Cover", "Load"}},
      {"rail pick", msg::AppsOpenPage(AppsPage::CastCentre), AppsPage::CastCentre, {"Cover", "Load"}},
      {"plugins", msg::AppsOpenPlugins(), AppsPage::Plugins, {"ResetPlugins", "Cover", "Load"}},
      {"no such page", msg::AppsOpenPage(unregistered_page()), AppsPage::None, {}},
  };
  for (const auto& row : rows) {
    apps_update_test::Run s;
    s.overlay = overlay::AppsLauncher{};
    s.state.apps_page_loaded = true;
    s.run(row.message.kind() == kind::AppsOpenOverview     ? apps::open_overview
          : row.message.kind() == kind::AppsOpenAutomation ? apps::open_automation
          : row.message.kind() == kind::AppsOpenGuestRoom  ? apps::open_guest_room
          : row.message.kind() == kind::AppsOpenPlugins    ? apps::open_plugins
                                                                  : apps::open_page,
          row.message);
    EXPECT_EQ(s.state.apps_page, row.page) << row.name;
    EXPECT_FALSE(overlay_is<overlay::AppsLauncher>(s.overlay)) << row.name;  // choosing folds the rail
    EXPECT_EQ(s.state.apps_page_loaded, row.page == AppsPage::None) << row.name;
    EXPECT_EQ(effect_names(s), row.effects) << row.name;
  }

  apps_update_test::Run s;
  s.state.apps_page = AppsPage::Automation;
  s.state.apps_page_loaded = true;
  s.run(apps::close_page, msg::AppsClose());
  EXPECT_EQ(s.state.apps_page, AppsPage::None);
  EXPECT_FALSE(s.state.apps_page_loaded);
  EXPECT_TRUE(s.empty());
}

// What a page covers closes at once, the new-session form by the sessions' own message; the page
// then loads once: the hub and the cast centre whatever the link, a Host page only while the link
// sends commands (else it is tried again later).
TEST(AppsSlice, PageCoversWhatItOpensOverAndLoadsWhatItShowsOnce) {
  apps_update_test::Run cover;
  cover.overlay = overlay::Dialog{DialogKind::Settings};
  cover.run(apps::page_cover, msg::AppsPageCover());
  EXPECT_EQ(open_dialog(cover.overlay), DialogKind::None);
  EXPECT_EQ(effect_names(cover), (Names{"CloseForm"}));
  cover.clear();
  cover.overlay = overlay::PermissionPicker{};
  cover.run(apps::page_cover, msg::AppsPageCover());
  EXPECT_FALSE(cover.overlay);
  cover.overlay = overlay::AppsLauncher{};
  cover.run(apps::page_cover, msg::AppsPageCover());
  EXPECT_TRUE(overlay_is<overlay::AppsLauncher>(cover.overlay));  // the rail is not covered

  struct Row {
    const char* name;
    AppsPage page;
    bool link;
    std::optional<std::string> session;
    Names effects;
    bool loaded;
  };
  const Row rows[] = {
      {"overview", AppsPage::Overview, true, std::nullopt, {"Post:AppsOverviewLoad"}, true},
      {"plugins", AppsPage::Plugins, true, std::nullopt, {"Post:AppsPluginsLoad"}, true},
      {"automation", AppsPage::Automation, true, "s1", {"Post:AppsAutomationLoad"}, true},
      {"guest room", AppsPage::GuestRoom, true, std::nullopt, {}, true},
      {"no link", AppsPage::Overview, false, std::nullopt, {}, false},
      {"hub", AppsPage::Hub, false, std::nullopt, {"Hub:2"}, true},
      {"cast centre", AppsPage::CastCentre, false, std::nullopt, {"CastCentre"}, true},
      {"no page", AppsPage::None, true, std::nullopt, {}, false},
      {"no such page", unregistered_page(), true, std::nullopt, {}, false},
  };
  for (const auto& row : rows) {
    apps_update_test::Run s;
    s.state.apps_page = row.page;
    s.state.hub_tab = hub::kConfigTab;
    s.apps.host_commands = row.link;
    s.facts.selected_session = row.session;
    s.run(apps::page_load, msg::AppsPageLoad());
    EXPECT_EQ(effect_names(s), row.effects) << row.name;
    // The load the page registered is the message its feature takes.
    if (const AppsPageView* page = apps_page_view(row.page); page && row.loaded) {
      const std::optional<Message> load = page->load({row.page, hub::kConfigTab});
      EXPECT_EQ(load.has_value(), !row.effects.empty()) << row.name;
    }
    EXPECT_EQ(s.state.apps_page_loaded, row.loaded) << row.name;
    s.clear();
    s.run(apps::page_load, msg::AppsPageLoad());
    EXPECT_TRUE(s.empty()) << row.name;  // loaded once, or still waiting for what it needs
  }
}

// The surface's own Host pages ask the Host for what they show when their load comes: the plugins
// page marks the plugin list asked for first, the automation page asks for the open session's jobs
// and schedules when one is open.
TEST(AppsSlice, EachOwnHostPageAsksForWhatItShows) {
  struct Row {
    const char* name;
    toolkit::Task (*load)(AppsSlice&, apps::AppsContext&, Message&);
    Message message;
    std::optional<std::string> session;
    Names effects;
  };
  const Row rows[] = {
      {"overview", apps::overview_page_load, msg::AppsOverviewLoad(), std::nullopt, {"LoadModelCatalog"}},
      {"plugins", apps::plugins_page_load, msg::AppsPluginsLoad(), std::nullopt, {"Requested!", "ListPlugins", "LoadSettings"}},
      {"automation", apps::automation_page_load, msg::AppsAutomationLoad(), "s1", {"ListJobs", "ListSchedules", "LoadScheduleCatalog"}},
      {"automation, no session", apps::automation_page_load, msg::AppsAutomationLoad(), std::nullopt, {"LoadScheduleCatalog"}},
  };
  for (const auto& row : rows) {
    apps_update_test::Run s;
    s.apps.host_commands = true;
    s.facts.selected_session = row.session;
    s.run(row.load, row.message);
    EXPECT_EQ(effect_names(s), row.effects) << row.name;
    EXPECT_FALSE(s.state.apps_page_loaded) << row.name;  // the page's mark is page_load's alone
  }
}

TEST(AppsSlice, HubKeepsOffTheTabsTheIdentityMayNotSee) {
  struct Row {
    const char* name;
    bool readable;
    std::uint8_t tab, lands;
  };
  const Row rows[] = {
      {"not readable, success rate", false, 3, 1},
      {"not readable, configuration", false, 2, 1},
      {"not readable, tickets", false, 1, 1},
      {"not readable, rooms", false, 0, 0},
      {"readable, configuration", true, 2, 2},
      {"readable, success rate", true, 3, 3},
  };
  for (const auto& row : rows) {
    apps_update_test::Run s;
    s.apps.config_readable = row.readable;
    s.state.hub_tab = row.tab;
    s.run(apps::open_page, msg::AppsOpenPage(AppsPage::Hub));
    EXPECT_EQ(s.state.apps_page, AppsPage::Hub) << row.name;
    EXPECT_EQ(s.state.hub_tab, row.lands) << row.name;
  }
  // Another page leaves the hub's tab alone.
  apps_update_test::Run s;
  s.state.hub_tab = 3;
  s.run(apps::open_page, msg::AppsOpenPage(AppsPage::Plugins));
  EXPECT_EQ(s.state.hub_tab, 3);
}

TEST(AppsSlice, HubTabIsStoredAndTheHubEnteredAgain) {
  struct Row {
    const char* name;
    bool readable;
    std::uint8_t tab, lands;
  };
  for (const Row& row : {Row{"rooms", false, 0, 0}, Row{"tickets", false, 1, 1}, Row{"configuration, not readable", false, 2, 1},
                         Row{"configuration", true, 2, 2}, Row{"success rate", true, 3, 3}}) {
    apps_update_test::Run s;
    s.apps.config_readable = row.readable;
    s.state.apps_page = AppsPage::Hub;
    s.state.apps_page_loaded = true;
    s.state.hub_tab = 1;
    s.run(apps::hub_tab_select, msg::TicketsHubTab(row.tab));
    EXPECT_EQ(s.state.hub_tab, row.lands) << row.name;
    EXPECT_EQ(s.state.apps_page, AppsPage::Hub) << row.name;
    EXPECT_FALSE(s.state.apps_page_loaded) << row.name;  // the same tab again loads again
    EXPECT_EQ(effect_names(s), (Names{"Cover", "Load"})) << row.name;
  }
  apps_update_test::Run s;  // no fifth tab
  s.state.hub_tab = 2;
  s.run(apps::hub_tab_select, msg::TicketsHubTab(4));
  EXPECT_EQ(s.state.hub_tab, 2);
  EXPECT_EQ(s.state.apps_page, AppsPage::None);
  EXPECT_TRUE(s.empty());
}

TEST(AppsSlice, LauncherOpensClosingTheMenusAndFoldsWithoutWork) {
  apps_update_test::Run s;
  s.overlay = overlay::TasksMenu{};
  s.run(apps::launcher_toggle, msg::AppsLauncherToggle());
  EXPECT_TRUE(overlay_is<overlay::AppsLauncher>(s.overlay));  // in the tasks menu's place
  EXPECT_EQ(effect_names(s), (Names{"ClosePopovers"}));
  s.clear();
  s.run(apps::launcher_toggle, msg::AppsLauncherToggle());
  EXPECT_FALSE(overlay_is<overlay::AppsLauncher>(s.overlay));
  EXPECT_TRUE(s.empty());
}

TEST(AppsSlice, GoalControlNeedsAGoalAndSendsOneCommand) {
  {
    apps_update_test::Run s;  // no session
    s.apps.open_goal = apps::GoalRef{"s1", "g1", 4};
    s.run(apps::goal_control, msg::GoalControl(0));
    EXPECT_EQ(effect_names(s), (Names{"Status:no active goal"}));
  }
  {
    apps_update_test::Run s;  // a session without a goal
    s.facts.selected_session = "s1";
    s.run(apps::goal_control, msg::GoalControl(2));
    EXPECT_EQ(effect_names(s), (Names{"Status:no active goal"}));
  }
  const char* texts[] = {"pausing goal…", "resuming goal…", "clearing goal…"};
  for (std::uint8_t action = 0; action < 3; ++action) {
    apps_update_test::Run s;
    s.facts.selected_session = "s1";
    s.apps.open_goal = apps::GoalRef{"s1", "g1", 4};
    s.run(apps::goal_control, msg::GoalControl(action));
    ASSERT_EQ(effect_names(s), (Names{std::string("Status:") + texts[action], "GoalAction"})) << int(action);
    const auto sent = s.host_commands();
    const auto& c = std::get<protocol::cmd::GoalAction>(sent.at(0));
    EXPECT_EQ(apps_update_test::goal_text(c),
              apps_update_test::goal_text({"s1", "g1", 4, static_cast<protocol::GoalActionKind>(action)}));
  }
}

TEST(AppsSlice, PluginControlsChangeTheFormsAndSendOnlyWhenTheyMay) {
  struct Row {
    const char* name;
    toolkit::Task (*handler)(AppsSlice&, apps::AppsContext&, Message&);
    Message message;
    bool linked, pending, installing, form_open;
    const char* spec;
    Names effects;
  };
  const auto set = [](const char* package, bool on) { return msg::PluginEnabledSet(PluginToggle{package, on}); };
  const Row rows[] = {
      {"refresh", apps::plugins_refresh, msg::PluginsRefresh(), true, false, false, false, "",
       {"ClearErrors", "Requested!", "ListPlugins", "LoadSettings", "Status:refreshing plugins…"}},
      {"refresh without a Host", apps::plugins_refresh, msg::PluginsRefresh(), false, false, false, false, "",
       {"ClearErrors", "Requested"}},
      {"enable", apps::plugin_enabled_set, set("@vek/alpha", true), true, false, false, false, "",
       {"Hold:@vek/alpha", "ClearBundleError", "SetPluginEnabled"}},
      {"disable while another change runs", apps::plugin_enabled_set, set("@vek/alpha", false), true, true, false,
       false, "", {}},
      {"enable without a Host", apps::plugin_enabled_set, set("@vek/alpha", true), false, false, false, false, "",
       {"Local:@vek/alpha!"}},
      {"open the form", apps::plugin_add_toggle, msg::PluginAddToggle(), true, false, false, false, "",
       {"AddForm!", "ClearInstallError"}},
      {"close the form", apps::plugin_add_toggle, msg::PluginAddToggle(), true, false, false, true, "",
       {"AddForm", "ClearInstallError"}},
      {"form while installing", apps::plugin_add_toggle, msg::PluginAddToggle(), true, false, true, true, "", {}},
      {"install", apps::plugin_install, msg::PluginInstall(), true, false, false, true, "  @scope/p  ",
       {"StartInstall", "InstallPlugin", "Status:installing plugin…"}},
      {"install of white space", apps::plugin_install, msg::PluginInstall(), true, false, false, true, " \t ",
       {"InstallError:Enter a plugin package name"}},
      {"install without a Host", apps::plugin_install, msg::PluginInstall(), false, false, false, true, "p",
       {"InstallError:not connected"}},
      {"install while installing", apps::plugin_install, msg::PluginInstall(), true, false, true, true, "p", {}},
  };
  for (const auto& row : rows) {
    apps_update_test::Run s;
    s.facts.host_linked = row.linked;
    s.apps.plugins = {row.pending, row.installing, row.form_open, row.spec};
    s.run(row.handler, row.message);
    EXPECT_EQ(effect_names(s), row.effects) << row.name;
    const auto sent = s.host_commands();
    if (const auto* install = sent.empty() ? nullptr : std::get_if<protocol::cmd::InstallPlugin>(&sent.front())) {
      EXPECT_EQ(install->spec, "@scope/p") << row.name;  // trimmed, one value
    }
  }
  apps_update_test::Run s;  // the line is a text key: it reads in the language it is drawn in
  s.facts.host_linked = true;
  s.run(apps::plugin_install, msg::PluginInstall());
  ASSERT_EQ(s.effects.effects().size(), 1u);
  const auto* posted = std::get_if<effect::Post>(&s.effects.effects()[0]);
  ASSERT_TRUE(posted);
  const auto* line = posted->message.get_if<kind::PluginInstallErrorShow>();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->render(ui::UiLanguage::Chinese), "请输入插件包名");
  EXPECT_EQ(line->render(ui::kEnglish), "Enter a plugin package name");
}

// ---- carried out by the App ----

struct AppsWindow {
  testing::Harness h{testing::english()};
  App& app() { return h.app(); }
  std::vector<std::string> names() { return h.take_command_names(); }
};

TEST(AppsApp, OpeningAPageClosesWhatItCoversAndLoadsItEveryTime) {
  AppsWindow w;
  w.h.inject(testing::connected());
  w.h.tick();
  w.app().session_model.selected_session_id = "s1";
  w.app().sessions.new_session = NewSessionForm{};
  w.app().sessions.pending_project_path = "/work/p";
  w.app().overlay = overlay::AppsLauncher{};
  w.h.tick();  // the features follow the selection
  w.names();
  w.h.dispatch(msg::AppsOpenPage(AppsPage::Automation));
  EXPECT_EQ(w.app().apps.apps_page, AppsPage::Automation);
  EXPECT_TRUE(w.app().apps.apps_page_loaded);
  EXPECT_FALSE(overlay_is<overlay::AppsLauncher>(w.app().overlay));
  EXPECT_FALSE(w.app().sessions.new_session);
  EXPECT_FALSE(w.app().sessions.pending_project_path);
  EXPECT_EQ(open_dialog(w.app().overlay), DialogKind::None);
  EXPECT_FALSE((overlay_is<overlay::PlusMenu>(w.app().overlay)));
  EXPECT_FALSE((overlay_is<overlay::PermissionPicker>(w.app().overlay)));
  EXPECT_EQ(w.names(), (Names{"ListJobs", "ListSchedules", "LoadScheduleCatalog"}));

  w.h.dispatch(msg::AppsClose());
  w.h.dispatch(msg::AppsOpenAutomation());
  EXPECT_EQ(w.names(), (Names{"ListJobs", "ListSchedules", "LoadScheduleCatalog"}));  // loaded again

  // The plugins page starts on its own list and asks for the bundles and the description.
  w.app().settings.experimental_plugins_shown = true;
  w.app().settings.plugin_add_open = true;
  w.h.dispatch(msg::AppsOpenPlugins());
  EXPECT_FALSE(w.app().settings.experimental_plugins_shown);
  EXPECT_FALSE(w.app().settings.plugin_add_open);
  EXPECT_EQ(w.names(), (Names{"ListPlugins", "LoadSettings"}));
}

TEST(AppsApp, HubTabFollowsTheSignedInIdentityAndTheLauncherClosesTheTasksMenu) {
  AppsWindow w;
  w.app().apps.hub_tab = 3;
  w.h.dispatch(msg::AppsOpenPage(AppsPage::Hub));
  EXPECT_EQ(w.app().apps.hub_tab, 1);  // no identity yet: success rate lands on tickets

  struct Row {
    std::vector<std::string> permissions;
    std::uint8_t lands;
  };
  for (const auto& row : {Row{{"vek:defect:create"}, 1}, Row{{"vek:config:read"}, 2}, Row{{"vek:config:*"}, 2},
                          Row{{"vek:*"}, 2}, Row{{"*"}, 2}, Row{{"vek:defect:*"}, 1}}) {
    tickets::Me me;
    me.permissions = row.permissions;
    w.app().tickets.list.me = me;
    w.app().apps.hub_tab = 2;
    w.h.dispatch(msg::AppsOpenPage(AppsPage::Hub));
    EXPECT_EQ(w.app().apps.hub_tab, row.lands) << row.permissions.front();
  }

  for (const Overlay& open : {Overlay(overlay::TasksMenu{}), Overlay(overlay::ModelPicker{})}) {
    w.app().overlay = open;
    w.h.dispatch(msg::AppsLauncherToggle());
    EXPECT_TRUE(overlay_is<overlay::AppsLauncher>(w.app().overlay));
    EXPECT_FALSE(overlay_is<overlay::TasksMenu>(w.app().overlay));
    EXPECT_FALSE(overlay_is<overlay::ModelPicker>(w.app().overlay));
  }
}

struct PlatformRelay : RelayAccess {
  std::optional<PlatformAccess> session;
  std::optional<PlatformAccess> platform_session() override { return session; }
};

// A window signed in to the fake platform, and the requests each of its routes received.
struct PlatformWindow {
  fake_platform::FakePlatform platform;
  std::shared_ptr<PlatformRelay> relay = std::make_shared<PlatformRelay>();
  std::unique_ptr<testing::Harness> h;
  PlatformWindow() {
    relay->session = PlatformAccess{platform.base_url() + "/", platform.token()};
    testing::HarnessOptions o = testing::english();
    o.prepare_services = [this](testing::Harness& harness) { harness.relay = relay; };
    h = std::make_unique<testing::Harness>(o);
  }
  std::size_t count(const char* route) { return platform.requests(route).size(); }
};

TEST(AppsApp, HubTabsLoadWhatTheyShowFromThePlatform) {
  PlatformWindow w;
  testing::Harness& h = *w.h;
  App& a = h.app();
  auto& relay = w.relay;
  const auto count = [&](const char* route) { return w.count(route); };
  const std::size_t me0 = count("me"), list0 = count("tickets");

  // Without an identity the success rate is not offered: Tickets loads the identity and list.
  h.deliver(msg::TicketsHubTab(3));
  EXPECT_EQ(a.apps.hub_tab, 1);
  ASSERT_TRUE(a.tickets.list.me);
  EXPECT_FALSE(a.tickets.list.loading);
  EXPECT_EQ(count("me"), me0 + 1);
  EXPECT_EQ(count("tickets"), list0 + 1);
  EXPECT_EQ(count("success-rate"), 0u);

  // The identity holds "vek:*": the success rate loads once, then is kept; every choice reloads the list.
  h.deliver(msg::TicketsHubTab(3));
  EXPECT_EQ(a.apps.hub_tab, 3);
  ASSERT_TRUE(a.tickets.success.rate);
  EXPECT_DOUBLE_EQ(a.tickets.success.rate->success_rate, 0.75);
  h.deliver(msg::TicketsHubTab(3));
  EXPECT_EQ(count("success-rate"), 1u);
  EXPECT_EQ(count("tickets"), list0 + 3);

  // The configuration centre loads the first time its tab is chosen.
  h.deliver(msg::TicketsHubTab(2));
  h.deliver(msg::TicketsHubTab(2));
  EXPECT_TRUE(a.tickets.config.snapshot);
  EXPECT_EQ(count("config"), 1u);
  EXPECT_EQ(a.apps.apps_page, AppsPage::Hub);
  EXPECT_TRUE(a.apps.apps_page_loaded);

  // Signed out: the tab's load shows the sign-in text instead of asking anyone.
  relay->session.reset();
  a.tickets.success.rate.reset();
  h.deliver(msg::TicketsHubTab(3));
  EXPECT_TRUE(a.tickets.success.error);
  EXPECT_EQ(count("success-rate"), 1u);
}

// The hub's entry points: the launcher opens it on the tab it was left at, and its links open the
// configuration centre and the success rate, each loading once, with the list every time.
TEST(AppsApp, HubEntryPointsOpenItsTabsAndLoadEachOnce) {
  PlatformWindow w;
  testing::Harness& h = *w.h;
  App& a = h.app();
  const auto count = [&](const char* route) { return w.count(route); };
  const std::size_t list0 = count("tickets");

  h.deliver(msg::TicketsOpen());
  EXPECT_EQ(a.apps.apps_page, AppsPage::Hub);
  EXPECT_EQ(a.apps.hub_tab, 0);
  ASSERT_TRUE(a.tickets.list.me) << "the hub loads the identity and the list";
  EXPECT_EQ(count("tickets"), list0 + 1);

  h.deliver(msg::TicketsOpenConfig());
  h.deliver(msg::TicketsOpenConfig());
  EXPECT_EQ(a.apps.hub_tab, 2);
  EXPECT_TRUE(a.tickets.config.snapshot);
  EXPECT_EQ(count("config"), 1u);

  h.deliver(msg::TicketsOpenSuccessRate());
  h.deliver(msg::TicketsOpenSuccessRate());
  EXPECT_EQ(a.apps.hub_tab, 3);
  EXPECT_TRUE(a.tickets.success.rate);
  EXPECT_EQ(count("success-rate"), 1u);
  EXPECT_EQ(count("tickets"), list0 + 5);

  // The launcher again: the hub on the tab it was left at.
  h.deliver(msg::AppsClose());
  h.deliver(msg::TicketsOpen());
  EXPECT_EQ(a.apps.apps_page, AppsPage::Hub);
  EXPECT_EQ(a.apps.hub_tab, 3);
}

TEST(AppsApp, GoalControlAsksAboutTheOpenSessionsGoal) {
  AppsWindow w;
  w.h.inject(testing::connected());
  w.h.tick();
  w.app().session_model.selected_session_id = "s1";
  w.h.tick();  // the features follow the selection
  w.names();
  w.h.dispatch(msg::GoalControl(1));
  EXPECT_EQ(w.app().session_model.status_line, "no active goal");
  EXPECT_TRUE(w.names().empty());

  model::SessionTranscript t;
  t.session_id = "s1";
  vek::wire::GoalRecord goal;
  goal.id = "g7";
  goal.revision = 3;
  t.goal = goal;
  w.app().session_model.open_session = t;
  w.h.dispatch(msg::GoalControl(1));
  EXPECT_EQ(w.app().session_model.status_line, "resuming goal…");
  auto sent = testing::commands_of<protocol::cmd::GoalAction>(w.h.take_commands());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(apps_update_test::goal_text(sent[0]), apps_update_test::goal_text({"s1", "g7", 3, protocol::GoalActionKind::Resume}));
}

// ---- as the fake Host receives them ----

using json = nlohmann::json;

// The arguments of every call of `method` the fake Host received, parsed.
std::vector<json> received_args(protocol::testing::CommandRun& c, const std::string& method) {
  std::vector<json> out;
  for (const auto& raw : c.args_of(method)) out.push_back(json::parse(raw, nullptr, false));
  return out;
}

TEST(AppsRequests, GoalJobAndReminderControlsReachTheHostAsRecorded) {
  fakes::FakeHost host;
  host.on_rpc("goals/pause", fakes::RpcReply::ok(nullptr));
  host.on_rpc("goals/clear", fakes::RpcReply::ok(nullptr));
  host.on_rpc("job/kill", fakes::RpcReply::ok(json::object()));
  host.on_rpc("schedule/delete", fakes::RpcReply::ok(json::object()));
  protocol::testing::CommandRun c(host);

  // Every command the handlers emit for the selected session "s1", in order.
  std::vector<protocol::HostCommand> sent;
  for (std::uint8_t action : {0, 2}) {
    apps_update_test::Run s;
    s.facts.selected_session = "s1";
    s.apps.open_goal = apps::GoalRef{"s1", "g1", 2.5};
    s.run(apps::goal_control, msg::GoalControl(action));
    for (auto& cmd : s.host_commands()) sent.push_back(cmd);
  }
  testing::SliceRun<TerminalSlice> t;
  t.facts.selected_session = "s1";
  t.run(terminal::job_kill, msg::JobKill("job 1; rm -rf /"));
  t.run(terminal::job_follow, msg::JobFollow("j2"));
  t.run(terminal::schedule_delete, msg::ScheduleDelete("r-\"3\""));
  for (auto& cmd : t.effects.host_commands()) sent.push_back(cmd);
  ASSERT_EQ(sent.size(), 5u);
  for (auto& cmd : sent) c.events_of(std::move(cmd));

  EXPECT_EQ(received_args(c, "goals/pause"), (std::vector<json>{{{"agentId", "s1"}, {"ref", {{"id", "g1"}, {"revision", 2.5}}}}}));
  EXPECT_EQ(received_args(c, "goals/clear"), (std::vector<json>{{{"agentId", "s1"}, {"ref", {{"id", "g1"}, {"revision", 2.5}}}}}));
  EXPECT_EQ(received_args(c, "job/kill"),
            (std::vector<json>{{{"request", {{"jobId", "job 1; rm -rf /"}, {"sessionId", "s1"}}}}}));
  EXPECT_EQ(received_args(c, "schedule/delete"), (std::vector<json>{{{"request", {{"id", "r-\"3\""}, {"sessionId", "s1"}}}}}));
  std::optional<json> follow;
  ASSERT_TRUE(host.wait_until([&] {
    for (const auto& f : host.mux_frames())
      if (f.frame.value("endpoint", "") == "job/follow") follow = f.frame;
    return follow.has_value();
  }));
  EXPECT_EQ((*follow)["payload"], json({{"args", {{"request", {{"jobId", "j2"}, {"sessionId", "s1"}}}}}}));
}

TEST(AppsRequests, OnePluginChangeAtATimeAndInstallSendsTheSpecAsOneValue) {
  fakes::FakeHost host;
  host.on_rpc("pluginManager/setBundleEnabled", fakes::RpcReply::ok(json::object()));
  host.on_rpc("pluginManager/installBundle", fakes::RpcReply::ok(json::object()));
  protocol::testing::CommandRun c(host);

  AppsWindow w;
  w.h.inject(testing::connected());
  w.h.tick();
  w.names();
  w.h.dispatch(msg::PluginEnabledSet(PluginToggle{"@vek/alpha", false}));
  w.h.dispatch(msg::PluginEnabledSet(PluginToggle{"@vek/beta", true}));  // the first is pending: ignored
  EXPECT_EQ(w.app().settings.plugin_panel.bundle_in_flight, "@vek/alpha");
  w.h.inject(protocol::ev::BundleChanged{"@vek/alpha", false, {}});
  w.h.tick();
  w.h.dispatch(msg::PluginEnabledSet(PluginToggle{"@vek/beta", true}));  // answered: the next one goes

  // A spec that a shell would split or read as an option arrives as one value, trimmed.
  const std::string spec = "-rf \"my plugin\" 'x'";
  w.h.dispatch(msg::PluginAddToggle());
  w.h.dispatch(msg::PluginAddEdited("  " + spec + "  "));
  w.h.dispatch(msg::PluginInstall());
  EXPECT_TRUE(w.app().settings.plugin_panel.installing);
  EXPECT_EQ(w.app().settings.plugin_panel.install_spec, "");  // the field empties once sent
  EXPECT_FALSE(w.app().settings.plugin_add_open);

  for (auto& cmd : w.h.take_commands())
    if (std::holds_alternative<protocol::cmd::SetPluginEnabled>(cmd) || std::holds_alternative<protocol::cmd::InstallPlugin>(cmd))
      c.events_of(std::move(cmd));
  EXPECT_EQ(received_args(c, "pluginManager/setBundleEnabled"),
            (std::vector<json>{{{"enabled", false}, {"name", "@vek/alpha"}}, {{"enabled", true}, {"name", "@vek/beta"}}}));
  ASSERT_TRUE(host.wait_until([&] { return host.requests_to("/api/pluginManager/installBundle").size() == 1; }));
  EXPECT_EQ(received_args(c, "pluginManager/installBundle"),
            (std::vector<json>{{{"options", {{"enabled", true}}}, {"spec", spec}}}));

  // The Host's answer ends the install; the field stays empty.
  w.h.inject(protocol::ev::PluginInstalled{spec, {}});
  w.h.tick();
  EXPECT_FALSE(w.app().settings.plugin_panel.installing);
  EXPECT_EQ(w.app().settings.plugin_panel.install_spec, "");
}

}  // namespace
}  // namespace veknative::app
