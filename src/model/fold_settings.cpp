// Folding of model, settings, plugin, file, job, schedule and terminal events.
#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "model/fold_internal.hpp"
#include "vek/wire/titles.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::model {

using nlohmann::json;
using vek::wire::json_member;
using vek::wire::json_optional_string;
using vek::wire::json_string_member;

namespace detail {

namespace {

// Kept out of line: inlined into the folds below, the variant's construction draws a false
// "may be used uninitialized" from the compiler.
[[gnu::noinline]] void models_changed(std::vector<SessionModelEffect>& effects) {
  effects.emplace_back(effect::ModelsChanged{});
}

void upsert_namespace(SessionModel& m, SettingsNamespaceView&& view) {
  if (!m.settings) return;  // nothing loaded: the view is discarded
  auto& list = m.settings->namespaces;
  auto it = std::find_if(list.begin(), list.end(), [&](const SettingsNamespaceView& v) { return v.ns == view.ns; });
  if (it != list.end()) {
    *it = std::move(view);
  } else {
    list.push_back(std::move(view));
  }
}

void update_catalog_and_namespace(SessionModel& m, std::optional<ModelCatalog>&& catalog,
                                  SettingsNamespaceView&& view) {
  if (catalog) m.model_catalog = std::move(*catalog);
  upsert_namespace(m, std::move(view));
}

std::string string_or_empty(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

}  // namespace

void Fold::operator()(ev::ModelCatalog&& e) {
  m.model_catalog = std::move(e.catalog);
  status(Note::ModelCatalogLoaded);
}

void Fold::operator()(ev::ProviderDirectory&& e) {
  m.provider_directory = std::move(e.directory);
  status(Note::ProviderDirectoryLoaded);
}

void Fold::operator()(ev::CredentialsDescribed&& e) {
  for (auto& [ref, info] : e.credentials) m.credentials[ref] = std::move(info);
}

void Fold::operator()(ev::CredentialsStored&& e) {
  if (e.credential_ref.empty()) return;
  m.credentials[e.credential_ref] = CredentialInfo{true, true, std::nullopt};
}

void Fold::operator()(ev::ModelsAdded&& e) {
  update_catalog_and_namespace(m, std::move(e.catalog), std::move(e.view));
  status(Note::ModelsAdded);
  models_changed(effects);
}

void Fold::operator()(ev::ModelsAddFailed&& e) {
  status(Note::AddModelFailed, {{"stage", e.stage}, {"code", e.code}, {"message", e.message}});
  effects.push_back(effect::ModelAddFailed{std::move(e.stage), std::move(e.message)});
}

void Fold::operator()(ev::ModelDeleted&& e) {
  update_catalog_and_namespace(m, std::move(e.catalog), std::move(e.view));
  status(Note::ModelDeleted, {{"provider", e.provider}, {"model", e.model}});
}

void Fold::operator()(ev::ModelDeleteFailed&& e) {
  status(Note::DeleteModelFailed, {{"code", e.code}, {"message", e.message}});
}

void Fold::operator()(ev::ModelUpdated&& e) {
  update_catalog_and_namespace(m, std::move(e.catalog), std::move(e.view));
  status(Note::ModelUpdated, {{"provider", e.provider}, {"model", e.model}});
  models_changed(effects);
}

void Fold::operator()(ev::ModelUpdateFailed&& e) {
  status(Note::EditModelFailed, {{"code", e.code}, {"message", e.message}});
}

void Fold::operator()(ev::PermissionCatalog&& e) { m.permission_catalog = std::move(e.catalog); }

void Fold::operator()(ev::AgentPresets&& e) {
  m.agent_presets = std::move(e.presets);
  status(Note::AgentPresetCount, {{"count", std::to_string(m.agent_presets.size())}});
}

void Fold::operator()(ev::SettingsLoaded&& e) {
  m.settings = std::move(e.settings);
  status(Note::SettingsNamespaceCount, {{"count", std::to_string(m.settings->namespaces.size())}});
}

void Fold::operator()(ev::SettingsNamespaceUpdated&& e) {
  const std::string name = e.view.ns;
  if (name == "permission" && m.permission_catalog) {
    if (const json* preset = json_member(e.view.value, "defaultPreset"); preset && preset->is_string()) {
      m.permission_catalog->default_preset = preset->get<std::string>();
    }
  }
  upsert_namespace(m, std::move(e.view));
  status(Note::SettingsUpdated, {{"name", name}});
}

void Fold::operator()(ev::PluginsLoaded&& e) {
  m.plugins = std::move(e.bundles);
  status(Note::BundleCount, {{"count", std::to_string(m.plugins->size())}});
}

void Fold::operator()(ev::BundleChanged&& e) {
  if (auto reason = change_failure_reason(e.result)) {
    if (reason->empty())
      status(Note::BundleChangeFailedBare, {{"name", e.name}});
    else
      status(Note::BundleChangeFailed, {{"name", e.name}, {"reason", *reason}});
    return;
  }
  if (m.plugins) {
    for (auto& b : *m.plugins) {
      if (b.name == e.name) {
        b.enabled = e.enabled;
        break;
      }
    }
  }
  if (e.result.application == "restart-required") {
    status(Note::BundleRestartRequired, {{"name", e.name}});
  } else {
    status(e.enabled ? Note::BundleEnabled : Note::BundleDisabled, {{"name", e.name}});
  }
}

void Fold::operator()(ev::PluginInstalled&& e) {
  if (auto reason = change_failure_reason(e.result)) {
    if (reason->empty())
      status(Note::BundleInstallFailedBare, {{"name", e.spec}});
    else
      status(Note::BundleInstallFailed, {{"name", e.spec}, {"reason", *reason}});
    return;
  }
  const std::string& label = e.result.bundle ? *e.result.bundle : e.spec;
  if (e.result.application == "restart-required") {
    status(Note::BundleInstalledRestart, {{"name", label}});
  } else {
    status(Note::BundleInstalled, {{"name", label}});
  }
}

void Fold::operator()(ev::CloudArtifactTested&& e) {
  status(e.ok ? Note::CloudProbe : Note::CloudProbeFailed, {{"detail", e.detail}});
}

// ---- files, jobs, schedules, terminal -------------------------------------------------------

// The App's files pane takes the listings, the reads and the watch's reports before the fold.
void Fold::operator()(ev::WorkspaceDirectoryLoaded&&) {}
void Fold::operator()(ev::WorkspaceFileLoaded&&) {}
void Fold::operator()(ev::FileWatchReady&&) { status(Note::WatchingDirectory); }
void Fold::operator()(ev::FileWatchChanged&&) {}

void Fold::operator()(ev::JobsList&& e) {
  if (!m.open_session) return;
  auto& jobs = m.open_session->jobs;
  jobs.clear();
  for (const auto& j : e.jobs) jobs.push_back(read_job_record(j));
}

void Fold::operator()(ev::JobKilled&& e) {
  if (m.open_session) {
    for (auto& j : m.open_session->jobs) {
      if (j.id == e.job_id) {
        j.detail = e.outcome;
        break;
      }
    }
  }
  status(Note::JobKill, {{"id", e.job_id}, {"outcome", e.outcome}});
}

// A followed job may run for days: only the newest 1 MiB of its output is kept.
constexpr std::size_t kJobOutputKeep = std::size_t{1} << 20;

void Fold::operator()(ev::JobFollowFrame&& e) {
  if (!m.open_session) return;
  auto& t = *m.open_session;
  const json* type = json_member(e.frame, "type");
  if (!type || !type->is_string()) {
    log_skipped("job follow frame without a type");
    return;
  }
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "opened") {
    t.followed_job_id = string_or_empty(json_member(e.frame.value("job", json()), "id"));
    t.job_output.clear();
    t.job_output_lossy = false;
  } else if (kind == "output") {
    if (!t.followed_job_id) return;
    if (const json* chunks = json_member(e.frame, "chunks"); chunks && chunks->is_array()) {
      for (const auto& c : *chunks) {
        if (const json* text = json_member(c, "text"); text && text->is_string()) {
          t.job_output += text->get_ref<const std::string&>();
        }
      }
    }
    base::keep_tail_bytes(t.job_output, kJobOutputKeep);
    const json* lossy = json_member(e.frame, "lossy");
    t.job_output_lossy = t.job_output_lossy || (lossy && lossy->is_boolean() && lossy->get<bool>());
  } else if (kind == "status") {
    const json* job = json_member(e.frame, "job");
    if (!job) return;
    const std::string id = string_or_empty(json_member(*job, "id"));
    for (auto& j : t.jobs) {
      if (j.id == id) {
        if (const json* st = json_member(*job, "status"); st && st->is_string()) j.status = st->get<std::string>();
        break;
      }
    }
  }
}

void Fold::operator()(ev::SchedulesList&& e) {
  if (!m.open_session) return;
  auto& list = m.open_session->schedules;
  list.clear();
  for (const auto& s : e.schedules) list.push_back(read_schedule_item(s));
}

void Fold::operator()(ev::ScheduleCatalog&& e) {
  if (m.open_session) m.open_session->schedule_catalog_size = e.entries.size();
}

void Fold::operator()(ev::ScheduleDeleted&& e) {
  if (m.open_session) {
    std::erase_if(m.open_session->schedules, [&](const ScheduleItem& s) { return s.id == e.schedule_id; });
  }
  status(e.deleted ? Note::ScheduleDeleted : Note::ScheduleNotFound, {{"id", e.schedule_id}});
}

void Fold::operator()(ev::TerminalOpened&& e) {
  if (m.open_session)
    m.open_session->terminal = terminal_pane_open(std::move(e.id), std::move(e.title), e.cols, e.rows);
  status(Note::TerminalAttached);
}

void Fold::operator()(ev::TerminalFrame&& e) {
  if (m.open_session && m.open_session->terminal) terminal_pane_apply_frame(*m.open_session->terminal, e.frame);
}

void Fold::operator()(ev::TerminalClosed&&) {
  if (m.open_session && m.open_session->terminal) terminal_pane_close(*m.open_session->terminal);
  status(Note::TerminalDetached);
}

}  // namespace detail

// ---- queries --------------------------------------------------------------------------------

const ModelCatalogModel* find_current_catalog_model(const SessionModel& model) {
  if (!model.model_catalog) return nullptr;
  const auto& catalog = *model.model_catalog;
  std::string provider = catalog.default_.provider;
  std::string wanted = catalog.default_.model;
  if (model.open_session) {
    if (auto sel = read_model_selection(model, model.open_session->session_id)) {
      provider = std::move(sel->provider);
      wanted = std::move(sel->model);
    }
  }
  for (const auto& group : catalog.groups) {
    if (group.id != provider) continue;
    for (const auto& m : group.models) {
      if (m.id == wanted) return &m;
    }
    return nullptr;
  }
  return nullptr;
}

const AgentPresetRow* find_agent_preset(const SessionModel& model, std::string_view id) {
  for (const auto& p : model.agent_presets) {
    if (p.id == id && !p.broken) return &p;
  }
  return nullptr;
}

std::optional<std::string> change_failure_reason(const ChangeResult& result) {
  if (result.application != "failed") return std::nullopt;
  if (!result.error || !result.error->diagnostic) return std::string();
  return std::string(base::trim_ascii(*result.error->diagnostic));
}

}  // namespace veknative::model
