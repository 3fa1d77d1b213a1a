// Starting the Host client of an endpoint: the App's pair of queue ends over a client thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/app_inputs.hpp"

namespace veknative::model {
class HeldTranscripts;
}

namespace veknative::app {

// Spawns the Host client for the endpoint (it reclaims stale Hosts before its one retry of a
// writer-held session, and makes the snapshots' transcripts but for those that the transcripts
// `held` tells of will take) and returns its link. With `launched_pid` (the Host this program
// started), the client sends the launch token only while that Host holds the Host's port.
HostLink spawn_host_link(const HostEndpoint& endpoint, std::shared_ptr<const model::HeldTranscripts> held,
                         std::uint32_t launched_pid = 0);

}  // namespace veknative::app
