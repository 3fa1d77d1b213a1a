// The phone bridge's passes on a thread of their own: while a Host is followed, one pass a period
// (the heartbeat the Host's plugin reads, and the answers to the phone's requests). The window is
// woken only after a pass that answered a request, so a still window is never woken by the bridge.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "collab/owner/bridge.hpp"

namespace veknative::collab {

class BridgeRunner {
 public:
  // Starts the runner's thread; no pass runs before `follow` names a Host. The service outlives
  // the runner.
  explicit BridgeRunner(CollabService& service, std::chrono::milliseconds period = std::chrono::seconds(1),
                        BridgeOptions options = {});
  // Stops and joins the thread (a pass under way finishes first).
  ~BridgeRunner();
  // Ends the thread's loop without waiting (a pass under way finishes); the destructor joins it.
  void request_stop();
  BridgeRunner(const BridgeRunner&) = delete;
  BridgeRunner& operator=(const BridgeRunner&) = delete;

  // The Host and the known workspaces the passes use from the next one on. The first Host brings
  // a pass at once; without one the passes rest until a Host is named again.
  void follow(std::optional<vek::wire::HostEndpoint> host, std::vector<BridgeWorkspace> workspaces);
  // Called on the runner's thread after each pass that answered one of the phone's requests; none
  // clears it.
  void set_waker(std::function<void()> waker);
  // The passes run so far.
  std::uint64_t passes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::collab
