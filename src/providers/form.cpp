#include "providers/form.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::providers {

namespace {

using json = nlohmann::json;
using K = ModelFormProblem::Kind;

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode(text)); }
bool blank(std::string_view text) { return base::trim_unicode(text).empty(); }

ModelFormProblem problem(K kind, std::string text = {}) { return ModelFormProblem{kind, std::move(text)}; }

// A string member that is not blank, trimmed.
std::optional<std::string> nonblank_member(const json* object, const char* key) {
  if (!object || !object->is_object()) return std::nullopt;
  auto it = object->find(key);
  if (it == object->end() || !it->is_string() || blank(it->get_ref<const std::string&>())) return std::nullopt;
  return trimmed(it->get_ref<const std::string&>());
}

bool route_taken(const ModelFormState& form, std::string_view id) {
  return std::any_of(form.provider_rows.begin(), form.provider_rows.end(),
                     [&](const ProviderRow& r) { return r.id == id; });
}

// Everything a switch to another provider or to a draft starts afresh.
void reset_for_new_target(ModelFormState& form) {
  form.api_key.clear();
  form.catalog_search.clear();
  form.show_api_key = false;
  form.picked_catalog_models.clear();
  reset_model_rows(form);
  form.probe_results.clear();
  form.probing_model.reset();
  form.done = false;
  form.message.reset();
}

}  // namespace

std::string_view provider_api_text(ProviderApi api) {
  switch (api) {
    case ProviderApi::openai_completions: return "openai-completions";
    case ProviderApi::openai_responses: return "openai-responses";
    case ProviderApi::anthropic_messages: return "anthropic-messages";
  }
  return "openai-completions";
}

std::optional<ProviderApi> parse_provider_api(std::string_view text) {
  for (auto api : {ProviderApi::openai_completions, ProviderApi::openai_responses, ProviderApi::anthropic_messages})
    if (provider_api_text(api) == text) return api;
  return std::nullopt;
}

ModelFormState new_models_form() { return ModelFormState{}; }

KeyStoredState key_stored_state(const std::map<std::string, vek::wire::CredentialInfo>& credentials,
                                const std::string& ref) {
  auto it = ref.empty() ? credentials.end() : credentials.find(ref);
  if (it == credentials.end()) return KeyStoredState::unchecked;
  return it->second.configured ? KeyStoredState::stored : KeyStoredState::not_stored;
}

// ---- provider rows ----

const ProviderRow* selected_row(const ModelFormState& form) {
  if (!form.selected_provider || *form.selected_provider >= form.provider_rows.size()) return nullptr;
  return &form.provider_rows[*form.selected_provider];
}

void rebuild_provider_rows(ModelFormState& form, const vek::wire::ProviderDirectory& directory) {
  std::optional<std::string> kept;
  if (const auto* row = selected_row(form)) kept = row->id;
  form.provider_rows = provider_rows_collect(directory);
  sort_provider_rows(form.provider_rows);
  if (kept) {
    for (std::size_t i = 0; i < form.provider_rows.size(); ++i) {
      if (form.provider_rows[i].id == *kept) {
        form.selected_provider = i;
        rebuild_catalog_models(form);
        return;
      }
    }
  }
  form.selected_provider.reset();
  form.catalog_models.clear();
  form.catalog_provider_key.reset();
  if (!form.draft) form.step = WizardStep::choose;
}

void set_custom_provider_location(ModelFormState& form, const std::optional<std::string>& ns,
                                  const std::vector<std::string>& path) {
  auto location = custom_provider_location(ns, path);
  form.custom_location_ns = std::move(location.ns);
  form.custom_location_path = std::move(location.path);
}

void set_custom_provider_location(ModelFormState& form, const vek::wire::ProviderDirectory* directory) {
  std::optional<vek::wire::SettingsLocation> location;
  if (directory) location = vek::wire::provider_settings_location(directory->configurable);
  // The location's provider lies at "providers" / its id: new providers go beside it, into the
  // providers object, never into that provider's own object.
  if (location)
    set_custom_provider_location(form, location->settings_ns, {location->settings_path.front()});
  else
    set_custom_provider_location(form, std::nullopt, {});
}

