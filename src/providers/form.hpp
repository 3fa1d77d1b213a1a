// The new-model form: the state behind the provider wizard and the editor of one configured model
// row, its steps and checks, the custom provider draft, the catalogue models and typed rows it
// offers, the settings changes it builds, and the bookkeeping of its endpoint tests. Pure
// functions over the form and the Host data last received; the App applies the results.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "providers/catalog.hpp"
#include "providers/catalog_match.hpp"
#include "providers/endpoint_test.hpp"
#include "providers/provider_rows.hpp"
#include "providers/provider_settings.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::providers {

enum class WizardStep : std::uint8_t { choose = 0, endpoint = 1, models = 2 };
// Every check that lets a blank key pass compares against `stored` only.
enum class KeyStoredState : std::uint8_t { unchecked = 0, stored = 1, not_stored = 2 };

struct CatalogStatus {
  enum class Kind : std::uint8_t { not_loaded, loading, loaded, failed };
  Kind kind = Kind::not_loaded;
  bool from_cache = false;  // loaded
  std::string failure;      // failed
  friend bool operator==(const CatalogStatus&, const CatalogStatus&) = default;
};

enum class ProviderApi : std::uint8_t { openai_completions = 0, openai_responses = 1, anthropic_messages = 2 };
std::string_view provider_api_text(ProviderApi api);
// Exactly one of the three protocol names.
std::optional<ProviderApi> parse_provider_api(std::string_view text);

struct CustomProviderDraft {
  std::string route_id;
  std::string display_name;
  std::string base_url;
  ProviderApi api = ProviderApi::openai_completions;
  friend bool operator==(const CustomProviderDraft&, const CustomProviderDraft&) = default;
};

struct ModelRowEdit {
  std::string id;
  std::string name;
  std::uint64_t context_window = 0;  // 0: no limit (the entry stores none)
  std::uint64_t max_tokens = 0;
  bool image_input = false;
  friend bool operator==(const ModelRowEdit&, const ModelRowEdit&) = default;
};

struct ModelRowEditing {
  std::string provider_id;
  std::string stored_model_id;
  ModelRowEdit row;
  nlohmann::json stored_value;  // the entry as it was stored when the editor opened
  // The limit fields as typed: blank is no limit, a count sets `row`'s limit, anything else keeps
  // the row from being saved.
  std::string context_text, max_tokens_text;
};

// The catalogue is shared between the App's copy and every form: it is never changed in place.
using CatalogSnapshot = std::shared_ptr<const PublicCatalog>;

struct ModelFormState {
  std::optional<std::size_t> selected_provider;  // index into provider_rows
  std::string provider_search;
  std::string catalog_search;
  std::vector<ProviderRow> provider_rows;
  std::string api_key;  // typed; never read back from the Host, never logged
  std::string base_url;
  std::string api_key_env;
  std::vector<CatalogModelRow> catalog_models;
  std::vector<ModelRowInput> model_rows{ModelRowInput{}};
  std::vector<std::string> custom_location_path;
  std::optional<std::string> catalog_provider_key;
  std::optional<CustomProviderDraft> draft;
  std::optional<std::string> custom_location_ns;
  std::optional<std::string> existing_api;
  std::optional<std::string> probing_model;
  std::optional<ModelFormProblem> message;  // the form's failure line, worded by the window
  std::optional<ModelRowEditing> editing;
  CatalogStatus catalog_status;
  std::set<std::string> picked_catalog_models;
  std::map<std::string, ModelProbeResult> probe_results;
  CatalogSnapshot catalog;
  bool show_api_key = false;
  bool done = false;  // the Host has applied this form's change
  bool busy = false;  // a change of this form is in flight
  WizardStep step = WizardStep::choose;
  KeyStoredState key_stored = KeyStoredState::unchecked;
};

ModelFormState new_models_form();
// What the Host described of the key under `ref`: stored, not stored, or nothing known yet.
KeyStoredState key_stored_state(const std::map<std::string, vek::wire::CredentialInfo>& credentials,
                                const std::string& ref);

// ---- provider rows and the custom-provider location ----
void rebuild_provider_rows(ModelFormState& form, const vek::wire::ProviderDirectory& directory);
void set_custom_provider_location(ModelFormState& form, const std::optional<std::string>& ns,
                                  const std::vector<std::string>& path);
// The location from the directory (none and an empty path when it names none).
void set_custom_provider_location(ModelFormState& form, const vek::wire::ProviderDirectory* directory);
std::vector<std::size_t> provider_choices(const ModelFormState& form);
// The selected row, when the selection is a valid index.
const ProviderRow* selected_row(const ModelFormState& form);

