// The program's side of a provider's models in the Host settings: route ids and key variable
// names of custom providers, validated model rows, the JSON entries written for them, merging
// into a stored array, the settings operations, and the change that deletes one model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "providers/catalog_match.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::providers {

// Route ids: lower-case ASCII letters, digits and single inner hyphens, starting with a letter.
std::optional<std::string> normalize_route_id(std::string_view text);
bool route_id_is_valid(std::string_view text);
// "my-provider" gives "MY_PROVIDER_API_KEY": one "_" for every other character.
std::string api_key_env_name(std::string_view route_id);

// What the form's operations report; `text` fills {namespace} or {detail} where the kind has one.
struct ModelFormProblem {
  enum class Kind : std::uint8_t {
    ProviderNotEditable = 0,
    NamespaceNotWritable = 1,
    KeyRequired = 2,
    NothingPicked = 3,
    InvalidTypedRow = 4,
    CatalogUnavailable = 5,
    CannotPrepare = 6,
    RouteIdInvalid = 7,
    RouteIdTaken = 8,
    BaseUrlInvalid = 9,
    NoCustomLocation = 10,
    NoStoredRow = 11,
    EditedRowInvalid = 12,
    DuplicateModelId = 13,
    // The form's own failures beside the checks: the model has nothing to test it with, the
    // settings are not loaded yet, the Host refused the add (its message in `text`) or stored the
    // list without the key (likewise), the Host's message as it is, or the link to the Host
    // dropped (its reason in `text`).
    NoProbeTarget = 14,
    SettingsLoading = 15,
    AddFailed = 16,
    KeyNotStored = 17,
    HostSaid = 18,
    ConnectionLost = 19,
    // The edited row's fields that stop a save: no model id, a limit that is not a count.
    ModelIdMissing = 20,
    ContextWindowInvalid = 21,
    MaxTokensInvalid = 22,
    // The Host refused one of the form's requests (its message in `text`).
    HostRefused = 23,
  };
  Kind kind = Kind::ProviderNotEditable;
  std::string text;
  friend bool operator==(const ModelFormProblem&, const ModelFormProblem&) = default;
};

struct ModelRow {
  std::string id;
  std::string name;
  std::vector<std::string> input;  // "text" and/or "image"
  std::uint64_t context_window = 0;
  std::uint64_t max_tokens = 0;
  friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

// A row as typed in the form: limits as texts.
struct ModelRowInput {
  std::string id;
  std::string name;
  std::string context_window;
  std::string max_tokens;
  bool image_input = false;
};

struct BlankRow {};
struct InvalidRow {};
using RowOutcome = std::variant<BlankRow, InvalidRow, ModelRow>;

RowOutcome validate_model_row(const ModelRowInput& input);
// "+" then digits, above 0, within 64 bits.
std::optional<std::uint64_t> parse_token_count(std::string_view text);
// "text" and "image" only, in order, each once; ["text"] when none is left.
std::vector<std::string> input_kinds_filter(const std::vector<std::string>& kinds);
ModelRow model_row_from_catalog(const CatalogModelRow& row);
nlohmann::json model_row_to_json(const ModelRow& row, const std::string& input_key);
// The stored elements with each row merged into the entry of its id, or appended; and how many
// were appended.
std::pair<std::vector<nlohmann::json>, std::size_t> merge_model_rows(std::vector<nlohmann::json> stored,
                                                                     const std::vector<ModelRow>& rows,
                                                                     const std::string& input_key);

using ConfigurableProvider = vek::wire::ConfigurableProvider;
using SettingsDescribeValue = vek::wire::SettingsDescribeValue;

// The first view of that namespace, or none.
const vek::wire::SettingsNamespaceView* namespace_view(const SettingsDescribeValue& settings, const std::string& ns);
// The value at an object-key path, or none where a key is missing or a step is not an object.
const nlohmann::json* json_at_path(const nlohmann::json& value, const std::vector<std::string>& path);
std::vector<std::string> models_array_path(const ConfigurableProvider& provider);
nlohmann::json settings_set_op(std::vector<std::string> path, nlohmann::json value);
nlohmann::json settings_unset_op(std::vector<std::string> path);
// Whether the models of a provider may be edited from the program.
bool provider_is_editable(const ConfigurableProvider& provider);
bool find_editable_provider(const std::vector<ConfigurableProvider>& providers, std::string_view id);
std::vector<std::pair<std::string, nlohmann::json>> provider_model_rows(
    const std::vector<ConfigurableProvider>& providers, const SettingsDescribeValue& settings, std::string_view id);

struct ModelDeleteChange {
  std::string ns;
  std::vector<nlohmann::json> ops;  // exactly one
  double expected_revision = 0;
};
// Whether the change removes the provider's whole object (its last model went).
bool removes_provider(const ModelDeleteChange& change);
std::variant<ModelDeleteChange, ModelFormProblem> build_delete_model_change(
    const std::vector<ConfigurableProvider>& providers, const SettingsDescribeValue& settings,
    std::string_view provider_id, std::string_view model_id);

}  // namespace veknative::providers