std::vector<std::size_t> provider_choices(const ModelFormState& form) {
  return provider_choices(form.provider_rows, form.provider_search);
}

// ---- wizard steps ----

FormProblem open_provider_endpoint(ModelFormState& form, std::string_view provider_id, const json* ns_value) {
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < form.provider_rows.size(); ++i)
    if (form.provider_rows[i].id == provider_id) {
      index = i;
      break;
    }
  if (!index) return problem(K::CannotPrepare, "unknown provider route \"" + std::string(provider_id) + "\"");
  const ProviderRow& row = form.provider_rows[*index];
  if (row.kind == ProviderKind::not_editable) return problem(K::ProviderNotEditable);
  const json* object = ns_value ? json_at_path(*ns_value, row.settings_path) : nullptr;
  if (object && !object->is_object()) object = nullptr;
  std::string base_url = nonblank_member(object, "baseURL").value_or(row.default_base_url.value_or(std::string()));
  std::string key_env = nonblank_member(object, "apiKeyEnv").value_or(api_key_env_name(row.id));
  std::optional<std::string> api = nonblank_member(object, "api");

  form.selected_provider = index;
  form.draft.reset();
  form.base_url = std::move(base_url);
  form.api_key_env = std::move(key_env);
  form.existing_api = std::move(api);
  form.key_stored = KeyStoredState::unchecked;
  reset_for_new_target(form);
  form.step = WizardStep::endpoint;
  rebuild_catalog_models(form);
  return std::nullopt;
}

FormProblem wizard_next_step(ModelFormState& form) {
  switch (form.step) {
    case WizardStep::choose: {
      const auto* row = selected_row(form);
      if (!row) return problem(K::CannotPrepare, "no provider is selected");
      if (row->kind == ProviderKind::not_editable) return problem(K::ProviderNotEditable);
      form.message.reset();
      form.step = WizardStep::endpoint;
      return std::nullopt;
    }
    case WizardStep::endpoint: {
      if (form.draft) {
        auto id = normalize_route_id(form.draft->route_id);
        if (!id) return problem(K::RouteIdInvalid);
        form.draft->route_id = *id;
        if (auto env = api_key_env_name(*id); env != form.api_key_env) form.api_key_env = std::move(env);
        if (auto p = validate_provider_draft(form)) return p;
        form.message.reset();
        form.step = WizardStep::models;
        return std::nullopt;
      }
      const auto* row = selected_row(form);
      if (!row) return problem(K::CannotPrepare, "no provider is selected");
      if (blank(form.api_key) && form.key_stored != KeyStoredState::stored && !row->native_auth)
        return problem(K::KeyRequired);
      form.message.reset();
      form.step = WizardStep::models;
      rebuild_catalog_models(form);
      return std::nullopt;
    }
    case WizardStep::models: return std::nullopt;
  }
  return std::nullopt;
}

bool wizard_step_back(ModelFormState& form) {
  form.message.reset();
  switch (form.step) {
    case WizardStep::choose: return false;
    case WizardStep::endpoint:
      if (form.draft) {
        form.draft.reset();
        form.base_url.clear();
        form.api_key_env.clear();
      }
      form.step = WizardStep::choose;
      return true;
    case WizardStep::models: form.step = WizardStep::endpoint; return true;
  }
  return false;
}

bool api_key_missing(const ModelFormState& form) {
  if (form.draft || !blank(form.api_key) || form.key_stored == KeyStoredState::stored) return false;
  const auto* row = selected_row(form);
  return row ? !row->native_auth : true;
}

bool wizard_can_continue(const ModelFormState& form) {
  if (form.busy) return false;
  const auto* row = selected_row(form);
  const bool editable = row && row->kind != ProviderKind::not_editable;
  switch (form.step) {
    case WizardStep::choose: return editable;
    case WizardStep::endpoint:
      if (form.draft) return !validate_provider_draft(form);
      return editable && !api_key_missing(form);
    case WizardStep::models: return false;
  }
  return false;
}

