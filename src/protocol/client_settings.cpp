// Settings: the description of every namespace and the two ways of changing one.
#include "protocol/client_run.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::protocol::detail {

std::optional<RunOutcome> Run::handle(cmd::LoadSettings&&) {
  auto r = call("settings/describe", json::object());
  if (!r) {
    emit_rpc_error(events_, "settings/describe", r.error());
    return std::nullopt;
  }
  auto described = vek::wire::read_settings_describe_value(std::move(*r));
  events_.send(ev::SettingsLoaded{described ? std::move(*described) : SettingsDescribeValue{}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ReplaceSettings&& c) {
  auto r = call("settings/replace",
                json{{"expectedRevision", num(c.expected_revision)}, {"ns", c.ns}, {"section", std::move(c.section)}});
  if (!r) {
    emit_rpc_error(events_, "settings/replace", r.error());
    return std::nullopt;
  }
  if (auto view = vek::wire::read_settings_namespace_view(std::move(*r)))
    events_.send(ev::SettingsNamespaceUpdated{std::move(*view)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UpdateSettings&& c) {
  auto r = call("settings/update",
                json{{"expectedRevision", num(c.expected_revision)}, {"ns", c.ns}, {"patch", std::move(c.patch)}});
  if (!r) {
    emit_rpc_error(events_, "settings/update", r.error());
    return std::nullopt;
  }
  if (auto view = vek::wire::read_settings_namespace_view(std::move(*r)))
    events_.send(ev::SettingsNamespaceUpdated{std::move(*view)});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
