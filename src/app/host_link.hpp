// Starting the Host client of an endpoint: the App's pair of queue ends over a client thread.
#pragma once

#include <memory>

#include "app/app_inputs.hpp"

namespace veknative::model {
class HeldTranscripts;
}

namespace veknative::app {

// Spawns the Host client for the endpoint (it reclaims stale Hosts before its one retry of a
// writer-held session, and makes the snapshots' transcripts but for those that the transcripts
// `held` tells of will take) and returns its link.
HostLink spawn_host_link(const HostEndpoint& endpoint, std::shared_ptr<const model::HeldTranscripts> held);

}  // namespace veknative::app
