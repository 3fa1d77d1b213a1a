// LAN pairing: phones on the local network find this computer by a UDP datagram, pair with it by
// the six-digit code shown at the desk or by a connection request allowed there, and later
// reconnect with their credential; each time they receive the address under which they reach the
// Host. One service record holds the state; an HTTP listener (on src/net) and a discovery thread
// work on it, and stopping joins both.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veknative::pairing {

// The Host the window is connected to: its base URL without the token, and the access token
// (none: an access form without a token, which gives phones no address).
struct HostTarget {
  std::string url;
  std::optional<std::string> token;
};

struct PairedDeviceView {
  std::string device_id, name, platform;
  std::uint64_t paired_at = 0, last_seen_at = 0;
};

struct PendingRequestView {
  std::string request_id, device_id, device_name, platform, code, verify_code;
  std::chrono::milliseconds time_left{0};
};

// A consistent copy of the service's state for the window; plain values.
// Why pairing cannot go on: a port it could not listen on, or a newly paired phone's record it
// could not save; `reason` is the system's own text. The service words both in Chinese whatever
// the interface language for `last_error`; only the answer to the user's own Allow is worded in
// theirs. The log has a port it could not listen on in those same words.
struct PairingFailure {
  enum class Kind : std::uint8_t { PairingPort, DiscoveryPort, RecordNotSaved };
  Kind kind = Kind::PairingPort;
  std::uint16_t port = 0;  // of a port failure
  std::string reason;
  std::string message() const;  // for `last_error` and, after "pairing: ", the log
  friend bool operator==(const PairingFailure&, const PairingFailure&) = default;
};

struct PairingSnapshot {
  std::string host_id, machine_id, host_name, platform;
  std::vector<PairedDeviceView> paired_devices;  // newest first
  std::optional<std::string> last_error;
  std::optional<std::string> lan_host_url;
  std::optional<std::string> code;  // only while valid
  std::chrono::milliseconds code_time_left{0};
  std::chrono::steady_clock::time_point code_expires_at{};  // on the service's clock, with `code`
  std::optional<PendingRequestView> pending_request;        // only while pending and not expired
  // Pairing by code is locked after too many wrong codes; only renew_pairing_code lifts it.
  bool code_locked = false;
  std::uint32_t failed_claims = 0;                 // wrong codes counted since the desk's last code
  std::optional<std::string> last_failed_address;  // where the latest one came from
  std::optional<PairingFailure> error;             // the latest failure for the desk
  // Why the store's file did not take this computer's identity at start (it holds for this run
  // only); none when it did.
  std::optional<std::string> store_unsaved;
  std::optional<std::uint16_t> lan_gateway_port;
  std::uint16_t pairing_port = 0, discovery_port = 0;
  bool running = false;
  bool lan_available = false;
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct PairingConfig {
  std::filesystem::path store_path;      // empty: pairing.json in its usual place
  std::string bind_address = "0.0.0.0";  // every interface; tests bind loopback
  std::uint16_t pairing_port = 17890;    // 0: the system picks
  std::uint16_t discovery_port = 17891;
  SteadyClock clock;                          // none: the steady clock
  std::function<std::uint64_t()> unix_clock;  // none: the system clock in Unix seconds
};

// The ports of VEK_PAIRING_PORT and VEK_PAIRING_DISCOVERY_PORT: trimmed, an optional "+", digits;
// anything else or above 65535 keeps the default. Read from the process environment, or through
// `env` when given.
PairingConfig pairing_config_from_env();
PairingConfig pairing_config_from_env(const std::function<std::optional<std::string>(const char*)>& env);
std::uint16_t port_from_text(const std::optional<std::string>& text, std::uint16_t fallback);

// The URL without its trailing "/" when its host is reachable from other machines; none for
// loopback, 0.0.0.0, ::, "localhost", Docker's host name and texts that are no URL.
std::optional<std::string> lan_host_url_of(const std::string& url);

class PairingService {
 public:
  ~PairingService();  // stops: ends the listener and the discovery thread and joins them
  PairingService(const PairingService&) = delete;
  PairingService& operator=(const PairingService&) = delete;

  // The current code with its time left; a new one when there is none or it expired, provided the
  // service listens, the LAN is available and pairing by code is not locked; otherwise none.
  std::optional<std::pair<std::string, std::chrono::milliseconds>> refresh_pairing_code();
  // The desk asks for a new code: made at once (the old one void), the wrong codes forgotten and
  // a lock lifted; none when the service does not listen or the LAN is not available.
  std::optional<std::pair<std::string, std::chrono::milliseconds>> renew_pairing_code();
  void set_lan_port(std::optional<std::uint16_t> port);
  void set_host(HostTarget host);
  PairingSnapshot snapshot() const;
  // Called from the service's thread after each phone request (a connection request, a claim, a
  // reconnect may change the snapshot); nullptr stops it.
  void set_waker(std::function<void()> waker);
  // Removes every paired phone with this id and saves; true when one went and the save worked.
  bool remove_paired_device(const std::string& device_id);
  // Desktop answers to the pending connection request.
  bool approve_pairing_request(const std::string& request_id);
  bool deny_pairing_request(const std::string& request_id);

  struct Impl;

 private:
  friend std::shared_ptr<PairingService> start_pairing_service(HostTarget, PairingConfig);
  explicit PairingService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Never fails: a port that cannot be bound leaves a service that does not listen, with the
// reason in its snapshot's `error` and `last_error`.
std::shared_ptr<PairingService> start_pairing_service(HostTarget host,
                                                      PairingConfig config = pairing_config_from_env());

}  // namespace veknative::pairing
