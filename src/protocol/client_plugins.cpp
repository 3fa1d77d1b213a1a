// Plugin bundles: listing, switching on and off, and installing beside the loop.
#include <thread>

#include "protocol/client_run.hpp"
#include "vek/wire/records/plugins.hpp"

namespace veknative::protocol::detail {

namespace {

ChangeResult change_result_of(json value) {
  auto read = vek::wire::read_change_result(std::move(value));
  return read ? std::move(*read) : ChangeResult{};
}

// Makes the one installation call and reports it; runs on a thread of its own.
void install_bundle_task(HostHttpClient http, std::string base, std::string cookie, Sender<HostEvent> events,
                         std::string spec) {
  auto r = call_host_rpc(http, base, cookie, "pluginManager/installBundle",
                         json{{"options", {{"enabled", true}}}, {"spec", spec}});
  if (!r) {
    emit_rpc_error(events, "pluginManager/installBundle", r.error());
    return;
  }
  events.send(ev::PluginInstalled{std::move(spec), change_result_of(std::move(*r))});
}

}  // namespace

std::optional<RunOutcome> Run::handle(cmd::ListPlugins&&) {
  auto r = call("pluginManager/listBundles", json::object());
  if (!r) {
    emit_rpc_error(events_, "pluginManager/listBundles", r.error());
    return std::nullopt;
  }
  auto bundles = vek::wire::read_bundle_list(std::move(*r));
  if (!bundles) {
    emit_rpc_error(events_, "pluginManager/listBundles", Error(fmt::format("unreadable bundle list: {}", bundles.error())));
    return std::nullopt;
  }
  events_.send(ev::PluginsLoaded{std::move(*bundles)});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::SetPluginEnabled&& c) {
  auto r = call("pluginManager/setBundleEnabled", json{{"enabled", c.enabled}, {"name", c.name}});
  if (!r) {
    emit_rpc_error(events_, "pluginManager/setBundleEnabled", r.error());
    return std::nullopt;
  }
  events_.send(ev::BundleChanged{std::move(c.name), c.enabled, change_result_of(std::move(*r))});
  return std::nullopt;
}

std::optional<RunOutcome> Run::handle(cmd::InstallPlugin&& c) {
  // The task gets its own copy of the client: the run's abort check belongs to this run only.
  HostHttpClient http(http_->default_headers());
  try {
    std::thread(install_bundle_task, std::move(http), endpoint_.base, cookie_, events_, std::move(c.spec)).detach();
  } catch (const std::exception& e) {
    events_.send(ev::Error{"pluginManager/installBundle", "client/spawn", fmt::format("start the installation: {}", e.what())});
  }
  return std::nullopt;
}

}  // namespace veknative::protocol::detail
