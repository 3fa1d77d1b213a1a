// The embedded relay client: its configuration, the description of the local Host it registers,
// the shared state with its status record, and the handle that starts and stops the client thread
// "vek-relay-client".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "relay/error.hpp"
#include "relay/wire.hpp"

namespace veknative::net {
class ServiceThread;
}

namespace veknative::relay {

using Millis = std::chrono::milliseconds;

struct RelayClientConfig {
  std::string base_url;
  std::optional<std::string> account, password;
  std::optional<std::string> trusted_host;
  std::optional<std::string> token_store_path;  // none: relay_session_path()
  Millis heartbeat_interval{30000};
  Millis request_timeout{10000};
  Millis retry_base_delay{1000};
  Millis probe_interval{5000};
  Millis probe_timeout{2000};
  // Registering again after a pass that ended without a heartbeat getting through waits this
  // long, doubled after each such pass up to `reregister_delay_max`, less up to half of it at
  // random so that many hosts do not come back in step. A good heartbeat starts it over.
  Millis reregister_delay{1000};
  Millis reregister_delay_max{60000};
  std::uint32_t request_attempts = 5;  // retries after the first try
  std::uint32_t failure_threshold = 3;
  bool enabled = true;
  bool frp_requested = false;
  // Upper bound of the offline report sent when the client stops.
  Millis offline_report_timeout{2000};
};

// The relay options of the command line (after their environment fallbacks).
struct RelayOptions {
  std::optional<std::string> relay, account, password, trusted_host;
};
// None when no relay URL is given or it is blank; the defaults for everything else, and
// `frp_requested` from VEK_RELAY_TUNNEL.
std::optional<RelayClientConfig> relay_config_from_options(const RelayOptions& options);

enum class TunnelMode : std::uint8_t { Direct = 0, Frp = 1 };
const char* tunnel_mode_text(TunnelMode m);
// "direct"/"none"/"lan" or "frp"/"frpc"/"tcp" (trimmed, ASCII case ignored); else none.
std::optional<TunnelMode> parse_tunnel_mode(std::string_view text);

struct HostDetails {
  std::optional<std::string> version, commit;
  std::string launch_method;  // "checkout", "npx", "url", "relay"
};

struct RelayHostBinding {
  std::string host_name;
  std::string platform = kPlatform;
  std::string client_version = kClientVersion;
  std::optional<std::string> machine_id;
  std::optional<std::string> launch_token;
  std::optional<std::string> upstream;        // how the relay's data plane reaches the Host
  std::optional<std::string> host_authority;  // the Host URL's own host:port
  std::optional<std::string> slug, public_host, trusted_host;
  std::optional<HostDetails> host_details;
  std::uint32_t token_epoch = 1;
  TunnelMode tunnel_mode = TunnelMode::Direct;
};

// The binding of a Host endpoint (its URL and launch token). VEK_RELAY_HOST_BIND and the LAN
// address stand in for a loopback or unspecified host in `upstream`, in any spelling
// names_local_authority reads as one (not for the container alias, which the data plane can reach).
RelayHostBinding relay_host_binding(std::string_view url, std::optional<std::string> launch_token, TunnelMode mode);
// "host:port" of a URL (default ports of http/ws 80, https/wss 443, ftp 21); IPv6 in brackets.
std::optional<std::string> url_authority(std::string_view url);
// Whether an authority ("host", "host:port", "[v6]:port", a bare IPv6 address) names this
// computer rather than the relay's data plane: a loopback or unspecified address in any spelling a
// browser reads as one ("127.1", "0x7f.0.0.1", "[0::1]", "LOCALHOST", "localhost.", the IPv4-mapped
// "[::ffff:127.0.0.1]" and "[::ffff:0.0.0.0]"), or the name by
// which a container reaches its host machine. Other loopback numbers ("127.0.0.2") do not count.
bool names_local_authority(std::string_view authority);
// The first candidate that is not a loopback, unspecified or container-alias authority.
std::optional<std::string> check_trusted_host(const std::optional<std::string>& from_control_plane,
                                              const std::optional<std::string>& configured);

enum class RelayPhase : std::uint8_t {
  Connecting = 1,
  Registering = 2,
  Online = 3,
  Retrying = 4,
  Stopped = 5,
  Failed = 6,
};

enum class TunnelState : std::uint8_t { Stopped = 0, Running = 1, Failed = 2 };

struct RelayStatus {
  RelayPhase phase = RelayPhase::Connecting;
  std::string base_url;
  std::optional<std::string> host_id, slug, public_host, trusted_host, data_plane_scheme, link_url;
  std::optional<std::string> last_error;
  SignInNeed sign_in = SignInNeed::no;  // of the failure that ended the client (phase Failed)
  std::optional<std::uint64_t> last_heartbeat_unix, heartbeat_rtt_ms;
  std::uint64_t heartbeats = 0, heartbeat_failures = 0;
  std::uint32_t token_epoch = 1;
  std::uint32_t reconnects = 0, tunnel_restarts = 0;
  bool host_reachable = false;  // filled from the shared flag in every copy
  bool tunnel_ok = false;
  TunnelState tunnel_state = TunnelState::Stopped;
};

// The state one client shares between its thread, its tasks and whoever started it. One lock per
// slot; the stop signal and the attach counter share one condition so a wait can watch both.
class RelayShared {
 public:
  explicit RelayShared(std::string base_url, std::optional<RelayHostBinding> binding);

