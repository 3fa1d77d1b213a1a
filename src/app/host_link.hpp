// Starting the Host client of an endpoint: the App's pair of queue ends over a client thread.
#pragma once

#include "app/app_inputs.hpp"

namespace veknative::app {

// Spawns the Host client for the endpoint (it reclaims stale Hosts before its one retry of a
// writer-held session) and returns its link.
HostLink spawn_host_link(const HostEndpoint& endpoint);

}  // namespace veknative::app
