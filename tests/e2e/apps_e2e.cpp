// The apps surface in a real window under the virtual X server, against the fake Host program:
// in English and then in Chinese it opens the launcher from the window's rail and, by pointer
// input, each page it offers (overview, plugins, automation, the collaboration hub with its Rooms
// and Tickets tabs, the cast centre) and the guest room page from the hub's join button, taking a
// screenshot of each, and in English switches one plugin bundle. At the end the fake Host's record
// must hold the plugin lists and reminder catalogues that opening the plugins and automation pages
// asked for, and exactly one bundle change.
//
//   e2e_walks apps <fake_host program> <screenshot folder>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/core/apps_page.hpp"
#include "app/app.hpp"
#include "app/apps/messages.hpp"
#include "app/apps/state.hpp"
#include "app/guest_room/messages.hpp"
#include "app/settings/state.hpp"
#include "app/window/state.hpp"
#include "app/tickets/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "e2e/support/walks.hpp"

namespace apps_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::FakeHostProcess;
using K = app::MessageKind;

json bundle(std::string name, bool official, bool enabled) {
  return {{"name", std::move(name)}, {"official", official}, {"enabled", enabled}, {"installed", true}};
}

json script() {
  json workspace_items = json::array(
      {{{"type", "baseline"},
        {"value",
         {{"items", json::array({{{"workspaceId", "w1"},
                                  {"title", "veknative"},
                                  {"path", "/work/veknative"},
                                  {"sessionIds", json::array({"s-apps"})}}})}}}}});
  json bundles = json::array({bundle("@vek-host/plugin-agent-team", true, true),
                              bundle("@vek-host/plugin-session-search", true, false),
                              bundle("third-party-linter", false, true)});
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array({{{"sessionId", "s-apps"}, {"cwd", "/work/veknative"}}})}}}}},
            {"pluginManager/listBundles", {{"value", bundles}}},
            {"pluginManager/setBundleEnabled", {{"value", json::object()}}},
            {"schedule/catalog", {{"value", json::array()}}}}},
          {"streams", {{"workspace/follow", {{"items", workspace_items}}}}}};
}

