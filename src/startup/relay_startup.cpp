#include "startup/relay_startup.hpp"

#include <cstdlib>
#include <mutex>

#include "base/text.hpp"

namespace veknative::startup {

namespace fs = std::filesystem;

RelayCliOptions relay_cli_options(const CliOptions& o) {
  return RelayCliOptions{o.relay.value_or(""), o.relay_account.value_or(""), o.relay_password.value_or(""),
                         o.relay_trusted_host.value_or("")};
}

RelayGuiStartup build_relay_gui_startup(RelayCliOptions options, std::optional<host::HostVersionRecord> host_runtime) {
  while (!options.relay_url.empty() && options.relay_url.back() == '/') options.relay_url.pop_back();
  RelayGuiStartup out;
  out.options = std::move(options);
  out.host_runtime = std::move(host_runtime);
  return out;
}

RelayGuiStartup build_relay_handoff(relay::RelayWorker worker, std::optional<host::HostLaunch> launched,
                                    RelayCliOptions options, vek::wire::HostEndpoint host_url) {
  std::optional<host::HostVersionRecord> runtime;
  if (launched) runtime = launched->host.record();
  RelayGuiStartup out = build_relay_gui_startup(std::move(options), std::move(runtime));
  out.host_url = std::move(host_url);
  out.launched = std::move(launched);
  out.worker = std::move(worker);
  return out;
}

namespace {

std::mutex g_slot_mutex;
std::optional<RelayGuiStartup> g_slot;

}  // namespace

void put_relay_startup(RelayGuiStartup startup) {
  std::optional<RelayGuiStartup> earlier;
  {
    std::lock_guard lock(g_slot_mutex);
    earlier = std::move(g_slot);
    g_slot = std::move(startup);
  }
  // `earlier` is dropped here, outside the lock.
}

std::optional<RelayGuiStartup> take_relay_startup() {
  std::lock_guard lock(g_slot_mutex);
  std::optional<RelayGuiStartup> out = std::move(g_slot);
  g_slot.reset();
  return out;
}

std::optional<std::string> remembered_trusted_host(const fs::path& path) {
  auto prefs = read_relay_gui_prefs(path);
  if (!prefs) return std::nullopt;
  std::string host = std::string(base::trim_unicode(prefs->trusted_host));
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace veknative::startup
