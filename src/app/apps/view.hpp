// The apps surface in place of the conversation, and the agent team panel over the window.
#pragma once

#include <cstdint>

#include "toolkit/widget.hpp"

namespace veknative::app {

class App;

// The element of one apps section (0 overview, 1 plugins, 2 automation, 3 hub, 4 cast, 5 guest).
toolkit::Element view_apps(const App& app, std::uint8_t section);
// The section the App has open.
toolkit::Element view_open_apps_page(const App& app);
// The agent team panel's content: members and shared tasks of the selected session's team.
toolkit::Element view_agent_team_panel(const App& app);

}  // namespace veknative::app
