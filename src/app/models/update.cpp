#include "app/models/update.hpp"

#include <utility>

#include "app/core/services.hpp"
#include "app/models/messages.hpp"
#include "app/models/tasks.hpp"
#include "app/models/payloads.hpp"
#include "base/text.hpp"
#include "providers/form.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::models_feature {

namespace {

using providers::ModelFormProblem;
using providers::ModelFormState;
using Task = toolkit::Task;
namespace cmd = protocol::cmd;

// The key name follows the typed route id; a new name is looked up in what the Host described and
// asked of the Host.
void refresh_key_name(ModelsPage& p, Context& c, std::string route_id) {
  auto& form = *p.slice.model_form;
  if (!form.draft) return;
  std::string env = providers::api_key_env_name(route_id);
  form.draft->route_id = std::move(route_id);
  if (env == form.api_key_env) return;
  form.api_key_env = std::move(env);
  form.key_stored = providers::key_stored_state(p.host.credentials, form.api_key_env);
  if (!form.api_key_env.empty()) c.effects.host(cmd::DescribeCredentials{{form.api_key_env}});
}

const nlohmann::json* namespace_value(const model::SessionModel& host, const std::string& ns) {
  if (!host.settings) return nullptr;
  const auto* view = providers::namespace_view(*host.settings, ns);
  return view ? &view->value : nullptr;
}

void provider_choose(ModelsPage& p, Context& c, const std::string& id) {
  auto& form = *p.slice.model_form;
  const nlohmann::json* value = nullptr;
  for (const auto& row : form.provider_rows)
    if (row.id == id) value = namespace_value(p.host, row.settings_ns);
  if (auto problem = providers::open_provider_endpoint(form, id, value)) {
    form.message = *problem;
    return;
  }
  form.key_stored = providers::key_stored_state(p.host.credentials, form.api_key_env);
  if (!form.api_key_env.empty()) c.effects.host(cmd::DescribeCredentials{{form.api_key_env}});
}

void wizard_next(ModelsPage& p, Context& c) {
  auto& form = *p.slice.model_form;
  if (form.busy) return;
  if (form.draft) {
    if (auto id = providers::normalize_route_id(form.draft->route_id)) refresh_key_name(p, c, *id);
  }
  if (auto problem = providers::wizard_next_step(form)) form.message = *problem;
}

void custom_provider_new(ModelsPage& p, Context& c) {
  auto& form = *p.slice.model_form;
  providers::start_provider_draft(form);
  providers::set_custom_provider_location(form, p.host.provider_directory ? &*p.host.provider_directory : nullptr);
  if (!form.custom_location_ns) form.message = ModelFormProblem{ModelFormProblem::Kind::NoCustomLocation, {}};
}

Task probe_start(ModelsPage& p, Context& c, const std::string& model_id) {
  auto& form = *p.slice.model_form;
  if (form.busy || form.probing_model) return Task::none();
  auto target = providers::model_probe_target(form, model_id);
  if (!target) {
    form.message = ModelFormProblem{ModelFormProblem::Kind::NoProbeTarget, {}};
    return Task::none();
  }
  providers::begin_model_probe(form, model_id);
  form.message.reset();
  std::string id = target->model_id;
  c.effects.task(endpoint_test_task(std::move(*target), std::move(id)));
  return Task::none();
}

void probe_result(ModelsPage& p, ProbeOutcome& outcome) {
  auto& form = p.slice.model_form;
  // A result for another model, or for a form closed or replaced meanwhile, is dropped.
  if (!form || form->probing_model != outcome.model_id) return;
  providers::record_model_probe_result(*form, outcome.model_id, std::move(outcome.result));
}

void models_add(ModelsPage& p, Context& c) {
  auto& form = *p.slice.model_form;
  if (!p.host.settings) {
    c.effects.host(cmd::LoadSettings{});
    form.message = ModelFormProblem{ModelFormProblem::Kind::SettingsLoading, {}};
    return;
  }
  if (form.busy || form.done) return;
  auto built = providers::build_add_models_change(form, *p.host.settings);
  if (auto* problem = std::get_if<ModelFormProblem>(&built)) {
    form.message = *problem;
    return;
  }
  auto& change = std::get<providers::ModelSettingsChange>(built);
  p.added_pending = change.added;
  form.busy = true;
  form.message.reset();
  cmd::AddModels command{std::move(change.ns), std::move(change.ops), change.revision, std::nullopt, std::nullopt};
  if (change.secret) {
    command.credential_ref = std::move(change.secret->first);
    command.credential_secret = std::move(change.secret->second);
  }
  c.effects.host(std::move(command));
  c.effects.status(kept_in(ui::kEnglish, ui::text_key::AddingModels));
}

void catalog_loaded(ModelsPage& p, Result<CatalogFetched>& result) {
  auto& slice = p.slice;
  slice.catalog_loading = false;
  providers::CatalogOutcome outcome;
  if (result.ok()) {
    slice.catalog_cache = result.value().catalog;
    slice.catalog_from_cache = result.value().from_cache;
    slice.catalog_failure.reset();
    outcome = {slice.catalog_cache, slice.catalog_from_cache, {}};
  } else {
    // A failure keeps any catalogue held from before.
    slice.catalog_failure = result.error();
    outcome.failure = result.error();
  }
  if (p.slice.model_form) providers::apply_models_dev_catalog(*p.slice.model_form, outcome);
}

// Asks the Host for the provider directory and the settings the page lacks; the page says what it
// waits for. False when both are at hand.
bool ask_for_missing_records(ModelsPage& p, Context& c) {
  if (p.host.provider_directory && p.host.settings) return false;
  const bool directory = !p.host.provider_directory;
  if (directory) c.effects.host(cmd::ListProviders{});
  if (!p.host.settings) c.effects.host(cmd::LoadSettings{});
  const auto key = directory ? ui::text_key::LoadingProviderDirectory : ui::text_key::LoadingSettingsTryAgain;
  p.slice.model_row_error = NoticeText(key);
  c.effects.status(key);
  return true;
}

void delete_ask(ModelsPage& p, Context& c, const ProviderModel& row) {
  if (p.slice.model_row_busy) return;
  const auto& directory = p.host.provider_directory;
  if (!directory) {
    ask_for_missing_records(p, c);
    return;
  }
  if (!providers::find_editable_provider(directory->configurable, row.provider_id)) {
    p.slice.model_row_error = NoticeText(ui::text_key::ProviderDoesNotExpose);
    return;
  }
  p.slice.model_delete_pending = std::pair{row.provider_id, row.model_id};
  p.slice.model_row_error.reset();
}

void delete_confirm(ModelsPage& p, Context& c) {
  if (p.slice.model_row_busy || !p.slice.model_delete_pending) return;
  // Without the records the deletion stays armed: Delete is pressed again once they arrive.
  if (ask_for_missing_records(p, c)) return;
  auto pending = std::exchange(p.slice.model_delete_pending, std::nullopt);
  auto built = providers::build_delete_model_change(p.host.provider_directory->configurable, *p.host.settings,
                                                    pending->first, pending->second);
  if (auto* problem = std::get_if<ModelFormProblem>(&built)) {
    p.slice.model_row_error = problem_notice(*problem);
    return;
  }
  auto& change = std::get<providers::ModelDeleteChange>(built);
  p.slice.model_row_error.reset();
  p.slice.model_row_busy = true;
  c.effects.status(kept_in(ui::kEnglish, ui::text_key::DeletingModel));
  c.effects.host(cmd::DeleteModel{std::move(change.ns), std::move(change.ops), change.expected_revision,
                                  std::move(pending->first), std::string(base::trim_unicode(pending->second))});
}

// The entry stored for that model of that provider, or null.
std::optional<nlohmann::json> stored_entry(const model::SessionModel& host, const std::string& provider_id,
                                           const std::string& model_id) {
  if (!host.provider_directory || !host.settings) return std::nullopt;
  const std::string id(base::trim_unicode(model_id));
  for (auto& [entry_id, entry] :
       providers::provider_model_rows(host.provider_directory->configurable, *host.settings, provider_id))
    if (entry_id == id) return entry;
  return std::nullopt;
}

Task row_edit(ModelsPage& p, Context& c, const ProviderModel& row) {
  if (p.slice.model_row_busy) return Task::none();  // a change of the models' settings is in flight
  if (!p.host.provider_directory) {
    c.effects.host(cmd::ListProviders{});
    c.effects.status(ui::text_key::LoadingProviderDirectory);
    return Task::none();
  }
  if (!p.host.settings) {
    c.effects.host(cmd::LoadSettings{});
    c.effects.status(ui::text_key::LoadingSettingsTryAgain);
    return Task::none();
  }
  auto entry = stored_entry(p.host, row.provider_id, row.model_id);
  if (!entry) {
    p.slice.model_row_error = NoticeText(ui::text_key::ModelHasNoStored);
    return Task::none();
  }
  p.slice.model_row_error.reset();
  p.slice.model_form =
      providers::open_model_row_editor(*p.host.provider_directory, row.provider_id, row.model_id, *entry);
  c.effects.status(kept_in(ui::kEnglish, ui::text_key::EditingModelRow));
  c.effects.host(cmd::LoadSettings{});
  return catalog_for_form(p.slice, p.slice.model_form, c.services);
}

void row_save(ModelsPage& p, Context& c) {
  auto& form = *p.slice.model_form;
  if (!form.editing) return;
  // The field that stops the save is named where the user looks.
  if (auto wrong = providers::edited_row_problem(form)) {
    form.message = *wrong;
    return;
  }
  if (!providers::models_step_can_submit(form)) return;
  if (!p.host.provider_directory || !p.host.settings) {
    if (!p.host.provider_directory) c.effects.host(cmd::ListProviders{});
    if (!p.host.settings) c.effects.host(cmd::LoadSettings{});
    return;
  }
  const auto current = stored_entry(p.host, form.editing->provider_id, form.editing->stored_model_id);
  // Nothing changed: the editor's note says so, and nothing is sent.
  if (!providers::editing_row_changed(form, current.value_or(nlohmann::json()))) return;
  auto built = providers::build_save_model_row_change(form, *p.host.provider_directory, *p.host.settings);
  if (auto* problem = std::get_if<ModelFormProblem>(&built)) {
    form.message = *problem;
    return;
  }
  auto& change = std::get<providers::ModelRowSaveChange>(built);
  form.busy = true;
  form.message.reset();
  c.effects.status(kept_in(ui::kEnglish, ui::text_key::SavingModelRow));
  c.effects.host(cmd::UpdateModel{std::move(change.ns), std::move(change.ops), change.revision,
                                  form.editing->provider_id, std::move(change.stored_model_id),
                                  std::move(change.new_model_id)});
}

// The plain setters of the form's fields.
bool set_field(ModelFormState& form, Message& m) {
  namespace MK = kind;
  auto draft = [&]() -> providers::CustomProviderDraft* { return form.draft ? &*form.draft : nullptr; };
  auto edit = [&]() -> providers::ModelRowEdit* { return form.editing ? &form.editing->row : nullptr; };
  switch (m.kind()) {
    case MK::ModelProviderSearchEdited: form.provider_search = m.get<MK::ModelProviderSearchEdited>(); return true;
    case MK::ModelCatalogSearchEdited: form.catalog_search = m.get<MK::ModelCatalogSearchEdited>(); return true;
    case MK::ModelApiKeyEdited: form.api_key = m.get<MK::ModelApiKeyEdited>(); return true;
    case MK::ModelApiKeyShowToggle: form.show_api_key = !form.show_api_key; return true;
    case MK::ModelBaseUrlOverrideEdited: form.base_url = m.get<MK::ModelBaseUrlOverrideEdited>(); return true;
    case MK::ModelDisplayNameEdited:
      if (auto* d = draft()) d->display_name = m.get<MK::ModelDisplayNameEdited>();
      return true;
    case MK::ModelBaseUrlEdited:
      if (auto* d = draft()) d->base_url = m.get<MK::ModelBaseUrlEdited>();
      return true;
    case MK::ModelProtocolChosen:
      if (auto* d = draft(); d && !form.busy)
        if (auto api = providers::parse_provider_api(m.get<MK::ModelProtocolChosen>())) d->api = *api;
      return true;
    case MK::ModelRowIdEdited: {
      auto& at = m.get<MK::ModelRowIdEdited>();
      providers::set_row_field(form, at.index, &providers::ModelRowInput::id, std::move(at.text));
      return true;
    }
    case MK::ModelRowNameEdited: {
      auto& at = m.get<MK::ModelRowNameEdited>();
      providers::set_row_field(form, at.index, &providers::ModelRowInput::name, std::move(at.text));
      return true;
    }
    case MK::ModelRowContextEdited: {
      auto& at = m.get<MK::ModelRowContextEdited>();
      providers::set_row_field(form, at.index, &providers::ModelRowInput::context_window, std::move(at.text));
      return true;
    }
    case MK::ModelRowOutputEdited: {
      auto& at = m.get<MK::ModelRowOutputEdited>();
      providers::set_row_field(form, at.index, &providers::ModelRowInput::max_tokens, std::move(at.text));
      return true;
    }
    case MK::ModelRowImageToggle: providers::toggle_row_image(form, m.get<MK::ModelRowImageToggle>()); return true;
    case MK::ModelEditIdEdited:
      if (auto* e = edit()) e->id = m.get<MK::ModelEditIdEdited>();
      return true;
    case MK::ModelEditNameEdited:
      if (auto* e = edit()) e->name = m.get<MK::ModelEditNameEdited>();
      return true;
    case MK::ModelEditContextEdited:
      providers::set_edit_limit(form, true, m.get<MK::ModelEditContextEdited>());
      return true;
    case MK::ModelEditOutputEdited:
      providers::set_edit_limit(form, false, m.get<MK::ModelEditOutputEdited>());
      return true;
    case MK::ModelEditImageToggle:
      if (auto* e = edit()) e->image_input = !e->image_input;
      return true;
    default: return false;
  }
}

}  // namespace