bool models_step_can_submit(const ModelFormState& form) {
  if (form.step != WizardStep::models || form.busy || form.done) return false;
  if (form.editing) return !edited_row_problem(form);
  if (form.draft)
    return !validate_provider_draft(form) && !has_invalid_model_row(form) && !picked_model_rows(form).empty();
  const auto* row = selected_row(form);
  return row && row->kind != ProviderKind::not_editable && !has_invalid_model_row(form) &&
         !picked_model_rows(form).empty() && !api_key_missing(form);
}

// ---- custom provider draft ----

void start_provider_draft(ModelFormState& form) {
  form.draft = CustomProviderDraft{};
  form.selected_provider.reset();
  form.base_url.clear();
  form.api_key_env.clear();
  form.key_stored = KeyStoredState::unchecked;
  form.existing_api.reset();
  form.catalog_models.clear();
  form.catalog_provider_key.reset();
  reset_for_new_target(form);
  form.step = WizardStep::endpoint;
}

bool base_url_passes(std::string_view text) {
  std::string_view t = base::trim_unicode(text);
  if (t.starts_with("https://"))
    t.remove_prefix(8);
  else if (t.starts_with("http://"))
    t.remove_prefix(7);
  else
    return false;
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return !base::trim_unicode(t).empty();
}

FormProblem validate_provider_draft(const ModelFormState& form) {
  if (!form.draft) return problem(K::CannotPrepare, "no custom provider draft is active");
  if (!form.custom_location_ns) return problem(K::NoCustomLocation);
  auto id = normalize_route_id(form.draft->route_id);
  if (!id) return problem(K::RouteIdInvalid);
  if (route_taken(form, *id)) return problem(K::RouteIdTaken);
  if (!base_url_passes(form.draft->base_url)) return problem(K::BaseUrlInvalid);
  return std::nullopt;
}

FormProblem draft_route_problem(const ModelFormState& form) {
  if (!form.draft || blank(form.draft->route_id)) return std::nullopt;
  auto id = normalize_route_id(form.draft->route_id);
  if (!id) return problem(K::RouteIdInvalid);
  if (route_taken(form, *id)) return problem(K::RouteIdTaken);
  return std::nullopt;
}

FormProblem draft_base_url_problem(const ModelFormState& form) {
  if (!form.draft || blank(form.draft->base_url)) return std::nullopt;
  if (!base_url_passes(form.draft->base_url)) return problem(K::BaseUrlInvalid);
  return std::nullopt;
}