  // -- stop signal and attach notice
  void request_stop();
  bool stop_requested() const;
  std::uint64_t attach_count() const;
  std::uint64_t stop_version() const;
  // Waits until the deadline, a stop, a change of the stop signal after `stop_version`, or an
  // attach after `attach_seen` (when given). Returns what ended it.
  enum class Wake { Timeout, Stop, StopChanged, Attached };
  Wake wait(std::chrono::steady_clock::time_point deadline, std::uint64_t stop_version,
            std::optional<std::uint64_t> attach_seen) const;
  // Wakes every wait (a task's own cancel flag is checked by its waiter).
  void notify_all() const;
  // Waits until the deadline, a stop or `pred(stop_version)`. The predicate runs under the
  // signal lock, so it is given the stop version and must not call back into this object.
  template <class Pred>
  bool wait_until(std::chrono::steady_clock::time_point deadline, Pred pred) const {
    std::unique_lock lock(signal_mutex_);
    return signal_cv_.wait_until(lock, deadline, [&] { return stop_ || pred(stop_version_); });
  }

  // -- status
  RelayStatus snapshot() const;
  std::optional<std::string> public_host() const;
  std::optional<std::string> trusted_host() const;
  template <class F>
  void update(F&& f) {
    {
      std::lock_guard lock(status_mutex_);
      f(status_);
    }
    status_changed();
  }
  // Called from the client's thread after each change of the status; nullptr stops it.
  void set_status_waker(std::function<void()> waker) { status_waker_.set(std::move(waker)); }
  void set_phase(RelayPhase phase, std::optional<std::string> error = std::nullopt);
  // The client ended on `e`: phase Failed, its text and whether only a sign-in can mend it.
  void set_failed(const RelayError& e);
  void record_registration(const RegisterReply& reply);
  void record_heartbeat_ok(TunnelState tunnel, std::uint32_t epoch);
  void record_heartbeat_failure();
  void record_control_plane_error(const RelayError& e);
  void record_token_epoch(std::uint32_t epoch);
  void set_last_error(std::string_view text);
  void set_tunnel_failed(std::string_view text);

  // -- slots
  void store_rotated_agent_token(std::string token);
  std::optional<std::string> take_rotated_agent_token();
  bool pending_binding_present() const;
  std::optional<RelayHostBinding> take_pending_binding();
  void attach(RelayHostBinding binding);
  // A new launch token of the attached Host (its owner restarted it): the heartbeat step rotates
  // the agent token for it.
  void store_pending_launch_token(std::string token);
  std::optional<std::string> take_pending_launch_token();
  void store_snapshot(HostSnapshot s);
  HostSnapshot cached_snapshot() const;

  std::uint32_t token_epoch() const { return token_epoch_.load(); }
  void set_token_epoch_mirror(std::uint32_t e) { token_epoch_.store(e); }
  // The client's thread ended on an exception; its status keeps what it held.
  void note_thread_failure() { thread_failed_.store(true); }
  bool thread_failed() const { return thread_failed_.load(); }
  bool host_reachable() const { return host_reachable_.load(); }
  void set_host_reachable(bool v) {
    host_reachable_.store(v);
    status_changed();
  }

 private:
  void status_changed() const { status_waker_.waker()(); }
  base::WakerSlot status_waker_;
  mutable std::mutex signal_mutex_;
  mutable std::condition_variable signal_cv_;
  bool stop_ = false;
  std::uint64_t stop_version_ = 0;
  std::uint64_t attach_count_ = 0;

  mutable std::mutex status_mutex_;
  RelayStatus status_;
  mutable std::mutex rotated_mutex_;
  std::optional<std::string> rotated_;
  mutable std::mutex binding_mutex_;
  std::optional<RelayHostBinding> pending_;
  mutable std::mutex launch_token_mutex_;
  std::optional<std::string> pending_launch_token_;
  mutable std::mutex snapshot_mutex_;
  HostSnapshot snapshot_;
  std::atomic<std::uint32_t> token_epoch_{1};
  std::atomic<bool> host_reachable_{false};
  std::atomic<bool> thread_failed_{false};
};

// Waits (blocking, 50 ms steps) up to `limit` for the control plane's trusted host.
std::optional<std::string> wait_for_trusted_host(const RelayShared& shared, Millis limit = Millis(10000));

// The handle of one running client. Destroying it stops the client and joins its thread.
class RelayWorker {
 public:
  RelayWorker(std::shared_ptr<RelayShared> shared, std::unique_ptr<net::ServiceThread> thread);
  ~RelayWorker();
  RelayWorker(RelayWorker&&) noexcept;
  RelayWorker& operator=(RelayWorker&&) noexcept;

  const std::shared_ptr<RelayShared>& shared() const { return shared_; }
  RelayStatus status() const { return shared_->snapshot(); }
  // Signals stop and joins the thread; later calls return at once.
  void stop();
  // Hands a (new) Host to the running client.
  void attach_host_launch_token(RelayHostBinding binding);

 private:
  std::shared_ptr<RelayShared> shared_;
  std::unique_ptr<net::ServiceThread> thread_;
};

// Checks the configuration (NotConfigured with the refusal's text) and starts the thread.
Result<RelayWorker, RelayError> spawn_relay_client(RelayClientConfig config, std::optional<RelayHostBinding> binding);
// relay_config_from_options, relay_host_binding of the endpoint and spawn; a failure is one
// warning and none.
std::optional<RelayWorker> start_embedded_relay(const RelayOptions& options, std::string_view host_url,
                                                std::optional<std::string> launch_token);

}  // namespace veknative::relay
