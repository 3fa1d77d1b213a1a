// The control plane's request bodies and replies: compact JSON bodies with members in a fixed
// order (absent optional members left out), and lenient readers of the replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "relay/error.hpp"

namespace veknative::relay {

inline constexpr const char* kClientVersion = "0.2.51";
inline constexpr const char* kPluginPrefix = "/p/vek_relay_plugin";

// The name of the running system as the control plane sees it.
#ifdef _WIN32
inline constexpr const char* kPlatform = "windows";
#else
inline constexpr const char* kPlatform = "linux";
#endif
inline constexpr const char* kArch = "x86_64";

struct HostMetrics {
  std::optional<float> cpu;
  std::optional<std::uint64_t> mem_used, mem_total;
  std::optional<float> load1, load5, load15;
  std::optional<std::uint64_t> uptime, disk_free, disk_total;
  bool empty() const;
  friend bool operator==(const HostMetrics&, const HostMetrics&) = default;
};

struct HostSnapshot {
  std::optional<std::string> os_version, arch, hostname;
  std::optional<HostMetrics> metrics;
  friend bool operator==(const HostSnapshot&, const HostSnapshot&) = default;
};

struct RegisterHostBody {
  std::string name, platform;
  std::optional<std::string> machine_id;
  std::string vek_version;
  std::optional<std::string> host_version, host_source, host_commit, launch_token;
  std::string mode;
  std::uint32_t token_epoch = 1;
  std::optional<std::string> upstream, account, public_host, trusted_host, os_version, arch, hostname;
  std::optional<HostMetrics> metrics;
};

struct RotateBody {
  std::string launch_token;
  std::uint32_t token_epoch = 1;
  std::optional<std::string> upstream, mode, trusted_host;
};

struct HeartbeatBody {
  std::uint32_t token_epoch = 1;
  bool tunnel_ok = false;
  std::uint32_t sessions = 0;
  std::optional<std::string> vek_version, status, os_version, arch, hostname;
  std::optional<HostMetrics> metrics;
  std::optional<std::uint64_t> rtt_ms, heartbeat_failures, reconnects, tunnel_restarts;
};

struct TunnelBinding {
  std::optional<std::string> server_addr;
  std::optional<std::uint16_t> server_port;
  std::optional<std::string> auth_token;
  std::optional<std::uint16_t> remote_port;
  std::optional<std::string> protocol, public_host;
  nlohmann::json raw;
};

struct RegisterReply {
  std::string host_id;
  std::optional<std::string> slug, agent_token, status, public_host, trusted_host, data_plane_scheme, link_url,
      upstream;
  std::optional<TunnelBinding> tunnel;
  std::uint32_t token_epoch = 1;
};

struct RotateReply {
  std::uint32_t token_epoch = 1;
  std::optional<std::string> agent_token;
};

struct HeartbeatReply {
  std::optional<std::string> status;
  std::optional<std::uint32_t> token_epoch;
  bool rotate_required = false;
};

// Appends the compact JSON text of a body to `out`.
void write_metrics(const HostMetrics& m, std::string& out);
void write_register_body(const RegisterHostBody& body, std::string& out);
void write_rotate_body(const RotateBody& body, std::string& out);
void write_heartbeat_body(const HeartbeatBody& body, std::string& out);

void apply_snapshot_to_register_body(RegisterHostBody& body, const HostSnapshot& snapshot);
void apply_snapshot_to_heartbeat_body(HeartbeatBody& body, const HostSnapshot& snapshot);

// Decode "register: response has no hostId" when no alias of the host id yields a value.
Result<RegisterReply, RelayError> read_register_reply(const nlohmann::json& reply);
RotateReply read_rotate_reply(const nlohmann::json& reply);
HeartbeatReply read_heartbeat_reply(const nlohmann::json& reply);

}  // namespace veknative::relay
