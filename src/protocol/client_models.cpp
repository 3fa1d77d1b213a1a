// The model catalogue, the provider directory, credential states and the model edits.
#include "protocol/client_run.hpp"
#include "vek/wire/records/models.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::protocol::detail {

namespace {

json ops_json(const std::vector<json>& ops) {
  json out = json::array();
  for (const auto& op : ops) out.push_back(op);
  return out;
}

}  // namespace

Result<SettingsNamespaceView, std::pair<std::string, std::string>> Run::mutate_settings(const std::string& ns,
                                                                                        const std::vector<json>& ops,
                                                                                        double expected_revision) {
  auto r =
      call("settings/mutate", json{{"expectedRevision", num(expected_revision)}, {"ns", ns}, {"ops", ops_json(ops)}});
  if (!r) return err(join_context(r.error()));
  auto view = vek::wire::read_settings_namespace_view(std::move(*r));
  if (!view)
    return err(
        std::pair<std::string, std::string>{"", fmt::format("the Host settings view did not parse: {}", view.error())});
  return std::move(*view);
}

std::optional<ModelCatalog> Run::refresh_model_catalog() {
  VEK_TRY_OR(json r, call("session/modelCatalog", json::object()), reported("session/modelCatalog"));
  auto catalog = vek::wire::read_model_catalog(std::move(r));
  ModelCatalog out = catalog ? std::move(*catalog) : ModelCatalog{};
  events_.send(ev::ModelCatalog{out});
  return out;
}

std::optional<RunOutcome> Run::handle(cmd::LoadModelCatalog&&) {
  (void)refresh_model_catalog();
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ListProviders&&) {
  Result<std::vector<vek::wire::LlmProviderInfo>, Error> providers = err(Error());
  if (auto r = call("llm/listProviders", json::object())) {
    auto read = vek::wire::read_llm_provider_infos(std::move(*r));
    if (read)
      providers = std::move(*read);
    else
      providers = err(Error("decode llm/listProviders", {read.error()}));
  } else {
    providers = err(std::move(r).error());
  }
  Result<std::vector<vek::wire::ConfigurableProvider>, Error> configurable = err(Error());
  if (auto r = call("llm/listConfigurableProviders", json::object())) {
    auto read = vek::wire::read_configurable_providers(std::move(*r));
    if (read)
      configurable = std::move(*read);
    else
      configurable = err(Error("decode llm/listConfigurableProviders", {read.error()}));
  } else {
    configurable = err(std::move(r).error());
  }
  if (!providers) {
    emit_rpc_error(events_, "llm/listProviders", providers.error());
  } else if (!configurable) {
    emit_rpc_error(events_, "llm/listConfigurableProviders", configurable.error());
  } else {
    events_.send(ev::ProviderDirectory{ProviderDirectory{std::move(*providers), std::move(*configurable)}});
  }
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::DescribeCredentials&& c) {
  VEK_TRY_OR(json r, call("credentials/describe", json{{"refs", c.refs}}), reported("credentials/describe"));
  CredentialMap map;
  if (r.is_object())
    if (auto read = vek::wire::read_credential_map(std::move(r))) map = std::move(*read);
  events_.send(ev::CredentialsDescribed{std::move(map)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::AddModels&& c) {
  auto r = call("settings/mutate",
                json{{"expectedRevision", num(c.expected_revision)}, {"ns", c.ns}, {"ops", ops_json(c.ops)}});
  if (!r) {
    auto [code, message] = join_context(r.error());
    events_.send(ev::ModelsAddFailed{"settings", std::move(code), std::move(message)});
    return std::nullopt;
  }
  auto view = vek::wire::read_settings_namespace_view(std::move(*r));
  if (!view) {
    emit_rpc_error(events_, "settings/mutate", Error(view.error()));
    return std::nullopt;
  }
  events_.send(ev::SettingsNamespaceUpdated{*view});
  std::string stored;
  if (c.credential_ref && c.credential_secret) {
    auto set = call("credentials/set", json{{"ref", *c.credential_ref}, {"value", *c.credential_secret}});
    c.credential_secret.reset();
    if (!set) {
      auto [code, message] = join_context(set.error());
      events_.send(ev::ModelsAddFailed{"credential", std::move(code), std::move(message)});
      (void)refresh_model_catalog();
      return std::nullopt;
    }
    stored = *c.credential_ref;
  }
  events_.send(ev::CredentialsStored{std::move(stored)});
  auto catalog = refresh_model_catalog();
  events_.send(ev::ModelsAdded{std::move(*view), std::move(catalog)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::DeleteModel&& c) {
  auto view = mutate_settings(c.ns, c.ops, c.expected_revision);
  if (!view) {
    auto [code, message] = std::move(view).error();
    events_.send(ev::ModelDeleteFailed{std::move(code), std::move(message)});
    return std::nullopt;
  }
  events_.send(ev::SettingsNamespaceUpdated{*view});
  auto catalog = refresh_model_catalog();
  events_.send(ev::ModelDeleted{std::move(c.provider), std::move(c.model), std::move(*view), std::move(catalog)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UpdateModel&& c) {
  auto view = mutate_settings(c.ns, c.ops, c.expected_revision);
  if (!view) {
    auto [code, message] = std::move(view).error();
    events_.send(ev::ModelUpdateFailed{std::move(code), std::move(message)});
    return std::nullopt;
  }
  events_.send(ev::SettingsNamespaceUpdated{*view});
  auto catalog = refresh_model_catalog();
  events_.send(ev::ModelUpdated{std::move(c.provider), std::move(c.previous_id), std::move(c.model), std::move(*view),
                                std::move(catalog)});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
