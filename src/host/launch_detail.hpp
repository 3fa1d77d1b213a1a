// The URL wait shared by the application's and the relay's Host launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "host/launch.hpp"

namespace veknative::host::detail {

struct WaitSetup {
  std::chrono::milliseconds timeout{std::chrono::seconds(600)};
  const CancelFlag* cancel = nullptr;
  const std::function<void(const LaunchProgress&)>* progress = nullptr;
  // How long to wait for the standard-error text on failure; 0: take it only if it arrived.
  std::chrono::milliseconds stderr_wait{750};
  std::uint16_t port = 0;
  // Interface launch: keep and forward output lines, classify failures.
  bool classify = true;
};

Result<HostLaunch, LaunchError> read_host_url(base::Process& child, const HostIdentity& identity, const WaitSetup& w);

}  // namespace veknative::host::detail
