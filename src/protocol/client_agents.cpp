// One-off completions, the permission and agent-preset catalogues, slash commands and goals.
#include "protocol/client_run.hpp"
#include "vek/wire/records/presets.hpp"

namespace veknative::protocol::detail {

std::optional<RunOutcome> Run::handle(cmd::Complete&& c) {
  json request{{"maxTokens", c.max_tokens}, {"model", c.model}, {"prompt", c.prompt}, {"provider", c.provider}};
  if (c.reasoning_effort) request["reasoningEffort"] = *c.reasoning_effort;
  if (c.system) request["system"] = *c.system;
  VEK_TRY_OR(json r, call("llm/complete", json{{"request", std::move(request)}}),
             reported("llm/complete", c.request_id));
  const json* t = json_member(r, "text");
  events_.send(ev::Completion{t && t->is_string() ? t->get<std::string>() : std::string(), c.request_id});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadPermissionCatalog&&) {
  VEK_TRY_OR(json r, call("permissionPresets/catalog", json::object()), reported("permissionPresets/catalog"));
  auto catalog = vek::wire::read_permission_catalog(std::move(r));
  events_.send(ev::PermissionCatalog{catalog ? std::move(*catalog) : PermissionCatalog{}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadAgentPresets&&) {
  VEK_TRY_OR(json r, call("agentPresets/list", json::object()), reported("agentPresets/list"));
  auto roster = vek::wire::read_agent_preset_roster(std::move(r));
  events_.send(ev::AgentPresets{roster ? std::move(roster->presets) : std::vector<AgentPresetRow>{}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ExecuteCommand&& c) {
  VEK_TRY_OR(json r,
             call("commands/execute",
                  json{{"agentId", c.agent_id}, {"line", c.line}, {"submittedAttachments", json::array()}}),
             reported("commands/execute"));
  ev::CommandExecuted out;
  out.matched = r.is_object();
  if (const json* t = json_member(r, "text"); t && t->is_string()) out.text = t->get<std::string>();
  const json* kind = json_member(r, "kind");
  out.is_error = kind && kind->is_string() && kind->get_ref<const std::string&>() == "error";
  events_.send(std::move(out));
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::GoalAction&& c) {
  const char* method = c.action == GoalActionKind::Pause    ? "goals/pause"
                       : c.action == GoalActionKind::Resume ? "goals/resume"
                                                            : "goals/clear";
  VEK_TRY_OR(json r,
             call(method, json{{"agentId", c.agent_id}, {"ref", {{"id", c.goal_id}, {"revision", num(c.revision)}}}}),
             reported(method));
  events_.send(ev::GoalSnapshot{c.agent_id, r.is_null() ? std::nullopt : std::optional<json>(std::move(r))});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::LoadGoals&& c) {
  auto r = call("goals/get", json{{"agentId", c.agent_id}});
  if (!r) return std::nullopt;  // the goal view keeps what it shows
  events_.send(ev::GoalSnapshot{c.agent_id, r->is_null() ? std::nullopt : std::optional<json>(std::move(*r))});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
