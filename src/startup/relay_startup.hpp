// What the window's start-up takes from the relay side: the relay options of the command line,
// the one-shot slot through which a relay start-up record reaches the application, and the
// remembered relay window preferences (relay-gui.json).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/host_version.hpp"
#include "host/launch.hpp"
#include "relay/client.hpp"
#include "relay/records.hpp"
#include "relay/startup_record.hpp"
#include "startup/cli.hpp"

namespace veknative::startup {

// The relay options of the command line (relay/startup_record.hpp) from the parsed options.
using relay::RelayCliOptions;
RelayCliOptions relay_cli_options(const CliOptions& options);

// The relay start-up's state for the window (relay/startup_record.hpp).
using relay::RelayGuiStartup;
RelayGuiStartup build_relay_gui_startup(RelayCliOptions options, std::optional<host::HostVersionRecord> host_runtime);
// The record of a relay started before the window: the worker, the Host launched for it (none:
// the Host of --url), the options and the Host URL the window attaches to.
RelayGuiStartup build_relay_handoff(relay::RelayWorker worker, std::optional<host::HostLaunch> launched,
                                    RelayCliOptions options, vek::wire::HostEndpoint host_url);

// What the relay start before the window started: the relay client and the Host launched for it.
// Both none: the relay stays off for this run.
struct RelayBoot {
  std::optional<host::HostLaunch> launched;
  std::optional<relay::RelayWorker> worker;
};
using RelayBootLauncher = std::function<Result<host::HostLaunch, std::string>(
    const std::optional<std::string>& trusted_host, std::uint16_t port)>;
// How long the start from a stored relay login waits for the data plane's authority.
inline constexpr std::uint32_t kStoredLoginAuthoritySecs = 5;
// Starts the relay (and a Host for it) before the window when the command line or a stored
// relay login asks for it, and points the options at that Host (the Host URL set, --launch
// cleared). Never fails: every problem is logged and leaves the options as they were. A launcher
// of none launches the real relay Host.
RelayBoot relay_gui_boot(CliOptions& options, const RelayBootLauncher& launcher = {},
                         std::uint32_t stored_login_authority_secs = kStoredLoginAuthoritySecs);

// The process-wide start-up slot (empty at start). `put` drops an earlier content; `take`
// empties the slot.
void put_relay_startup(RelayGuiStartup startup);
std::optional<RelayGuiStartup> take_relay_startup();

// The relay window preferences (relay-gui.json), read by the relay's own reader.
using relay::read_relay_gui_prefs;
using relay::relay_gui_prefs_path;
using relay::RelayPreferences;
// The remembered trusted host: the preferences' trusted host when its trimmed text is not empty.
std::optional<std::string> remembered_trusted_host(const std::filesystem::path& path);

}  // namespace veknative::startup
