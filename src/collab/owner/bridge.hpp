// The phone bridge: the file exchange with the Host's phone-collaboration plugin in "pc-collab"
// under the configuration root. Each pass answers the request files, clears old answers and
// writes the heartbeat and the snapshot. The folder and its files are the owner's alone (the
// snapshot holds live passcodes and links). Runs the service's blocking operations: call it from a
// background task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collab/owner/service.hpp"

namespace veknative::collab {

struct BridgeSession {
  std::string id, cwd;
};
struct BridgeWorkspace {
  std::string id, title, path;
  std::vector<BridgeSession> sessions;
};

// A folder for comparing: trimmed, trailing separators dropped ("/" when nothing is left),
// backslashes as slashes. Letter case is kept: folders on Linux differ by case.
std::string bridge_normalized_path(std::string_view path);

// One space's entry of the snapshot (members sorted by name).
nlohmann::json bridge_space_entry(const Space& space, const CollabService& service,
                                  const std::vector<BridgeWorkspace>& workspaces);
nlohmann::json bridge_state_snapshot(const CollabService& service, const std::vector<BridgeWorkspace>& workspaces,
                                     std::uint64_t now_ms);

struct BridgeOptions {
  std::filesystem::path folder;  // default: <config root>/pc-collab
  std::uint64_t now_ms = 0;      // default: the clock
  int pid = 0;                   // default: this process
};

// One pass; `host` is the Host connection when the application has one. The number of the
// phone's requests it answered.
std::size_t poll_phone_bridge(CollabService& service, const std::optional<vek::wire::HostEndpoint>& host,
                              const std::vector<BridgeWorkspace>& workspaces, BridgeOptions options = {});
// The heartbeat and the snapshot alone, after an owner's action in the window; none, or why they
// were not written (the first failure of the folders', the heartbeat's and the snapshot's).
Status write_bridge_state(const CollabService& service, const std::vector<BridgeWorkspace>& workspaces,
                          BridgeOptions options = {});

}  // namespace veknative::collab