std::optional<std::string> draft_route_preview(const ModelFormState& form) {
  if (!form.draft) return std::nullopt;
  const std::string typed = trimmed(form.draft->route_id);
  if (route_id_is_valid(typed) && !route_taken(form, typed)) return std::nullopt;
  const std::string source = typed.empty() ? trimmed(form.draft->display_name) : typed;
  auto id = normalize_route_id(source);
  if (!id) return std::nullopt;
  std::string result = *id;
  if (route_taken(form, *id)) {
    for (int n = 2; n <= 99; ++n) {
      std::string candidate = *id + "-" + std::to_string(n);
      if (!route_taken(form, candidate)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  if (result == typed) return std::nullopt;
  return result;
}

// ---- catalogue models and typed rows ----

void set_catalog_loading(ModelFormState& form) { form.catalog_status = CatalogStatus{CatalogStatus::Kind::loading}; }

void apply_models_dev_catalog(ModelFormState& form, const CatalogOutcome& outcome) {
  if (!outcome.catalog) {
    form.catalog.reset();
    form.catalog_status = CatalogStatus{CatalogStatus::Kind::failed, false, outcome.failure};
    form.catalog_models.clear();
    form.catalog_provider_key.reset();
    return;
  }
  form.catalog = outcome.catalog;
  form.catalog_status = CatalogStatus{CatalogStatus::Kind::loaded, outcome.from_cache, {}};
  form.message.reset();
  rebuild_catalog_models(form);
}

void rebuild_catalog_models(ModelFormState& form) {
  std::optional<std::string> key;
  std::vector<CatalogModelRow> rows;
  std::optional<std::string> api;
  const auto* row = selected_row(form);
  if (row && form.catalog) {
    if (auto match = catalog_provider_for_route(*form.catalog, row->id, row->name)) {
      key = match->first;
      rows = catalog_models_visible(*form.catalog, match->first);
      if (match->second->api && !blank(*match->second->api)) api = match->second->api;
    }
  }
  form.catalog_provider_key = std::move(key);
  form.catalog_models = std::move(rows);
  if (api && blank(form.base_url)) form.base_url = *api;
}

std::vector<std::size_t> catalog_model_choices(const ModelFormState& form) {
  const std::string search = base::ascii_lower(base::trim_unicode(form.catalog_search));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < form.catalog_models.size(); ++i) {
    const auto& m = form.catalog_models[i];
    if (search.empty() || base::ascii_lower(m.id).find(search) != std::string::npos ||
        base::ascii_lower(m.name).find(search) != std::string::npos)
      out.push_back(i);
  }
  return out;
}

void toggle_catalog_model(ModelFormState& form, const std::string& model_id) {
  if (form.picked_catalog_models.erase(model_id) == 0) form.picked_catalog_models.insert(model_id);
  form.message.reset();
}

std::size_t picked_catalog_count(const ModelFormState& form) {
  return static_cast<std::size_t>(
      std::count_if(form.catalog_models.begin(), form.catalog_models.end(),
                    [&](const CatalogModelRow& m) { return form.picked_catalog_models.count(m.id) > 0; }));
}

void add_empty_model_row(ModelFormState& form) {
  form.model_rows.emplace_back();
  form.message.reset();
}

void remove_model_row(ModelFormState& form, std::size_t index) {
  if (index >= form.model_rows.size()) return;
  form.model_rows.erase(form.model_rows.begin() + static_cast<std::ptrdiff_t>(index));
  form.message.reset();
}

void reset_model_rows(ModelFormState& form) { form.model_rows.assign(1, ModelRowInput{}); }

bool has_invalid_model_row(const ModelFormState& form) {
  return std::any_of(form.model_rows.begin(), form.model_rows.end(),
                     [](const ModelRowInput& r) { return std::holds_alternative<InvalidRow>(validate_model_row(r)); });
}

std::vector<ModelRow> picked_catalog_rows(const ModelFormState& form) {
  std::vector<ModelRow> out;
  for (const auto& m : form.catalog_models)
    if (form.picked_catalog_models.count(m.id)) out.push_back(model_row_from_catalog(m));
  return out;
}

std::vector<ModelRow> picked_model_rows(const ModelFormState& form) {
  auto out = picked_catalog_rows(form);
  for (const auto& typed : form.model_rows) {
    auto outcome = validate_model_row(typed);
    auto* row = std::get_if<ModelRow>(&outcome);
    if (!row) continue;
    if (std::none_of(out.begin(), out.end(), [&](const ModelRow& r) { return r.id == row->id; }))
      out.push_back(std::move(*row));
  }
  return out;
}

// ---- the settings change that adds models ----

namespace {

// The key's reference name and its op, when a key was typed.
std::optional<std::pair<std::string, std::string>> api_key_env_op(const ModelFormState& form, const json* object,
                                                                  std::vector<json>& ops, const ProviderRow& row) {
  if (blank(form.api_key)) return std::nullopt;
  auto stored = nonblank_member(object, "apiKeyEnv");
  std::string ref = stored.value_or(form.api_key_env);
  if (!stored) {
    auto path = row.settings_path;
    path.emplace_back("apiKeyEnv");
    ops.push_back(settings_set_op(std::move(path), ref));
  }
  return std::pair{std::move(ref), trimmed(form.api_key)};
}

ModelSettingsChange provider_models_change(const ModelFormState& form, const ProviderRow& row,
                                           const vek::wire::SettingsNamespaceView& view,
                                           const std::vector<ModelRow>& rows) {
  const bool root = row.kind == ProviderKind::root_namespace;
  const json* object = root ? &view.value : json_at_path(view.value, row.settings_path);
  if (object && !object->is_object()) object = nullptr;
  std::vector<json> stored;
  if (object) {
    auto it = object->find("models");
    if (it != object->end() && it->is_array()) stored.assign(it->begin(), it->end());
  }
  auto [merged, added] = merge_model_rows(std::move(stored), rows, root ? "inputModalities" : "input");
  ModelSettingsChange change;
  auto path = [&](const char* key) {
    auto p = row.settings_path;
    p.emplace_back(key);
    return p;
  };
  change.ops.push_back(settings_set_op(path("models"), json(std::move(merged))));
  change.secret = api_key_env_op(form, object, change.ops, row);
  const std::string base_url = trimmed(form.base_url);
  if (!base_url.empty()) {
    const json* stored_url = object ? json_at_path(*object, {"baseURL"}) : nullptr;
    if (!(stored_url && stored_url->is_string() && stored_url->get_ref<const std::string&>() == base_url))
      change.ops.push_back(settings_set_op(path("baseURL"), base_url));
  }
  if (!root && row.declared && !nonblank_member(object, "displayName") && !blank(row.name))
    change.ops.push_back(settings_set_op(path("displayName"), trimmed(row.name)));
  change.ns = row.settings_ns;
  change.revision = view.revision;
  change.added = added;
  return change;
}

const vek::wire::SettingsNamespaceView* writable_view(const vek::wire::SettingsDescribeValue& settings,
                                                      const std::string& ns) {
  return settings.writable ? namespace_view(settings, ns) : nullptr;
}

}  // namespace

std::variant<ModelSettingsChange, ModelFormProblem> build_add_models_change(
    const ModelFormState& form, const vek::wire::SettingsDescribeValue& settings) {
  if (!form.draft) {
    const auto* row = selected_row(form);
    if (!row) return problem(K::CannotPrepare, "no provider is selected");
    if (row->kind == ProviderKind::not_editable) return problem(K::ProviderNotEditable);
    const auto* view = writable_view(settings, row->settings_ns);
    if (!view) return problem(K::NamespaceNotWritable, row->settings_ns);
    if (has_invalid_model_row(form)) return problem(K::InvalidTypedRow);
    auto rows = picked_model_rows(form);
    if (rows.empty()) return problem(K::NothingPicked);
    return provider_models_change(form, *row, *view, rows);
  }
  if (auto p = validate_provider_draft(form)) return *p;
  if (!form.custom_location_ns) return problem(K::NoCustomLocation);
  const auto* view = writable_view(settings, *form.custom_location_ns);
  if (!view) return problem(K::NamespaceNotWritable, *form.custom_location_ns);
  auto id = normalize_route_id(form.draft->route_id);
  if (!id) return problem(K::RouteIdInvalid);
  const json* parent = json_at_path(view->value, form.custom_location_path);
  if (parent && parent->is_object() && parent->contains(*id)) return problem(K::RouteIdTaken);
  if (has_invalid_model_row(form)) return problem(K::InvalidTypedRow);
  auto rows = picked_model_rows(form);
  if (rows.empty()) return problem(K::NothingPicked);

  const auto& d = *form.draft;
  json provider = json::object();
  provider["displayName"] = blank(d.display_name) ? *id : trimmed(d.display_name);
  provider["api"] = std::string(provider_api_text(d.api));
  provider["baseURL"] = blank(d.base_url) ? d.base_url : trimmed(d.base_url);
  const bool keyed = !blank(form.api_key);
  if (keyed) provider["apiKeyEnv"] = api_key_env_name(*id);
  json models = json::array();
  for (const auto& r : rows) models.push_back(model_row_to_json(r, "input"));
  provider["models"] = std::move(models);

  ModelSettingsChange change;
  change.ns = *form.custom_location_ns;
  auto path = form.custom_location_path;
  path.push_back(*id);
  change.ops.push_back(settings_set_op(std::move(path), std::move(provider)));
  if (keyed) change.secret = std::pair{api_key_env_name(*id), trimmed(form.api_key)};
  change.revision = view->revision;
  change.added = rows.size();
  return change;
}

// ---- the model row editor ----

ModelRowEdit model_row_edit_from_json(const json& value) {
  ModelRowEdit edit;
  if (!value.is_object()) return edit;
  const auto text = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto count = [&](const char* key) -> std::uint64_t {
    auto it = value.find(key);
    if (it == value.end()) return 0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer())
      return it->get<std::int64_t>() < 0 ? 0 : static_cast<std::uint64_t>(it->get<std::int64_t>());
    return 0;
  };
  const auto has_image = [](const json& kinds) {
    return kinds.is_array() && std::any_of(kinds.begin(), kinds.end(), [](const json& k) { return k == "image"; });
  };
  edit.id = text("id");
  edit.name = text("name");
  edit.context_window = count("contextWindow");
  edit.max_tokens = count("maxTokens");
  if (auto it = value.find("input"); it != value.end())
    edit.image_input = has_image(*it);
  else if (auto m = value.find("inputModalities"); m != value.end())
    edit.image_input = has_image(*m);
  return edit;
}

std::vector<std::string> input_modalities(bool image) {
  std::vector<std::string> out{"text"};
  if (image) out.emplace_back("image");
  return out;
}

ModelFormState open_model_row_editor(const vek::wire::ProviderDirectory& directory, std::string_view provider_id,
                                     std::string_view model_id, const json& stored) {
  ModelFormState form = new_models_form();
  rebuild_provider_rows(form, directory);
  set_custom_provider_location(form, &directory);
  for (std::size_t i = 0; i < form.provider_rows.size(); ++i)
    if (form.provider_rows[i].id == provider_id) {
      form.selected_provider = i;
      form.base_url = form.provider_rows[i].default_base_url.value_or(std::string());
      break;
    }
  form.step = WizardStep::models;
  ModelRowEditing editing{
      std::string(provider_id), std::string(model_id), model_row_edit_from_json(stored), stored, {}, {}};
  const auto count_text = [](std::uint64_t n) { return n == 0 ? std::string() : std::to_string(n); };
  editing.context_text = count_text(editing.row.context_window);
  editing.max_tokens_text = count_text(editing.row.max_tokens);
  form.editing = std::move(editing);
  return form;
}

FormProblem edited_row_problem(const ModelFormState& form) {
  if (!form.editing) return std::nullopt;
  const auto& e = *form.editing;
  const auto limit_reads = [](std::string_view text) {
    const std::string_view t = base::trim_unicode(text);
    return t.empty() || parse_token_count(t).has_value();
  };
  if (blank(e.row.id)) return problem(K::ModelIdMissing);
  if (!limit_reads(e.context_text)) return problem(K::ContextWindowInvalid);
  if (!limit_reads(e.max_tokens_text)) return problem(K::MaxTokensInvalid);
  return std::nullopt;
}

void set_edit_limit(ModelFormState& form, bool context_window, std::string text) {
  if (!form.editing) return;
  auto& e = *form.editing;
  (context_window ? e.row.context_window : e.row.max_tokens) = parse_edit_count(text);
  (context_window ? e.context_text : e.max_tokens_text) = std::move(text);
}

bool editing_row_changed(const ModelFormState& form, const json& current) {
  if (!form.editing) return false;
  return !(form.editing->row == model_row_edit_from_json(current));
}

std::variant<ModelRowSaveChange, ModelFormProblem> build_save_model_row_change(
    const ModelFormState& form, const vek::wire::ProviderDirectory& directory,
    const vek::wire::SettingsDescribeValue& settings) {
  if (auto wrong = edited_row_problem(form)) return *wrong;
  if (!models_step_can_submit(form)) return problem(K::EditedRowInvalid);
  if (!form.editing) return problem(K::CannotPrepare, "no model row is being edited");
  const auto& editing = *form.editing;
  const ConfigurableProvider* provider = nullptr;
  for (const auto& p : directory.configurable)
    if (p.provider == editing.provider_id) {
      provider = &p;
      break;
    }
  if (!provider || provider_kind_of_route(*provider) == ProviderKind::not_editable)
    return problem(K::ProviderNotEditable);
  const auto* view = writable_view(settings, provider->settings_ns);
  if (!view) return problem(K::NamespaceNotWritable, provider->settings_ns);
  const auto path = models_array_path(*provider);
  const json* array = json_at_path(view->value, path);
  if (!array || !array->is_array()) return problem(K::NoStoredRow);
  const std::string stored_id = trimmed(editing.stored_model_id);
  const std::string new_id = trimmed(editing.row.id);
  const auto id_is = [](const json& e, const std::string& id) {
    return e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get_ref<const std::string&>() == id;
  };
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < array->size(); ++i)
    if (id_is((*array)[i], stored_id)) {
      at = i;
      break;
    }
  if (!at) return problem(K::NoStoredRow);
  for (std::size_t i = 0; i < array->size(); ++i)
    if (i != *at && id_is((*array)[i], new_id)) return problem(K::DuplicateModelId);
  const bool root = provider_kind_of_route(*provider) == ProviderKind::root_namespace;
  std::string name = trimmed(editing.row.name);
  if (name.empty()) name = new_id;
  json entry = model_row_to_json(ModelRow{new_id, std::move(name), input_modalities(editing.row.image_input),
                                          editing.row.context_window, editing.row.max_tokens},
                                 root ? "inputModalities" : "input");
  json list = *array;
  json& element = list[*at];
  // A blank limit is no limit: the entry keeps none, also where the stored one had it.
  for (const char* key : {"contextWindow", "maxTokens"})
    if (entry[key] == 0) {
      entry.erase(key);
      if (element.is_object()) element.erase(key);
    }
  if (element.is_object() && entry.is_object()) {
    for (auto& [key, value] : entry.items()) element[key] = value;
  } else {
    element = std::move(entry);
  }
  ModelRowSaveChange change;
  change.ns = provider->settings_ns;
  change.ops.push_back(settings_set_op(path, std::move(list)));
  change.stored_model_id = stored_id;
  change.new_model_id = new_id;
  change.revision = view->revision;
  return change;
}

