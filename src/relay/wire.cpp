#include "relay/wire.hpp"

#include <cmath>

#include "base/json_writer.hpp"
#include "relay/json_lookup.hpp"

namespace veknative::relay {

using json = nlohmann::json;

bool HostMetrics::empty() const {
  return !cpu && !mem_used && !mem_total && !load1 && !load5 && !load15 && !uptime && !disk_free && !disk_total;
}

namespace {

using base::ObjectWriter;

void metrics_member(ObjectWriter& w, const char* key, const std::optional<HostMetrics>& m) {
  if (m) write_metrics(*m, w.member(key));
}

}  // namespace

void write_metrics(const HostMetrics& m, std::string& out) {
  ObjectWriter w(out);
  w.f32_two_decimals("cpu", m.cpu);
  w.u64("memUsed", m.mem_used);
  w.u64("memTotal", m.mem_total);
  w.f32_two_decimals("load1", m.load1);
  w.f32_two_decimals("load5", m.load5);
  w.f32_two_decimals("load15", m.load15);
  w.u64("uptime", m.uptime);
  w.u64("diskFree", m.disk_free);
  w.u64("diskTotal", m.disk_total);
  w.end();
}

void write_register_body(const RegisterHostBody& b, std::string& out) {
  ObjectWriter w(out);
  w.str("name", std::string_view(b.name));
  w.str("platform", std::string_view(b.platform));
  w.str("machineId", b.machine_id);
  w.str("vekVersion", std::string_view(b.vek_version));
  w.str("hostVersion", b.host_version);
  w.str("hostSource", b.host_source);
  w.str("hostCommit", b.host_commit);
  w.str("launchToken", b.launch_token);
  w.str("mode", std::string_view(b.mode));
  w.u64("tokenEpoch", b.token_epoch);
  w.str("upstream", b.upstream);
  w.str("account", b.account);
  w.str("publicHost", b.public_host);
  w.str("trustedHost", b.trusted_host);
  w.str("osVersion", b.os_version);
  w.str("arch", b.arch);
  w.str("hostname", b.hostname);
  metrics_member(w, "metrics", b.metrics);
  w.end();
}

void write_rotate_body(const RotateBody& b, std::string& out) {
  ObjectWriter w(out);
  w.str("launchToken", std::string_view(b.launch_token));
  w.u64("tokenEpoch", b.token_epoch);
  w.str("upstream", b.upstream);
  w.str("mode", b.mode);
  w.str("trustedHost", b.trusted_host);
  w.end();
}

void write_heartbeat_body(const HeartbeatBody& b, std::string& out) {
  ObjectWriter w(out);
  w.u64("tokenEpoch", b.token_epoch);
  w.boolean("tunnelOk", b.tunnel_ok);
  w.u64("sessions", b.sessions);
  w.str("vekVersion", b.vek_version);
  w.str("status", b.status);
  w.str("osVersion", b.os_version);
  w.str("arch", b.arch);
  w.str("hostname", b.hostname);
  metrics_member(w, "metrics", b.metrics);
  w.u64("rttMs", b.rtt_ms);
  w.u64("heartbeatFailures", b.heartbeat_failures);
  w.u64("reconnects", b.reconnects);
  w.u64("tunnelRestarts", b.tunnel_restarts);
  w.end();
}

void apply_snapshot_to_register_body(RegisterHostBody& body, const HostSnapshot& s) {
  body.os_version = s.os_version;
  body.arch = s.arch;
  body.hostname = s.hostname;
  body.metrics = s.metrics;
}

void apply_snapshot_to_heartbeat_body(HeartbeatBody& body, const HostSnapshot& s) {
  body.os_version = s.os_version;
  body.arch = s.arch;
  body.hostname = s.hostname;
  body.metrics = s.metrics;
}

namespace {

std::uint32_t epoch_or_one(std::optional<std::uint64_t> v) {
  return (v && *v <= 0xffffffffULL) ? static_cast<std::uint32_t>(*v) : 1U;
}

// A port: the value at the tunnel level when there is one (kept only below 65536), else the
// fallback's.
std::optional<std::uint16_t> port_of(const json& tunnel, const json& fallback, Aliases aliases) {
  auto v = value_u64(tunnel, aliases);
  if (!v) v = reply_u64(fallback, aliases);
  if (v && *v < 65536) return static_cast<std::uint16_t>(*v);
  return std::nullopt;
}

}  // namespace

Result<RegisterReply, RelayError> read_register_reply(const json& reply) {
  RegisterReply r;
  auto host_id = reply_str(reply, {"hostId", "host_id", "id", "host.id"});
  if (!host_id) return err(RelayError::decode("register: response has no hostId"));
  r.host_id = std::move(*host_id);
  const json& payload = reply_payload(reply);
  const json* tunnel = nullptr;
  for (auto [on, key] :
       {std::pair{&payload, "tunnel"}, std::pair{&reply, "tunnel"}, std::pair{&payload, "tunnelSpec"},
        std::pair{&reply, "tunnelSpec"}, std::pair{&payload, "tunnel_spec"}, std::pair{&reply, "tunnel_spec"}}) {
    if (!on->is_object()) continue;
    auto it = on->find(key);
    if (it != on->end() && it->is_object()) {
      tunnel = &*it;
      break;
    }
  }
  if (tunnel) {
    const json& fallback = payload.is_null() ? reply : payload;
    auto text = [&](Aliases a) {
      auto v = value_str(*tunnel, a);
      return v ? v : reply_str(fallback, a);
    };
    TunnelBinding t;
    t.server_addr = text({"serverAddr", "server_addr", "server", "addr"});
    t.server_port = port_of(*tunnel, fallback, {"serverPort", "server_port"});
    t.auth_token = text({"authToken", "auth_token", "token", "auth.token"});
    t.remote_port = port_of(*tunnel, fallback, {"remotePort", "remote_port", "tunnelPort", "tunnel_port"});
    t.protocol = text({"protocol", "type"});
    t.public_host = text({"publicHost", "public_host", "domain", "hostname"});
    t.raw = *tunnel;
    r.tunnel = std::move(t);
  }
  r.slug = reply_str(reply, {"slug", "host.slug"});
  r.agent_token = reply_str(reply, {"agentToken", "agent_token", "host.agentToken"});
  r.token_epoch = epoch_or_one(reply_u64(reply, {"tokenEpoch", "token_epoch", "epoch"}));
  r.status = reply_str(reply, {"status", "host.status"});
  r.public_host = reply_str(reply, {"publicHost", "public_host", "host.publicHost", "domain"});
  r.trusted_host = reply_str(reply, {"trustedHost", "trusted_host", "host.trustedHost", "authority"});
  r.data_plane_scheme = reply_str(reply, {"dataPlaneScheme", "data_plane_scheme", "dataPlane"});
  r.link_url = reply_str(reply, {"link.url", "linkUrl", "link_url"});
  r.upstream = reply_str(reply, {"upstream", "hostUpstream", "host_addr"});
  return r;
}

RotateReply read_rotate_reply(const json& reply) {
  RotateReply r;
  r.token_epoch = epoch_or_one(reply_u64(reply, {"tokenEpoch", "token_epoch"}));
  r.agent_token = reply_str(reply, {"agentToken", "agent_token"});
  return r;
}

HeartbeatReply read_heartbeat_reply(const json& reply) {
  HeartbeatReply r;
  r.status = reply_str(reply, {"status"});
  auto e = reply_u64(reply, {"tokenEpoch", "token_epoch"});
  if (e && *e <= 0xffffffffULL) r.token_epoch = static_cast<std::uint32_t>(*e);
  r.rotate_required =
      reply_bool(reply, {"rotateRequired", "rotate_required", "needsRotate", "needs_rotate"}).value_or(false);
  return r;
}

}  // namespace veknative::relay