int fail(const std::string& what) { return e2e::fail("apps", what); }

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks apps <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("apps", argv[1], script(), host); !failure.empty()) return fail(failure);
  const auto& root = host.root;
  const auto& record_file = host.record_file;
  FakeHostProcess& fake = host.fake;

  QGuiApplication qapp(argc, argv);
  auto [created, boot] = e2e::create_walk_app(e2e::walk_inputs(*host.endpoint), root);
  app::App& a = *created;

  const QRect window(0, 0, 1279, 819);
  auto click_on = [&a](e2e::MessageTest wanted, QRect area, int step, std::string what) {
    return e2e::click_on(a, std::move(wanted), [area] { return area; }, std::move(what), step);
  };
  auto is = [](K kind) { return [kind](const app::Message& m) { return m.kind() == kind; }; };
  auto page_tile = [](app::AppsPage page) {
    // The collaboration hub's tile opens the hub on the tab it was left at.
    return [page](const app::Message& m) {
      if (page == app::AppsPage::Hub) return m.kind() == app::kind::TicketsOpen;
      return m.kind() == app::kind::AppsOpenPage && m.get<app::kind::AppsOpenPage>() == page;
    };
  };

  int toggles = 0;  // bundle switches pressed in the window
  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect and list the workspace",
       [&] { return a.session_model.connection == model::Connection::Connected && !a.session_model.workspaces.empty(); },
       // The walk starts in English.
       [&a](std::string&) {
         return a.ui_language == ui::UiLanguage::Chinese ? toolkit::Task::done(app::root::M(app::msg::LanguageToggle())) : toolkit::Task{};
       }}};
  struct Page {
    app::AppsPage number;
    const char* name;
  };
  const Page pages[] = {{app::AppsPage::Overview, "overview"},
                        {app::AppsPage::Plugins, "plugins"},
                        {app::AppsPage::Automation, "automation"},
                        {app::AppsPage::Hub, "hub_rooms"},
                        {app::AppsPage::CastCentre, "cast"}};
  for (const char* lang : {"en", "zh"}) {
    const std::string tail = std::string("_") + lang + ".png";
    const ui::UiLanguage language = std::string(lang) == "zh" ? ui::UiLanguage::Chinese : ui::UiLanguage::English;
    stages.push_back({"", "the language did not switch", [&a, language] { return a.ui_language == language; },
                      // The launcher sits on the folded rail: the sidebar folds first (as the View
                      // menu's entry does).
                      language == ui::UiLanguage::Chinese ? click_on(is(app::kind::AppsLauncherToggle), window, 6, "apps launcher button")
                         : std::function<toolkit::Task(std::string&)>([](std::string&) {
                             return toolkit::Task::done(app::root::M(app::msg::SidebarToggle()));
                           })});
    if (language != ui::UiLanguage::Chinese) {
      stages.push_back({"", "the sidebar did not fold", [&a] { return !a.window.sidebar_visible; },
                        click_on(is(app::kind::AppsLauncherToggle), window, 6, "apps launcher button")});
    }
    for (const Page& page : pages) {
      stages.push_back({page.number == app::AppsPage::Overview ? "apps_launcher" + tail : "", "the apps launcher did not open",
                        [&a] { return app::overlay_is<app::overlay::AppsLauncher>(a.overlay); },
                        click_on(page_tile(page.number), window, 6, std::string("tile of the ") + page.name + " page")});
      const bool last = page.number == app::AppsPage::CastCentre;
      if (page.number == app::AppsPage::Plugins && language != ui::UiLanguage::Chinese) {
        // A bundle's switch, pressed: the change goes to the Host and the list is read again.
        stages.push_back({std::string("apps_") + page.name + tail, "the plugins page did not list the bundles",
                          [&a] { return a.apps.apps_page == app::AppsPage::Plugins && !app::overlay_is<app::overlay::AppsLauncher>(a.overlay) && a.session_model.plugins; },
                          click_on(is(app::kind::PluginEnabledSet), window, 4, "switch of a bundle")});
        stages.push_back({"", "the bundle's change was not answered",
                          [&a, &toggles] { return toggles > 0 && !a.settings.plugin_panel.bundle_in_flight; },
                          click_on(is(app::kind::AppsLauncherToggle), window, 6, "apps launcher button")});
        continue;
      }
      stages.push_back({std::string("apps_") + page.name + tail, std::string("the ") + page.name + " page did not open",
                        [&a, page] { return a.apps.apps_page == page.number && !app::overlay_is<app::overlay::AppsLauncher>(a.overlay); },
                        page.number == app::AppsPage::Hub ? click_on(is(app::kind::RoomNewJoin), window, 4, "join button of the hub")
                        : last           ? std::function<toolkit::Task(std::string&)>([](std::string&) { return toolkit::Task{}; })
                                         : click_on(is(app::kind::AppsLauncherToggle), window, 6, "apps launcher button")});
      if (page.number == app::AppsPage::Hub) {
        stages.push_back({"apps_guest" + tail, "the guest room page did not open", [&a] { return a.apps.apps_page == app::AppsPage::GuestRoom; },
                          click_on(is(app::kind::AppsLauncherToggle), window, 6, "apps launcher button")});
      }
    }
    // The hub's Tickets tab, chosen by its tab button, then the next language.
    stages.push_back({"", "the cast centre did not stay open", [&a] { return a.apps.apps_page == app::AppsPage::CastCentre; },
                      [](std::string&) { return toolkit::Task::done(app::root::M(app::msg::TicketsHubTab(1))); }});
    stages.push_back({"apps_hub_tickets" + tail, "the hub's Tickets tab did not open",
                      [&a] { return a.apps.apps_page == app::AppsPage::Hub && a.apps.hub_tab == 1; },
                      [language](std::string&) {
                        if (language == ui::UiLanguage::Chinese) return toolkit::Task::done(app::root::M(app::msg::AppsClose()));
                        // Back to the Rooms tab, whose join button the next round presses.
                        return toolkit::Task::batch({toolkit::Task::done(app::root::M(app::msg::TicketsHubTab(0))),
                                                     toolkit::Task::done(app::root::M(app::msg::LanguageToggle()))});
                      }});
  }
  stages.push_back({"", "the apps surface did not close", [&a] { return a.apps.apps_page == app::AppsPage::None; },
                    [](std::string&) { return toolkit::Task{}; }});

  toolkit::Program program = toolkit::program_of(a);
  program.update = [&toggles, inner = program.update](toolkit::Msg m) -> toolkit::Task {
    if (const auto* message = m.get<app::Message>(); message && message->kind() == app::kind::PluginEnabledSet) ++toggles;
    return inner(std::move(m));
  };
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (const std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty())
    return fail(failure);

  json record;
  if (const std::string failure = e2e::stop_and_read_record(fake, record_file, record); !failure.empty()) return fail(failure);
  std::size_t plugin_lists = 0, catalogues = 0, changes = 0;
  for (const auto& r : record.value("requests", json::array())) {
    const std::string target = r.value("target", std::string());
    if (target.find("pluginManager/listBundles") != std::string::npos) ++plugin_lists;
    if (target.find("pluginManager/setBundleEnabled") != std::string::npos) ++changes;
    if (target.find("schedule/catalog") != std::string::npos) ++catalogues;
  }
  // One change for the one press; each opening of the plugins and automation pages asks again
  // (once per language), and the answered change reads the list once more.
  if (changes != 1) return fail("the fake Host saw " + std::to_string(changes) + " bundle changes for one press");
  if (plugin_lists < 3) return fail("the fake Host saw " + std::to_string(plugin_lists) + " plugin list requests");
  if (catalogues < 2) return fail("the fake Host saw " + std::to_string(catalogues) + " reminder catalogue requests");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "apps e2e: in English and Chinese opened the launcher, the overview, plugins, automation, hub, guest room "
               "and cast centre pages by clicks and switched one bundle; the Host saw "
            << plugin_lists << " plugin lists, " << changes << " bundle change and " << catalogues << " reminder catalogues\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("apps", run);

}  // namespace apps_walk
