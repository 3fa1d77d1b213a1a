// The data plane that carries relay traffic to the Host: the direct one (no process) or an frp
// tunnel run by an external frpc program with a generated frpc.toml, watched by a monitor thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "relay/client.hpp"
#include "relay/error.hpp"
#include "relay/wire.hpp"

namespace veknative::relay {

struct TunnelSpec {
  std::string name;
  std::string local_ip;
  std::string server_addr;
  std::optional<std::string> auth_token;
  std::optional<std::string> public_host;
  std::uint16_t local_port = 0;
  std::uint16_t server_port = 0;
  std::uint16_t remote_port = 0;
};

class DataPlane {
 public:
  virtual ~DataPlane() = default;
  virtual Result<void, RelayError> start(const TunnelSpec& spec) = 0;
  virtual void stop() = 0;
  virtual TunnelState state() const = 0;
  virtual const char* name() const = 0;
  virtual std::optional<std::string> last_error() const = 0;
};

class DirectTunnel final : public DataPlane {
 public:
  Result<void, RelayError> start(const TunnelSpec&) override {
    started_ = true;
    return {};
  }
  void stop() override { started_ = false; }
  TunnelState state() const override { return started_ ? TunnelState::Running : TunnelState::Stopped; }
  const char* name() const override { return "direct"; }
  std::optional<std::string> last_error() const override { return std::nullopt; }

 private:
  bool started_ = false;
};

class FrpTunnel final : public DataPlane {
 public:
  explicit FrpTunnel(std::filesystem::path frpc);
  ~FrpTunnel() override;
  Result<void, RelayError> start(const TunnelSpec& spec) override;
  void stop() override;
  TunnelState state() const override;
  const char* name() const override { return "frpc"; }
  std::optional<std::string> last_error() const override;
  // The folder of the running tunnel's files (for tests and diagnostics).
  std::optional<std::filesystem::path> work_dir() const;

 public:
  struct Cells;

 private:
  std::filesystem::path frpc_;
  std::optional<std::filesystem::path> work_dir_;
  std::shared_ptr<Cells> cells_;
  std::thread monitor_;
};

// The text of frpc.toml for one tunnel's settings.
std::string frpc_config_text(const TunnelSpec& spec);
std::string escape_toml_string(std::string_view s);
std::string frp_proxy_name(std::string_view host_name, const std::optional<std::string>& slug);
std::optional<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view authority);
// VEK_RELAY_FRPC, then frpc next to the program, then on PATH.
std::optional<std::filesystem::path> find_frpc_binary();
std::unique_ptr<FrpTunnel> new_frp_tunnel();

Result<TunnelSpec, RelayError> tunnel_spec_from_binding(const RelayHostBinding& binding, const TunnelBinding& tunnel,
                                                        const std::optional<std::string>& slug);
TunnelSpec local_tunnel_spec(const RelayHostBinding& binding);
TunnelSpec default_tunnel_spec();

}  // namespace veknative::relay
