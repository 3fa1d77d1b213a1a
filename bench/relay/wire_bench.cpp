// The relay client's per-heartbeat work: writing a registration and a heartbeat body, and reading
// a register and a heartbeat reply from their text (target: at least 50,000 of each a second).
#include <benchmark/benchmark.h>

#include "relay/request.hpp"
#include "relay/wire.hpp"

using namespace veknative::relay;

namespace {

HostSnapshot snapshot() {
  HostSnapshot s;
  s.os_version = "Debian GNU/Linux 12 (bookworm)";
  s.arch = "x86_64";
  s.hostname = "desk";
  s.metrics = HostMetrics{12.5F,        1 << 30, 8ULL << 30,   std::nullopt, std::nullopt,
                          std::nullopt, 86400,   100ULL << 30, 500ULL << 30};
  return s;
}

void BodyBuild(benchmark::State& state) {
  RegisterHostBody r;
  r.name = "desk";
  r.platform = "linux";
  r.machine_id = "2f0c7a4e-6a8c-4d0e-9d7f-3c1d2b4a5e6f";
  r.vek_version = "0.2.51";
  r.launch_token = "launch-token-abcdef0123456789";
  r.mode = "direct";
  r.upstream = "192.168.1.20:3080";
  r.account = "ada";
  apply_snapshot_to_register_body(r, snapshot());
  HeartbeatBody h;
  h.vek_version = "0.2.51";
  h.status = "online";
  h.tunnel_ok = true;
  h.rtt_ms = 42;
  h.heartbeat_failures = 0;
  h.reconnects = 1;
  h.tunnel_restarts = 0;
  apply_snapshot_to_heartbeat_body(h, snapshot());
  std::string out;
  for (auto _ : state) {
    out.clear();
    write_register_body(r, out);
    write_heartbeat_body(h, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BodyBuild);

void ReplyRead(benchmark::State& state) {
  const std::string reg =
      R"({"ok":true,"data":{"hostId":"h-123","slug":"desk","agentToken":"v1.eyJ1c2VyIjoiYWRhIn0.sig","tokenEpoch":3,)"
      R"("publicHost":"desk.relay.example","trustedHost":"relay-data.example:443","link":{"url":"wss://relay.example/link/hosts/h-123"},)"
      R"("tunnel":{"serverAddr":"frp.example","serverPort":7000,"remotePort":9000}}})";
  const std::string hb = R"({"ok":true,"data":{"status":"online","tokenEpoch":3,"rotateRequired":false}})";
  for (auto _ : state) {
    auto r = read_control_plane_reply(200, reg, "register");
    auto rr = read_register_reply(*r);
    auto h = read_control_plane_reply(200, hb, "heartbeat");
    auto hr = read_heartbeat_reply(*h);
    benchmark::DoNotOptimize(rr);
    benchmark::DoNotOptimize(hr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReplyRead);

}  // namespace
