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

// What the apps surface's views read: the core's facts, the apps record, the hub's count from the
// tickets feature, the plugins page's form and loading marks, the bundles' translated texts and the
// agent team's unfolded task cards.
struct AppsView : ViewFacts {
  AppsView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const AppsSlice& apps;
  std::size_t open_tickets = 0;  // the hub's tickets neither done nor rejected, for the launcher's count
  const PluginPanelState& plugin_panel;
  bool plugins_requested = false;
  bool plugin_add_open = false;
  bool experimental_plugins_shown = false;
  const TranslationRegistry& translations;
  const std::set<std::string>& expanded_agents;
};

// The page of one apps section as the feature that declared it draws it (core/entries.hpp), and
// the page the App has open.
toolkit::Element view_apps(const App& app, AppsPage section);
toolkit::Element view_open_apps_page(const App& app);
// The apps surface's own pages (its update_entries.hpp declares them).
toolkit::Element view_overview_page(const AppsSlice& apps, const ViewFacts& facts);
toolkit::Element view_plugins_apps_page(const AppsSlice& apps, const ViewFacts& facts);
toolkit::Element view_automation_page(const AppsSlice& apps, const ViewFacts& facts);
toolkit::Element view_guest_room_apps_page(const AppsSlice& apps, const ViewFacts& facts);
// The agent team panel's content: members and shared tasks of the selected session's team.
toolkit::Element view_agent_team_panel(const AppsView& app);
// The panel as the popover slot's third member (its update_entries.hpp places it).
std::optional<toolkit::Element> view_agent_team_popover(const AppsSlice& apps, const ViewFacts& facts);
// The launcher's row of section tiles.
toolkit::Element view_apps_rail(const AppsView& app);
// The launcher over the window's body (`base`) while it is open.
std::optional<toolkit::Element> view_apps_launcher_layer(const AppsSlice& apps, const ViewFacts& app,
                                                         const toolkit::Element& base);

}  // namespace veknative::app
