#include "windowed/phone_services.hpp"
#include "windowed/cast_routes.hpp"

#include <mutex>

#include "app/app_inputs.hpp"
#include "app/kit/layers.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "host/lan_address.hpp"
#include "lan_gateway/lan_gateway.hpp"
#include "pairing/pairing_service.hpp"
#include "self_update/helper.hpp"
#include "windowed/collab_port.hpp"

namespace veknative::windowed {

namespace {

auto gateway_log() { return base::logger("VEKNative::lan_gateway"); }

class GatewayHandle : public app::LanGateway {
 public:
  explicit GatewayHandle(std::shared_ptr<lan_gateway::LanGateway> g) : gateway_(std::move(g)) {}
  std::uint16_t port() const override { return gateway_->port(); }
  bool set_upstream(const app::PairingHost& host) override {
    auto r = gateway_->set_upstream(host.url, host.token);
    if (!r) gateway_log()->warn("lan gateway: cannot follow the new Host error={}", r.error());
    return static_cast<bool>(r);
  }
  void stop() override { gateway_->stop(); }

 private:
  std::shared_ptr<lan_gateway::LanGateway> gateway_;
};

app::PairingFailure failure_of(const pairing::PairingFailure& f) {
  using From = pairing::PairingFailure::Kind;
  using To = app::PairingFailure::Kind;
  const To kind = f.kind == From::PairingPort     ? To::PairingPort
                  : f.kind == From::DiscoveryPort ? To::DiscoveryPort
                                                  : To::RecordNotSaved;
  return {kind, f.port, f.reason};
}

// The running service as the window holds it, with what it was started with, so that one which
// could not listen can be started again on the same ports once the user freed them. The window's
// thread calls it, and the pairing lane for what writes the service's files (an approval, a
// removal, a restart): the service in use is taken under `mutex_`, and each call goes to it.
class PairingHandle : public app::PairingService {
 public:
  PairingHandle(pairing::PairingConfig config, app::PairingHost host, std::optional<std::uint16_t> lan_port)
      : config_(std::move(config)), host_(std::move(host)), lan_port_(lan_port) {
    service_ = started(host_, lan_port_);
  }
  app::PairingSnapshot snapshot() const override {
    auto snap = current()->snapshot();
    app::PairingSnapshot out;
    out.running = snap.running;
    out.lan_available = snap.lan_available;
    out.last_error = std::move(snap.last_error);
    if (snap.error) out.failure = failure_of(*snap.error);
    out.code = std::move(snap.code);
    out.code_time_left = snap.code_time_left;
    out.code_expires_at = snap.code_expires_at;
    out.code_locked = snap.code_locked;
    out.failed_claims = snap.failed_claims;
    out.last_failed_address = std::move(snap.last_failed_address);
    out.store_unsaved = std::move(snap.store_unsaved);
    out.paired_devices.reserve(snap.paired_devices.size());
    for (auto& d : snap.paired_devices)
      out.paired_devices.push_back(
          {std::move(d.device_id), std::move(d.name), std::move(d.platform), d.paired_at, d.last_seen_at});
    if (snap.pending_request) {
      auto& r = *snap.pending_request;
      out.pending_request =
          app::PendingPairingRequest{std::move(r.request_id), std::move(r.device_id),   std::move(r.device_name),
                                     std::move(r.platform),   std::move(r.verify_code), r.time_left};
    }
    return out;
  }
  bool approve(const std::string& request_id) override { return current()->approve_pairing_request(request_id); }
  bool deny(const std::string& request_id) override { return current()->deny_pairing_request(request_id); }
  void set_lan_port(std::optional<std::uint16_t> port) override {
    std::shared_ptr<pairing::PairingService> service;
    {
      std::lock_guard lock(mutex_);
      lan_port_ = port;
      service = service_;
    }
    service->set_lan_port(port);
  }
  // Each Host comes with its own token, so phones always get an address with the token it takes.
  void set_host(const app::PairingHost& host) override {
    std::shared_ptr<pairing::PairingService> service;
    {
      std::lock_guard lock(mutex_);
      host_ = host;
      service = service_;
    }
    service->set_host({host.url, host.token});
  }
  bool remove_device(const std::string& device_id) override { return current()->remove_paired_device(device_id); }
  void refresh_code() override { current()->refresh_pairing_code(); }
  void set_waker(std::function<void()> waker) override {
    std::shared_ptr<pairing::PairingService> service;
    {
      std::lock_guard lock(mutex_);
      waker_ = waker;
      service = service_;
    }
    service->set_waker(std::move(waker));
  }
  void renew_code() override { current()->renew_pairing_code(); }
  // It reads (or makes) the identity and the paired phones' file again: on the pairing lane.
  void restart() override {
    std::shared_ptr<pairing::PairingService> old = current();
    if (old->snapshot().running) return;
    // The old service holds no socket: the new one binds its ports beside it, and it goes after.
    old->set_waker(nullptr);
    app::PairingHost host;
    std::optional<std::uint16_t> lan_port;
    {
      std::lock_guard lock(mutex_);
      host = host_;
      lan_port = lan_port_;
    }
    auto fresh = started(host, lan_port);
    std::function<void()> waker;
    {
      std::lock_guard lock(mutex_);
      service_ = fresh;
      waker = waker_;
    }
    if (waker) fresh->set_waker(std::move(waker));
  }

