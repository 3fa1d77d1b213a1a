// Permission-preset and agent-preset records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

struct PermissionOption {
  std::string value;
  std::string name;
  std::optional<std::string> description;
};

struct PermissionCatalog {
  std::vector<PermissionOption> options;
  std::vector<PermissionOption> default_options;
  std::string default_preset;
};

struct AgentPresetRow {
  std::string id;
  bool is_default = false;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> broken;
};

struct AgentPresetRoster {
  std::vector<AgentPresetRow> presets;
};

Result<PermissionCatalog> read_permission_catalog(nlohmann::json value);
Result<std::vector<PermissionOption>> read_permission_options(nlohmann::json value);
Result<PermissionOption> read_permission_option(nlohmann::json value);
Result<AgentPresetRoster> read_agent_preset_roster(nlohmann::json value);
Result<std::vector<AgentPresetRow>> read_agent_preset_rows(nlohmann::json value);
Result<AgentPresetRow> read_agent_preset_row(nlohmann::json value);

std::string debug_string(const PermissionOption& r);
std::string debug_string(const PermissionCatalog& r);
std::string debug_string(const AgentPresetRow& r);
std::string debug_string(const AgentPresetRoster& r);

}  // namespace vek::wire
