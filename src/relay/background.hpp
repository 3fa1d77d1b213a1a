// The headless --background mode: a Host (launched, or attached through its URL), the relay
// client when a relay is given, and a supervisor that ends on Ctrl-C, SIGTERM, a failed relay
// client or a lost Host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "host/launch.hpp"
#include "relay/client.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::relay {

struct BackgroundOptions {
  std::optional<vek::wire::HostEndpoint> url;
  bool launch = false;
  RelayOptions relay;
  std::uint16_t relay_host_port = 0;  // 0: 3080
};

// The relay client started before its Host: the client is spawned without a Host, the
// data-plane authority awaited (up to 10 s) and checked against the configured trusted host, the
// Host launched with it and handed to the client.
struct RelayHostStart {
  RelayWorker worker;
  host::HostLaunch launched;
  std::optional<std::string> trusted;  // the authority the Host trusts, when one was accepted
  bool from_control_plane = false;     // the control plane gave an authority in time
};
struct RelayHostStartError {
  bool client_started = false;  // false: the client did not start; true: the Host did not launch
  std::string message;
};
using HostLauncherFn = std::function<Result<host::HostLaunch, std::string>(
    const std::optional<std::string>& trusted_host, std::uint16_t port)>;
Result<RelayHostStart, RelayHostStartError> start_relay_with_host(const RelayClientConfig& config, std::uint16_t port,
                                                                  const HostLauncherFn& launcher);

// Success after a stop request or the loss of the Host; otherwise the message to print.
Result<void, std::string> run_background_mode(const BackgroundOptions& options);

// The supervision alone: with relay state it follows the client's status, else (with an
// authority) it probes the Host every tick. `tick` is 5 s in the mode.
Result<void, std::string> supervise_background_host(const std::shared_ptr<RelayShared>& relay,
                                                    const std::optional<std::string>& host_authority,
                                                    Millis tick = Millis(5000));

}  // namespace veknative::relay
