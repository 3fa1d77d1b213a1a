#include "startup/relay_startup.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "startup/text.hpp"

namespace veknative::startup {

namespace fs = std::filesystem;

RelayCliOptions relay_cli_options(const CliOptions& o) {
  return RelayCliOptions{o.relay.value_or(""), o.relay_account.value_or(""), o.relay_password.value_or(""),
                         o.relay_trusted_host.value_or("")};
}

RelayGuiStartup build_relay_gui_startup(RelayCliOptions options, std::optional<host::HostVersionRecord> host_runtime) {
  while (!options.relay_url.empty() && options.relay_url.back() == '/') options.relay_url.pop_back();
  return RelayGuiStartup{std::move(options), std::move(host_runtime)};
}

namespace {

std::mutex g_slot_mutex;
std::optional<RelayGuiStartup> g_slot;

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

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

fs::path relay_gui_prefs_path() {
  fs::path base;
  if (const char* v = non_empty_env("XDG_CONFIG_HOME")) {
    base = v;
  } else if (const char* v = non_empty_env("HOME")) {
    base = fs::path(v) / ".config";
  } else if (const char* v = non_empty_env("APPDATA")) {
    base = v;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
  }
  return base / "veknative" / "relay-gui.json";
}

std::optional<RelayPreferences> read_relay_gui_prefs(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  RelayPreferences prefs;
  for (auto [key, field] : {std::pair{"url", &prefs.url}, std::pair{"account", &prefs.account},
                            std::pair{"trusted_host", &prefs.trusted_host}}) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return prefs;
}

std::optional<std::string> remembered_trusted_host(const fs::path& path) {
  auto prefs = read_relay_gui_prefs(path);
  if (!prefs) return std::nullopt;
  std::string host = trim_unicode(prefs->trusted_host);
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace veknative::startup