// ---- endpoint tests ----

std::optional<ModelProbeTarget> model_probe_target(const ModelFormState& form, std::string_view model_id_in) {
  const std::string model_id = trimmed(model_id_in);
  if (model_id.empty()) return std::nullopt;
  const std::string key = trimmed(form.api_key);
  if (key.empty() && (form.key_stored == KeyStoredState::stored || form.editing)) return std::nullopt;
  std::vector<ProbeProtocol> protocols;
  std::string base_url;
  if (form.draft) {
    protocols = {static_cast<ProbeProtocol>(form.draft->api)};
    base_url = trimmed(form.draft->base_url);
  } else {
    const auto* row = selected_row(form);
    if (!row || row->kind == ProviderKind::root_namespace) return std::nullopt;
    if (form.existing_api) {
      auto api = parse_provider_api(*form.existing_api);
      if (!api) return std::nullopt;
      protocols = {static_cast<ProbeProtocol>(*api)};
    } else {
      if (!form.catalog || !form.catalog_provider_key) return std::nullopt;
      auto it = form.catalog->find(*form.catalog_provider_key);
      if (it == form.catalog->end() || !it->second.npm) return std::nullopt;
      protocols = probe_protocols_for_npm(it->second.npm);
    }
    base_url = trimmed(form.base_url);
  }
  if (protocols.empty() || base_url.empty()) return std::nullopt;
  return ModelProbeTarget{std::move(base_url), key, model_id, std::move(protocols)};
}

