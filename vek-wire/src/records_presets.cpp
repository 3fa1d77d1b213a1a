#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;

VEK_DEFINE_RECORD(PermissionOption, "PermissionOption", VEK_FIELD(PermissionOption, value, "value", kDefault),
                  VEK_FIELD(PermissionOption, name, "name", kDefault),
                  VEK_FIELD(PermissionOption, description, "description", kDefault))

VEK_DEFINE_RECORD(PermissionCatalog, "PermissionCatalog", VEK_FIELD(PermissionCatalog, options, "options", kDefault),
                  VEK_FIELD(PermissionCatalog, default_options, "defaultOptions", kDefault),
                  VEK_FIELD(PermissionCatalog, default_preset, "defaultPreset", kDefault))

VEK_DEFINE_RECORD(AgentPresetRow, "AgentPresetRow", VEK_FIELD(AgentPresetRow, id, "id", kDefault),
                  VEK_FIELD(AgentPresetRow, is_default, "isDefault", kDefault),
                  VEK_FIELD(AgentPresetRow, name, "name", kDefault),
                  VEK_FIELD(AgentPresetRow, description, "description", kDefault),
                  VEK_FIELD(AgentPresetRow, broken, "broken", kDefault))

VEK_DEFINE_RECORD(AgentPresetRoster, "AgentPresetRoster", VEK_FIELD(AgentPresetRoster, presets, "presets", kDefault))

namespace vek::wire {

VEK_RECORD_READERS(PermissionOption, read_permission_option)
VEK_RECORD_READERS(PermissionCatalog, read_permission_catalog)
VEK_RECORD_READERS(AgentPresetRow, read_agent_preset_row)
VEK_RECORD_READERS(AgentPresetRoster, read_agent_preset_roster)
VEK_LIST_READER(PermissionOption, read_permission_options)
VEK_LIST_READER(AgentPresetRow, read_agent_preset_rows)

}  // namespace vek::wire
