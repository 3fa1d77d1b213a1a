// The selected session's agent team, read from the session model's projections.
#include "app/core/agent_team.hpp"

#include <nlohmann/json.hpp>

#include "model/session_model.hpp"

namespace veknative::app {

const nlohmann::json* agent_team_of(const model::SessionModel& m) {
  if (!m.selected_session_id) return nullptr;
  std::string id = *m.selected_session_id;
  for (const auto& s : m.sessions)
    if (s.session_id == id && s.parent_session_id) {
      id = *s.parent_session_id;
      break;
    }
  auto it = m.projections.find(id);
  if (it == m.projections.end()) return nullptr;
  auto team = it->second.find("agentTeam");
  if (team == it->second.end()) return nullptr;
  return &team->second;
}

bool agent_team_shown(const nlohmann::json* team) {
  if (!team || !team->is_object()) return false;
  auto enabled = team->find("enabled");
  if (enabled != team->end() && enabled->is_boolean() && enabled->get<bool>()) return true;
  auto tasks = team->find("tasks");
  return tasks != team->end() && tasks->is_array() && !tasks->empty();
}

}  // namespace veknative::app
