// The apps surface in place of the conversation, and the agent team panel over the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/kit/hub_parts.hpp"
#include "app/core/named_values.hpp"
#include "app/core/view_facts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

class App;
struct AppsSlice;
struct PluginPanelState;
struct TranslationRegistry;

// What the apps surface's views read: the core's facts, the apps record, the hub's page and count
// from the tickets feature, the cast centre page from the cast feature, the plugins page's form and
// loading marks, the bundles' translated texts and the agent team's unfolded task cards.
struct AppsView : ViewFacts {
  AppsView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const AppsSlice& apps;
  std::size_t open_tickets = 0;  // the hub's tickets neither done nor rejected, for the launcher's count
  // The tickets feature's hub page on a tab, with its own header; the apps surface frames it.
  std::function<toolkit::Element(std::uint8_t tab, const std::vector<hub::HubRoom>& rooms, const ui::Palette& p)> hub_page;
  // The cast feature's cast centre page; the apps surface frames it.
  std::function<toolkit::Element(const ui::Palette& p)> cast_page;
  const PluginPanelState& plugin_panel;
  bool plugins_requested = false;
  bool plugin_add_open = false;
  bool experimental_plugins_shown = false;
  const TranslationRegistry& translations;
  const std::set<std::string>& expanded_agents;
  std::vector<hub::HubRoom> hub_rooms;  // the shared rooms, read while the hub's Rooms tab shows
};

// The element of one apps section (0 overview, 1 plugins, 2 automation, 3 hub, 4 cast, 5 guest).
toolkit::Element view_apps(const AppsView& app, AppsPage section);
// The section the App has open.
toolkit::Element view_open_apps_page(const AppsView& app);
// The agent team panel's content: members and shared tasks of the selected session's team.
toolkit::Element view_agent_team_panel(const AppsView& app);
// The launcher's row of section tiles.
toolkit::Element view_apps_rail(const AppsView& app);
// The launcher over the window's body (`base`) while it is open.
std::optional<toolkit::Element> view_apps_launcher_layer(const AppsSlice& apps, const ViewFacts& app,
                                                         const toolkit::Element& base);

}  // namespace veknative::app
