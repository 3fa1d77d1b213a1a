// Model catalogue records: the models the agent can use, grouped by provider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/records/providers.hpp"
#include "vek/wire/result.hpp"

namespace vek::wire {

struct ModelCatalogModel {
  std::string id;    // required
  std::string name;  // required
  std::optional<std::string> description;
  std::optional<nlohmann::json> reasoning;  // its "efforts" are read by the pickers
  std::optional<std::vector<std::string>> input_modalities;
};

struct ModelProviderGroup {
  std::string id;    // required
  std::string name;  // required
  std::vector<ModelCatalogModel> models;
};

struct ModelCatalogFailure {
  std::string id;       // required
  std::string name;     // required
  std::string message;  // required
};

struct ModelCatalog {
  ModelSelection default_;  // the key "default"
  std::vector<ModelProviderGroup> groups;
  std::vector<ModelCatalogFailure> failures;
};

Result<ModelCatalog> read_model_catalog(nlohmann::json value);
Result<ModelProviderGroup> read_model_provider_group(nlohmann::json value);
Result<ModelCatalogModel> read_model_catalog_model(nlohmann::json value);
Result<ModelCatalogFailure> read_model_catalog_failure(nlohmann::json value);
Result<std::vector<ModelProviderGroup>> read_model_provider_groups(nlohmann::json value);
Result<std::vector<ModelCatalogModel>> read_model_catalog_models(nlohmann::json value);
Result<std::vector<ModelCatalogFailure>> read_model_catalog_failures(nlohmann::json value);

std::string debug_string(const ModelCatalogModel& r);
std::string debug_string(const ModelProviderGroup& r);
std::string debug_string(const ModelCatalogFailure& r);
std::string debug_string(const ModelCatalog& r);

}  // namespace vek::wire