NoticeText problem_notice(const ModelFormProblem& problem) {
  using K = ModelFormProblem::Kind;
  namespace T = ui::text_key;
  ui::UiTextKey key = T::ProviderDoesNotSupport;
  switch (problem.kind) {
    case K::ProviderNotEditable: key = T::ProviderDoesNotSupport; break;
    case K::NamespaceNotWritable: key = T::SettingsNamespaceNamespaceNot; break;
    case K::KeyRequired: key = T::APIKeyRequiredProvider; break;
    case K::NothingPicked: key = T::SelectAtLeastOne; break;
    case K::InvalidTypedRow: key = T::ManualModelIdContext; break;
    case K::CatalogUnavailable: key = T::ModelCatalogUnavailableDetail; break;
    case K::CannotPrepare: key = T::CouldNotPrepareModel; break;
    case K::RouteIdInvalid: key = T::RouteIdNeedsAt; break;
    case K::RouteIdTaken: key = T::RouteIdAlreadyIn; break;
    case K::BaseUrlInvalid: key = T::BaseURLMustStart; break;
    case K::NoCustomLocation: key = T::HostExposesNoWritableProviderNamespaceCustom; break;
    case K::NoStoredRow: key = T::ModelHasNoStored; break;
    case K::EditedRowInvalid: key = T::ModelIdRequiredAnd; break;
    case K::DuplicateModelId: key = T::AnotherModelInProvider; break;
    case K::NoProbeTarget: key = T::ProviderHasNoProtocolClientCanTestCheck; break;
    case K::SettingsLoading: key = T::SettingsStillLoading; break;
    case K::AddFailed: return NoticeText(T::ModelCouldNotAdded).then(problem.text);
    case K::KeyNotStored: return NoticeText(T::ModelListSavedBut).then(problem.text);
    case K::HostSaid:
      // Said in the user's language, the Host's own message after it.
      return problem.text.empty() ? NoticeText(T::HostRefusedChange) : label_detail(T::HostRefusedChange, problem.text);
    case K::ConnectionLost: return NoticeText(T::ConnectionLostReason, {{"reason", problem.text}});
    case K::HostRefused:
      return problem.text.empty() ? NoticeText(T::HostRefused) : label_detail(T::HostRefused, problem.text);
    case K::ModelIdMissing: key = T::EnterModelId; break;
    case K::ContextWindowInvalid: key = T::ContextWindowMustWhole; break;
    case K::MaxTokensInvalid: key = T::OutputLimitMustWhole; break;
  }
  return NoticeText(key, {{"namespace", problem.text}, {"detail", problem.text}});
}

