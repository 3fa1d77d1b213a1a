// One run of the relay client cycle: sign in, register the Host, start the data plane and the
// liveness watcher, heartbeat until told to stop or to register again, report offline on stop.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"
#include "relay/client.hpp"
#include "relay/error.hpp"
#include "relay/tunnel.hpp"
#include "relay/wire.hpp"

namespace veknative::relay {

// The client's logger, and its counters, which stop at their largest value instead of wrapping.
inline auto relay_log() { return base::logger("VEKNative::relay"); }

template <class T>
T sat_inc(T v) {
  return v == std::numeric_limits<T>::max() ? v : static_cast<T>(v + 1);
}

Result<void, RelayError> run_relay_cycle(const RelayClientConfig& config, const std::shared_ptr<RelayShared>& shared);

struct DataPlaneChoice {
  TunnelSpec spec;
  std::unique_ptr<DataPlane> plane;
  std::optional<std::string> warning;
};
DataPlaneChoice choose_data_plane(const RelayClientConfig& config, const std::optional<RelayHostBinding>& binding,
                                  const RegisterReply& reply);

// Loopback forms of each candidate's port first, then the candidates; sorted, without repeats.
std::vector<std::string> probe_targets(const std::optional<RelayHostBinding>& binding,
                                       const std::optional<std::string>& advertised);

// Whether a TCP connection to "host:port" is made within `timeout` (resolution included); closed
// at once. `cancelled` is polled and ends the attempt early.
bool probe_tcp(const std::string& authority, Millis timeout, const std::function<bool()>& cancelled = {});

}  // namespace veknative::relay
