#include "records_desc.hpp"

using namespace vek::wire;
using vek::wire::detail::kDefault;

VEK_DEFINE_RECORD(ModelSelection, "ModelSelection", VEK_FIELD(ModelSelection, provider, "provider", kDefault),
                  VEK_FIELD(ModelSelection, model, "model", kDefault),
                  VEK_FIELD(ModelSelection, reasoning_effort, "reasoningEffort", kDefault))

VEK_DEFINE_RECORD(LlmProviderInfo, "LlmProviderInfo", VEK_FIELD(LlmProviderInfo, id, "id", kDefault),
                  VEK_FIELD(LlmProviderInfo, name, "name", kDefault))

VEK_DEFINE_RECORD(ConfigurableProvider, "ConfigurableProvider",
                  VEK_FIELD(ConfigurableProvider, provider, "provider", kDefault),
                  VEK_FIELD(ConfigurableProvider, display_name, "displayName", kDefault),
                  VEK_FIELD(ConfigurableProvider, settings_ns, "settingsNs", kDefault),
                  VEK_FIELD(ConfigurableProvider, settings_path, "settingsPath", kDefault),
                  VEK_FIELD(ConfigurableProvider, declared, "declared", kDefault),
                  VEK_FIELD_ALT(ConfigurableProvider, default_base_url, "defaultBaseURL", "defaultBaseUrl", kDefault),
                  VEK_FIELD(ConfigurableProvider, native_auth, "nativeAuth", kDefault),
                  VEK_FIELD(ConfigurableProvider, error, "error", kDefault))

VEK_DEFINE_RECORD(CredentialInfo, "CredentialInfo", VEK_FIELD(CredentialInfo, configured, "configured", kDefault),
                  VEK_FIELD(CredentialInfo, writable, "writable", kDefault),
                  VEK_FIELD(CredentialInfo, source, "source", kDefault))

// In memory only: the debug text is all it takes from the table.
VEK_DEFINE_RECORD(ProviderDirectory, "ProviderDirectory", VEK_MEMORY_FIELD(ProviderDirectory, providers),
                  VEK_MEMORY_FIELD(ProviderDirectory, configurable))

namespace vek::wire {

VEK_RECORD_READERS(ModelSelection, read_model_selection_record)
VEK_RECORD_READERS(LlmProviderInfo, read_llm_provider_info)
VEK_RECORD_READERS(ConfigurableProvider, read_configurable_provider)
VEK_RECORD_READERS(CredentialInfo, read_credential_info)
VEK_LIST_READER(LlmProviderInfo, read_llm_provider_infos)
VEK_LIST_READER(ConfigurableProvider, read_configurable_providers)

std::string debug_string(const ProviderDirectory& r) { return detail::debug_record(r); }

Result<CredentialMap> read_credential_map(nlohmann::json value) {
  if (!value.is_object()) return err(invalid_type_error(value, "a map"));
  CredentialMap map;
  for (auto& [name, member] : value.get_ref<nlohmann::json::object_t&>()) {
    CredentialInfo info;
    if (auto e = detail::read_value(member, info)) return err(std::move(*e));
    map.emplace(name, std::move(info));
  }
  return map;
}

std::string debug_string(const CredentialMap& r) {
  std::string out;
  detail::debug_value(out, r);
  return out;
}

Result<std::optional<bool>> read_optional_boolean_value(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return err(invalid_type_error(value, "a boolean"));
  return std::optional<bool>(value.get<bool>());
}

Result<std::optional<double>> read_optional_number_value(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<double>();
  if (!value.is_number()) return err(invalid_type_error(value, "f64"));
  return std::optional<double>(value.get<double>());
}

}  // namespace vek::wire