 private:
  std::shared_ptr<pairing::PairingService> current() const {
    std::lock_guard lock(mutex_);
    return service_;
  }
  std::shared_ptr<pairing::PairingService> started(const app::PairingHost& host,
                                                   std::optional<std::uint16_t> lan_port) const {
    auto service = pairing::start_pairing_service({host.url, host.token}, config_);
    service->set_lan_port(lan_port);
    return service;
  }

  const pairing::PairingConfig config_;
  mutable std::mutex mutex_;  // guards what follows
  app::PairingHost host_;
  std::optional<std::uint16_t> lan_port_;
  std::function<void()> waker_;
  std::shared_ptr<pairing::PairingService> service_;
};

}  // namespace

std::optional<std::uint16_t> lan_gateway_port_for(const std::string& host_url, std::uint8_t cast_mode,
                                                  const EnvLookup& env, const std::optional<std::string>& lan_address) {
  if (!app::host_is_this_machine(host_url, env("VEK_RELAY_HOST_BIND"), lan_address)) return std::nullopt;
  if (!app::is_loopback_url(host_url) && cast_mode != 1 && cast_mode != 3) return std::nullopt;
  if (auto off = env("VEK_PAIRING"); off && base::trim_unicode(*off) == "0") return std::nullopt;
  const std::uint16_t port = pairing::port_from_text(env("VEK_LAN_HOST_PORT"), 17880);
  if (port == 0) return std::nullopt;
  return port;
}

PhoneServices::PhoneServices(EnvLookup env, PhoneServiceOptions options)
    : env_(std::move(env)), options_(std::move(options)) {}
PhoneServices::~PhoneServices() = default;

std::shared_ptr<app::LanGateway> PhoneServices::start_lan_gateway(const app::PairingHost& host,
                                                                  std::uint8_t cast_mode) {
  const std::string& host_url = host.url;
  auto port = lan_gateway_port_for(host_url, cast_mode, env_, host::local_lan_address());
  if (!port) return nullptr;
  lan_gateway::LanGatewayConfig config;
  config.port = *port;
  config.bind_address = options_.bind_address;
  config.upstream_url = host_url;
  config.host_token = host.token;
  auto gateway = lan_gateway::LanGateway::start(std::move(config));
  if (!gateway) {
    gateway_log()->warn("lan gateway: cannot start; LAN direct connections will be unavailable error={}",
                        gateway.error());
    return nullptr;
  }
  gateway_log()->info("lan gateway: ready for the phone port={} upstream={}", (*gateway)->port(), host_url);
  if (options_.cast_routes) options_.cast_routes->attach(*gateway);
  return std::make_shared<GatewayHandle>(std::move(*gateway));
}

std::shared_ptr<app::PairingService> PhoneServices::start_pairing(const app::PairingHost& host,
                                                                  std::optional<std::uint16_t> lan_port) {
  auto config = pairing::pairing_config_from_env(env_);
  config.bind_address = options_.bind_address;
  config.store_path = options_.pairing_store;
  return std::make_shared<PairingHandle>(std::move(config), host, lan_port);
}

std::shared_ptr<app::CollabRooms> PhoneServices::start_collab_service() { return start_collab_rooms(); }

std::shared_ptr<app::ShortcutEvents> PhoneServices::open_system_shortcuts() {
  if (!options_.system_shortcuts) return nullptr;
  return app::system_shortcut_events();
}

std::vector<std::string> PhoneServices::earlier_copies_on_path() {
  std::vector<std::string> out;
  for (const auto& copy : self_update::locate_client_executable(self_update::current_executable(), env_("PATH")))
    out.push_back(copy.string());
  return out;
}

}  // namespace veknative::windowed
