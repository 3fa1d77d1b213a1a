// The agent team of the session on screen, as the session model holds it: the header's chip, the
// team popover and the apps surface's team panel read it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {

// The agentTeam projection of the selected session, or of its parent when it is a subagent
// session; none without a selection or such a projection.
const nlohmann::json* agent_team_of(const model::SessionModel& m);
// The team is worth a chip: an object whose `enabled` is true or whose `tasks` is a non-empty array.
bool agent_team_shown(const nlohmann::json* team);

}  // namespace veknative::app
