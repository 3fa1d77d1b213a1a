// Starting a Host the way every road of the program does: the setup screen, --launch, the probe's
// --launch, --background and the relay client. Each road says what it wants (which method, which
// trusted host, which Host version, its progress and cancel); the start itself always gives the
// Host the bridge plugins and the cloud storage variable.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.hpp"
#include "host/command.hpp"
#include "host/launch.hpp"

namespace veknative::cloud {

struct HostStart {
  // None: the first method this machine's tools allow (checkout, managed install, npx).
  std::optional<host::LaunchMethod> method;
  // Registry, Host version and strategy, trusted host, progress and the URL wait. Its bridge-plugin
  // seam is always filled by start_host.
  host::LaunchOptions options;
  // None: a fresh flag.
  host::CancelFlag cancel;
  // Set: the Host of the relay client and --background, launched as the others are but on the LAN address, on
  // this port (0: any free one); only the trusted host of `options` applies.
  std::optional<std::uint16_t> relay_port;
};

Result<host::HostLaunch, host::LaunchError> start_host(HostStart start);

}  // namespace veknative::cloud
