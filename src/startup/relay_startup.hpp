// What the window's start-up takes from the relay side: the relay options of the command line,
// the one-shot slot through which a relay start-up record reaches the application, and the
// remembered relay window preferences (relay-gui.json).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/host_version.hpp"
#include "relay/records.hpp"
#include "startup/cli.hpp"

namespace veknative::startup {

// The four relay options of the command line; an option not given is the empty text.
struct RelayCliOptions {
  std::string relay_url;
  std::string account;
  std::string password;
  std::string trusted_host;
  friend bool operator==(const RelayCliOptions&, const RelayCliOptions&) = default;
};
RelayCliOptions relay_cli_options(const CliOptions& options);

// The relay start-up's state for the application: its options (relay URL without trailing "/")
// and the record of the Host it started with the relay client, when it did.
struct RelayGuiStartup {
  RelayCliOptions options;
  std::optional<host::HostVersionRecord> host_runtime;
};
RelayGuiStartup build_relay_gui_startup(RelayCliOptions options, std::optional<host::HostVersionRecord> host_runtime);

// The process-wide start-up slot (empty at start). `put` drops an earlier content; `take`
// empties the slot.
void put_relay_startup(RelayGuiStartup startup);
std::optional<RelayGuiStartup> take_relay_startup();

// The relay window preferences (relay-gui.json), read by the relay's own reader.
using relay::RelayPreferences;
using relay::read_relay_gui_prefs;
using relay::relay_gui_prefs_path;
// The remembered trusted host: the preferences' trusted host when its trimmed text is not empty.
std::optional<std::string> remembered_trusted_host(const std::filesystem::path& path);

}  // namespace veknative::startup