void begin_model_probe(ModelFormState& form, std::string_view model_id_in) {
  const std::string id = trimmed(model_id_in);
  if (id.empty()) return;
  form.probe_results.erase(id);
  form.probing_model = id;
  form.message.reset();
}

void record_model_probe_result(ModelFormState& form, std::string_view model_id_in, ModelProbeResult result) {
  const std::string id = trimmed(model_id_in);
  if (id.empty()) return;
  if (form.probing_model == id) form.probing_model.reset();
  form.probe_results[id] = std::move(result);
}

const ModelProbeResult* model_probe_result(const ModelFormState& form, std::string_view model_id) {
  auto it = form.probe_results.find(trimmed(model_id));
  return it == form.probe_results.end() ? nullptr : &it->second;
}

// ---- setters ----

void set_row_field(ModelFormState& form, std::size_t index, std::string ModelRowInput::*field, std::string text) {
  if (index < form.model_rows.size()) form.model_rows[index].*field = std::move(text);
}

void toggle_row_image(ModelFormState& form, std::size_t index) {
  if (index < form.model_rows.size()) form.model_rows[index].image_input = !form.model_rows[index].image_input;
}

std::uint64_t parse_edit_count(std::string_view text) {
  const std::string_view t = base::trim_unicode(text);
  if (t.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace veknative::providers
