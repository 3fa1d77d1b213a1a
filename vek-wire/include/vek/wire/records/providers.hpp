// Model selection, provider and credential records.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/result.hpp"

namespace vek::wire {

// The name of one usable model.
struct ModelSelection {
  std::string provider;
  std::string model;
  std::optional<std::string> reasoning_effort;
  friend bool operator==(const ModelSelection&, const ModelSelection&) = default;
};

struct LlmProviderInfo {
  std::string id;
  std::string name;
};

struct ConfigurableProvider {
  std::string provider;
  std::string display_name;
  std::string settings_ns;
  std::vector<std::string> settings_path;
  bool declared = false;
  std::optional<std::string> default_base_url;  // "defaultBaseURL", also "defaultBaseUrl"
  std::optional<nlohmann::json> native_auth;
  std::optional<std::string> error;
};

struct CredentialInfo {
  bool configured = false;
  bool writable = false;
  std::optional<std::string> source;
};

// The reply of "credentials/describe": credential reference to its state.
using CredentialMap = std::unordered_map<std::string, CredentialInfo>;

// Both provider lists, held once both were fetched and read.
struct ProviderDirectory {
  std::vector<LlmProviderInfo> providers;
  std::vector<ConfigurableProvider> configurable;
};

Result<ModelSelection> read_model_selection_record(nlohmann::json value);
Result<LlmProviderInfo> read_llm_provider_info(nlohmann::json value);
Result<std::vector<LlmProviderInfo>> read_llm_provider_infos(nlohmann::json value);
Result<ConfigurableProvider> read_configurable_provider(nlohmann::json value);
Result<std::vector<ConfigurableProvider>> read_configurable_providers(nlohmann::json value);
Result<CredentialInfo> read_credential_info(nlohmann::json value);
// The members of the "credentials/describe" reply object; the first member that fails to read
// fails the whole map. A value that is no object fails with "invalid type: ..., expected a map".
Result<CredentialMap> read_credential_map(nlohmann::json value);

// The optional boolean and optional number kinds on their own: null gives absent.
Result<std::optional<bool>> read_optional_boolean_value(const nlohmann::json& value);
Result<std::optional<double>> read_optional_number_value(const nlohmann::json& value);

inline Result<std::vector<LlmProviderInfo>> read_llm_provider_list(nlohmann::json value) {
  return read_llm_provider_infos(std::move(value));
}
inline Result<std::optional<bool>> read_optional_bool_value(const nlohmann::json& value) {
  return read_optional_boolean_value(value);
}

std::string debug_string(const ModelSelection& r);
std::string debug_string(const LlmProviderInfo& r);
std::string debug_string(const ConfigurableProvider& r);
std::string debug_string(const CredentialInfo& r);
std::string debug_string(const CredentialMap& r);
std::string debug_string(const ProviderDirectory& r);

}  // namespace vek::wire
