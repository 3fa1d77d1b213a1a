// What the relay start before the window hands the window: the relay options of the command line
// and the relay client with the Host it started.
#pragma once

#include <optional>
#include <string>

#include "host/host_version.hpp"
#include "host/launch.hpp"
#include "relay/client.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::relay {

// The four relay options of the command line; an option not given is the empty text.
struct RelayCliOptions {
  std::string relay_url;
  std::string account;
  std::string password;
  std::string trusted_host;
  friend bool operator==(const RelayCliOptions&, const RelayCliOptions&) = default;
};

// The relay start-up's state for the application: its options (relay URL without trailing "/"),
// the record of the Host it started with the relay client, when it did, and what runs: the
// relay client, the Host started for it and that Host's URL. Dropping the record stops the
// client first, then ends the Host.
struct RelayGuiStartup {
  RelayCliOptions options;
  std::optional<host::HostVersionRecord> host_runtime;
  std::optional<vek::wire::HostEndpoint> host_url;
  std::optional<host::HostLaunch> launched;
  std::optional<relay::RelayWorker> worker;  // declared last: it stops before the Host ends
};

}  // namespace veknative::relay