// ---- wizard steps and checks ----
using FormProblem = std::optional<ModelFormProblem>;
// `ns_value` is the provider's settings namespace value when the App holds it.
FormProblem open_provider_endpoint(ModelFormState& form, std::string_view provider_id, const nlohmann::json* ns_value);
FormProblem wizard_next_step(ModelFormState& form);
bool wizard_step_back(ModelFormState& form);
bool wizard_can_continue(const ModelFormState& form);
bool api_key_missing(const ModelFormState& form);
bool models_step_can_submit(const ModelFormState& form);

// ---- custom provider draft ----
void start_provider_draft(ModelFormState& form);
FormProblem validate_provider_draft(const ModelFormState& form);
FormProblem draft_route_problem(const ModelFormState& form);
FormProblem draft_base_url_problem(const ModelFormState& form);
std::optional<std::string> draft_route_preview(const ModelFormState& form);
// "http://" or "https://" (case as written) followed by something besides slashes and blanks.
bool base_url_passes(std::string_view text);

// ---- catalogue models and typed rows ----
void set_catalog_loading(ModelFormState& form);
struct CatalogOutcome {
  CatalogSnapshot catalog;  // none: the load failed with `failure`
  bool from_cache = false;
  std::string failure;
};
void apply_models_dev_catalog(ModelFormState& form, const CatalogOutcome& outcome);
void rebuild_catalog_models(ModelFormState& form);
std::vector<std::size_t> catalog_model_choices(const ModelFormState& form);
void toggle_catalog_model(ModelFormState& form, const std::string& model_id);
std::size_t picked_catalog_count(const ModelFormState& form);
void add_empty_model_row(ModelFormState& form);
void remove_model_row(ModelFormState& form, std::size_t index);
void reset_model_rows(ModelFormState& form);
bool has_invalid_model_row(const ModelFormState& form);
std::vector<ModelRow> picked_catalog_rows(const ModelFormState& form);
std::vector<ModelRow> picked_model_rows(const ModelFormState& form);

// ---- the settings change that adds models ----
struct ModelSettingsChange {
  std::string ns;
  std::vector<nlohmann::json> ops;
  std::optional<std::pair<std::string, std::string>> secret;  // reference name, key
  double revision = 0;
  std::uint64_t added = 0;
};
std::variant<ModelSettingsChange, ModelFormProblem> build_add_models_change(
    const ModelFormState& form, const vek::wire::SettingsDescribeValue& settings);

// ---- the model row editor ----
ModelFormState open_model_row_editor(const vek::wire::ProviderDirectory& directory, std::string_view provider_id,
                                     std::string_view model_id, const nlohmann::json& stored);
ModelRowEdit model_row_edit_from_json(const nlohmann::json& value);
std::vector<std::string> input_modalities(bool image);
bool editing_row_changed(const ModelFormState& form, const nlohmann::json& current);
// The first field of the edited row that stops its save (the model id, then the limits), or none.
FormProblem edited_row_problem(const ModelFormState& form);
// A limit field of the editor typed: its text, and the row's limit it gives (0 for a blank or a
// text that is not a count).
void set_edit_limit(ModelFormState& form, bool context_window, std::string text);
struct ModelRowSaveChange {
  std::string ns;
  std::vector<nlohmann::json> ops;  // exactly one
  std::string stored_model_id;
  std::string new_model_id;
  double revision = 0;
};
std::variant<ModelRowSaveChange, ModelFormProblem> build_save_model_row_change(
    const ModelFormState& form, const vek::wire::ProviderDirectory& directory,
    const vek::wire::SettingsDescribeValue& settings);

// ---- endpoint tests ----
std::optional<ModelProbeTarget> model_probe_target(const ModelFormState& form, std::string_view model_id);
void begin_model_probe(ModelFormState& form, std::string_view model_id);
void record_model_probe_result(ModelFormState& form, std::string_view model_id, ModelProbeResult result);
const ModelProbeResult* model_probe_result(const ModelFormState& form, std::string_view model_id);

// ---- plain field setters (none clears `message`) ----
void set_row_field(ModelFormState& form, std::size_t index, std::string ModelRowInput::*field, std::string text);
void toggle_row_image(ModelFormState& form, std::size_t index);
// The trimmed text as an unsigned decimal integer; 0 when it does not read.
std::uint64_t parse_edit_count(std::string_view text);

}  // namespace veknative::providers