std::string problem_text(const ModelFormProblem& problem, ui::UiLanguage language) {
  return problem_notice(problem).render(language);
}

Task catalog_for_form(ModelsSlice& slice, std::optional<ModelFormState>& form, AppServices& services) {
  if (slice.catalog_cache) {
    if (form) providers::apply_models_dev_catalog(*form, {slice.catalog_cache, slice.catalog_from_cache, {}});
    return Task::none();
  }
  if (!slice.catalog_loading) {
    Task download = services.catalog->download_task();
    if (download.empty()) return Task::none();
    slice.catalog_loading = true;
    if (form) providers::set_catalog_loading(*form);
    return download;
  }
  if (form) providers::set_catalog_loading(*form);
  return Task::none();
}

Task update(ModelsPage& p, Context& c, Message& m) {
  namespace MK = kind;
  auto& form = p.slice.model_form;
  switch (m.kind()) {
    case MK::ModelCatalogLoaded: catalog_loaded(p, m.get<MK::ModelCatalogLoaded>()); return Task::none();
    case MK::ModelProbeResult: probe_result(p, m.get<MK::ModelProbeResult>()); return Task::none();
    case MK::ModelDeleteAsk: delete_ask(p, c, m.get<MK::ModelDeleteAsk>()); return Task::none();
    case MK::ModelDeleteCancel:
      p.slice.model_delete_pending.reset();
      p.slice.model_row_error.reset();
      return Task::none();
    case MK::ModelDeleteConfirm:
      if (!p.slice.model_delete_pending) return Task::unchanged();  // no deletion asked for
      delete_confirm(p, c);
      return Task::none();
    case MK::ModelRowEdit: return row_edit(p, c, m.get<MK::ModelRowEdit>());
    default: break;
  }
  if (!form) return Task::unchanged();  // every other message is the open form's: dropped
  if (set_field(*form, m)) return Task::none();
  switch (m.kind()) {
    case MK::ModelFormClose:
      form.reset();
      c.effects.status(kept_in(ui::kEnglish, ui::text_key::NewModelFormClosed));
      break;
    case MK::ModelProviderChoose: provider_choose(p, c, m.get<MK::ModelProviderChoose>()); break;
    case MK::ModelWizardBack:
      if (form->busy) break;  // Back is drawn disabled while a change is in flight
      if (form->done || !providers::wizard_step_back(*form)) form.reset();
      break;
    case MK::ModelWizardNext: wizard_next(p, c); break;
    case MK::ModelCatalogPick: providers::toggle_catalog_model(*form, m.get<MK::ModelCatalogPick>()); break;
    case MK::ModelCustomProviderNew: custom_provider_new(p, c); break;
    case MK::ModelRouteIdEdited: refresh_key_name(p, c, m.get<MK::ModelRouteIdEdited>()); break;
    case MK::ModelRowAdd: providers::add_empty_model_row(*form); break;
    case MK::ModelRowRemove: providers::remove_model_row(*form, m.get<MK::ModelRowRemove>()); break;
    case MK::ModelProbeStart: return probe_start(p, c, m.get<MK::ModelProbeStart>());
    case MK::ModelsAdd: models_add(p, c); break;
    case MK::ModelRowSave: row_save(p, c); break;
    default: break;
  }
  return Task::none();
}

}  // namespace veknative::app::models_feature
