// Settings: the description of every namespace and the two ways of changing one.
#include "protocol/client_run.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::protocol::detail {

std::optional<RunOutcome> Run::handle(cmd::LoadSettings&&) {
  VEK_TRY_OR(json r, call("settings/describe", json::object()), reported("settings/describe"));
  auto described = vek::wire::read_settings_describe_value(std::move(r));
  events_.send(ev::SettingsLoaded{described ? std::move(*described) : SettingsDescribeValue{}});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::ReplaceSettings&& c) {
  VEK_TRY_OR(
      json r,
      call("settings/replace",
           json{{"expectedRevision", num(c.expected_revision)}, {"ns", c.ns}, {"section", std::move(c.section)}}),
      reported("settings/replace"));
  if (auto view = vek::wire::read_settings_namespace_view(std::move(r)))
    events_.send(ev::SettingsNamespaceUpdated{std::move(*view)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::UpdateSettings&& c) {
  VEK_TRY_OR(json r,
             call("settings/update",
                  json{{"expectedRevision", num(c.expected_revision)}, {"ns", c.ns}, {"patch", std::move(c.patch)}}),
             reported("settings/update"));
  if (auto view = vek::wire::read_settings_namespace_view(std::move(r)))
    events_.send(ev::SettingsNamespaceUpdated{std::move(*view)});
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
