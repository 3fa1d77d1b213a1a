// Plugin bundles: listing, switching on and off, and installing beside the loop.
#include "protocol/client_run.hpp"
#include "vek/wire/records/plugins.hpp"

namespace veknative::protocol::detail {

namespace {

ChangeResult change_result_of(json value) {
  auto read = vek::wire::read_change_result(std::move(value));
  return read ? std::move(*read) : ChangeResult{};
}

// Makes the one installation call and reports it; runs on a task thread of the client.
void install_bundle_task(HostHttpClient http, std::string base, std::string cookie, Sender<HostEvent> events,
                         std::string spec) {
  VEK_TRY_OR(json r,
             call_host_rpc(http, base, cookie, "pluginManager/installBundle",
                           json{{"options", {{"enabled", true}}}, {"spec", spec}}),
             [&](const Error& e) { emit_rpc_error(events, "pluginManager/installBundle", e); });
  events.send(ev::PluginInstalled{std::move(spec), change_result_of(std::move(r))});
}

}  // namespace

std::optional<RunOutcome> Run::handle(cmd::ListPlugins&&) {
  VEK_TRY_OR(json r, call("pluginManager/listBundles", json::object()), reported("pluginManager/listBundles"));
  auto bundles = vek::wire::read_bundle_list(std::move(r));
  if (!bundles) {
    emit_rpc_error(events_, "pluginManager/listBundles",
                   Error(fmt::format("unreadable bundle list: {}", bundles.error())));
    return std::nullopt;
  }
  events_.send(ev::PluginsLoaded{std::move(*bundles)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::SetPluginEnabled&& c) {
  VEK_TRY_OR(json r, call("pluginManager/setBundleEnabled", json{{"enabled", c.enabled}, {"name", c.name}}),
             reported("pluginManager/setBundleEnabled"));
  events_.send(ev::BundleChanged{std::move(c.name), c.enabled, change_result_of(std::move(r))});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::InstallPlugin&& c) {
  // The task gets its own copy of the client: the run's abort check belongs to this run only.
  // It outlives the run if need be; the client's end abandons it and joins its thread.
  HostHttpClient http(http_->default_headers());
  http.set_abort_check([stopping = tasks_.stopping()] { return stopping->load(); });
  try {
    tasks_.start([http = std::move(http), base = endpoint_.base, cookie = cookie_, events = events_,
                  spec = std::move(c.spec)]() mutable {
      install_bundle_task(std::move(http), std::move(base), std::move(cookie), std::move(events), std::move(spec));
    });
  } catch (const std::exception& e) {
    events_.send(
        ev::Error{"pluginManager/installBundle", "client/spawn", fmt::format("start the installation: {}", e.what())});
  }
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
