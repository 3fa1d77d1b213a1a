// The rooms' steady work: the peer folding one room-session event into a room of 2,000
// transcript items (every item re-derived and compared, only the changed one sent), and one phone
// bridge pass over 5 spaces of 32 guests each (no request: the heartbeat and the snapshot).
#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "collab/owner/bridge.hpp"
#include "collab/owner/room_peer.hpp"
#include "collab/owner/service.hpp"

using namespace veknative::collab;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

veknative::protocol::SessionWireEvent user_event(double seq, const std::string& text) {
  veknative::protocol::SessionWireEvent e;
  e.kind = "user/message";
  e.seq = seq;
  e.data = json{{"source", {{"kind", "user"}}}, {"content", json::array({{{"type", "text"}, {"text", text}}})}};
  return e;
}

void BM_PeerFoldIn2000ItemRoom(benchmark::State& state) {
  RoomProjection projection(std::vector<PathLabel>{{"/home/owner/project", "项目"}});
  std::vector<veknative::protocol::SessionWireEvent> events;
  for (int i = 1; i <= 2000; ++i)
    events.push_back(user_event(i, "message " + std::to_string(i) + " about /home/owner/project/src/file.cpp"));
  projection.items_from_snapshot(events);
  double seq = 2001;
  for (auto _ : state) {
    auto changed = projection.items_for_event(user_event(seq++, "one more message"));
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_PeerFoldIn2000ItemRoom)->Unit(benchmark::kMillisecond);

void BM_BridgePass5x32(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vek-bench-bridge-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  ::setenv("VEK_CONFIG_ROOT", root.c_str(), 1);
  {
    auto svc = CollabService::start(std::nullopt);
    std::vector<BridgeWorkspace> workspaces;
    for (int s = 0; s < 5; ++s) {
      Space sp;
      sp.id = "sp-00000000000" + std::to_string(s);
      sp.workspace_id = "ws-" + std::to_string(s);
      sp.title = "Project " + std::to_string(s);
      sp.room_session_id = "room-" + std::to_string(s);
      sp.passcode = "ABCDEFGH";
      sp.state = SpaceState::Live;
      sp.branch.isolation = "reuse";
      sp.links.push_back(SpaceLink{"token-" + std::to_string(s), "hash", 0, UINT64_MAX, 32, false, true});
      svc->add_space(sp, fs::path("/projects/p" + std::to_string(s)));
      workspaces.push_back({sp.workspace_id, sp.title, "/projects/p" + std::to_string(s), {}});
      svc->with_sessions([&](GuestSessionStore& store) {
        for (int g = 0; g < 32; ++g) {
          auto key = store.create_guest_session(sp.id, "token", "Guest " + std::to_string(g), false, false, UINT64_MAX,
                                                "10.0.0." + std::to_string(g), 1);
          store.session(key)->connections = 1;
        }
      });
    }
    BridgeOptions o;
    o.folder = root / "pc-collab";
    for (auto _ : state) poll_phone_bridge(*svc, std::nullopt, workspaces, o);
  }
  ::unsetenv("VEK_CONFIG_ROOT");
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_BridgePass5x32)->Unit(benchmark::kMillisecond);

}  // namespace
