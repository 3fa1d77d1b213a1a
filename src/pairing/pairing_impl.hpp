// Internal: the pairing service's record and locked state, shared by the service, its HTTP routes
// and its discovery responder.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"
#include "base/log.hpp"
#include "net/http_message.hpp"
#include "net/listener.hpp"
#include "net/router.hpp"
#include "net/udp.hpp"
#include "pairing/pairing_service.hpp"
#include "relay/pairing.hpp"

namespace veknative::pairing {

inline auto pairing_log() { return base::logger("VEKNative::relay::pairing"); }

using Clock = std::chrono::steady_clock;
using nlohmann::json;

enum class RequestStatus { pending, approved, denied, expired };

struct PendingRequest {
  std::string request_id, device_id, device_name, platform, code, verify_code;
  std::optional<std::string> secret;    // set on approval, kept in memory for the polls
  std::optional<std::string> host_url;  // set on approval
  Clock::time_point created_at, expires_at;
  std::string local_ip;
  RequestStatus status = RequestStatus::pending;
};

struct ClaimFailure {
  Clock::time_point last_failure;
  std::uint32_t failures = 0;
};

struct PairingState {
  relay::PairingStoreData store;
  std::optional<HostTarget> host;
  std::optional<std::string> lan_host_url;
  std::optional<std::string> code;
  Clock::time_point code_expires_at;
  std::optional<PendingRequest> pending_request;
  std::optional<PairingFailure> error;       // the latest failure for the desk
  std::optional<std::string> store_unsaved;  // why the store's file did not take the identity at start
  std::unordered_map<std::string, ClaimFailure> claim_failures;  // per address, emptied by every new code
  // Wrong codes from every address since the desk last made a code, within the budget's window;
  // they outlive the codes made without the desk. Reaching the budget locks pairing by code
  // until the desk makes a new one.
  std::deque<Clock::time_point> code_failures;
  bool code_locked = false;
  std::string last_failed_address;
  std::optional<std::uint16_t> lan_gateway_port;

  bool lan_available() const { return host && (lan_gateway_port || lan_host_url); }
};

inline constexpr std::chrono::seconds kCodeTtl{180};
inline constexpr std::chrono::seconds kRequestTtl{120};
// Wrong codes one address may send before it waits kAddressLock after each further one.
inline constexpr std::uint32_t kAddressFailures = 5;
inline constexpr std::chrono::seconds kAddressLock{30};
// Wrong codes from all addresses together before pairing by code locks (see the claim route).
inline constexpr std::size_t kCodeFailureBudget = 10;
inline constexpr std::chrono::hours kCodeFailureWindow{24};

struct PairingService::Impl {
  PairingConfig config;
  std::filesystem::path store_path;

  mutable std::mutex state_mutex;
  PairingState state;
  mutable std::mutex last_error_mutex;
  std::optional<std::string> last_error;

  std::atomic<std::uint16_t> pairing_port{0};
  std::atomic<std::uint16_t> discovery_port{0};
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  // The window's waker, told after each request a phone makes that may change what it shows.
  base::WakerSlot changed;

  std::unique_ptr<net::Listener> listener;
  std::unique_ptr<net::UdpSocket> discovery;
  std::thread discovery_thread;
  // When each address was last answered a discovery probe; the discovery thread's own.
  std::unordered_map<std::string, Clock::time_point> discovery_answered;

  Clock::time_point now() const { return config.clock ? config.clock() : Clock::now(); }
  std::uint64_t unix_now() const;
  std::uint64_t unix_now_ms() const;

  // Makes a new code under the lock; empties the claim failures of each address (the failures
  // counted against the budget stay).
  void new_code_locked(Clock::time_point now);
  // The desk's new code: also empties the budget's failures and lifts its lock.
  void renew_code_locked(Clock::time_point now);
  PairingSnapshot snapshot() const;
  void stop();
};

// Six decimal digits from 32 random bits.
std::string new_pairing_code();
// Two random UUIDs as 32 hexadecimal digits each, joined by ".".
std::string new_pairing_secret();
// The Host address handed to a phone that reached us at `local_ip`; none when there is none.
std::optional<std::string> phone_host_url(const PairingState& state, const std::optional<std::string>& local_ip);

// The store with this phone as its newest paired device (an earlier record of its id removed), its
// secret kept as a digest.
relay::PairingStoreData store_with_device(const relay::PairingStoreData& store, const std::string& device_id,
                                          const std::string& name, const std::string& platform,
                                          const std::string& secret, std::uint64_t unix_now);

// Compact JSON with "Connection: close" and no-store caching.
net::Response pairing_http_response(int status, const json& body);
net::Response pairing_error_reply(int status, std::string_view code, std::string_view message);
// The reply to a request the listener refused before routing (bad framing, limits).
net::Response pairing_refusal(int status);
// The routes of the pairing API, each behind the checks every request passes first (Host and
// Origin, a JSON body in UTF-8); the fallback answers 404 and 405 in the API's form.
std::shared_ptr<net::Router> pairing_router(PairingService::Impl& service);
// Whether a discovery datagram gets an answer: the probe itself (blanks around it allowed), from
// a port a program may have (1024 and up), at most once a second per address. Records the answer.
bool answer_discovery(PairingService::Impl& service, std::string_view datagram, const std::string& from_address,
                      unsigned short from_port, Clock::time_point now);

json pairing_info_json(const PairingSnapshot& snap);
json pairing_info_route_json(const PairingSnapshot& snap, std::uint64_t unix_now_ms);

}  // namespace veknative::pairing
