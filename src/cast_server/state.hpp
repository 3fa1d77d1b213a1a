// The shared context of a running cast server, read by every route: the stores, the owner's
// token, the LAN link, the screen-lock probe and the consent window. Also the credentials a request
// can carry, the reply helpers every route answers through, and the small path and query readers
// the routes share.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/paced_turns.hpp"
#include "base/result.hpp"
#include "base/thread_set.hpp"
#include "cast/config.hpp"
#include "cast/convert.hpp"
#include "cast/document.hpp"
#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/session_store.hpp"
#include "net/http_message.hpp"
#include "net/router.hpp"
#include "platform/screen_lock.hpp"

namespace veknative::cast_server {

using Reply = net::Reply;

// Wrong six-digit codes (grant codes, device user codes) per client address: the fifth failure
// locks the address for 30 seconds; a success forgets its failures.
class CodeLockout {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint32_t kFailures = 5;
  static constexpr std::chrono::seconds kLock{30};
  explicit CodeLockout(std::function<Clock::time_point()> now = {});
  bool locked(const std::string& address) { return locked_for(address).has_value(); }
  // How much longer the address is locked; none when it is not.
  std::optional<std::chrono::seconds> locked_for(const std::string& address);
  void failed(const std::string& address);
  void succeeded(const std::string& address);

 private:
  struct Entry {
    std::uint32_t failures = 0;
    Clock::time_point last;
  };
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The group a lockout key belongs to: the network of its address (an IPv4 /24, an IPv6 /64; a
// LAN caller's as "lan/<network>"), every loopback address as one (any program on this computer
// may use them all), and any other key ("relay") as itself.
std::string source_network(std::string_view key);

// Device sign-ins opened without a token and still waiting for their approval: so many per caller
// key and so many in all. When all are taken, a new one takes the place of the oldest waiting one
// of the key holding the most within the network holding the most, so the few opens of a real
// device are never kept out by a flood; a key at its own share waits until its oldest one ends.
class OpenBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPerKey = 10;
  static constexpr std::size_t kTotal = 60;
  explicit OpenBudget(std::function<Clock::time_point()> now = {});

  struct Refused {
    std::chrono::seconds retry_after;  // until the key's oldest waiting sign-in ends
  };
  using Opened = Result<cast::OpenQrReply, Error>;
  // `waiting` gives the device codes of the sign-ins still waiting; `open` opens one, first ending
  // the waiting sign-in it is given (the one whose place it takes). Both run under the budget's lock.
  Result<Opened, Refused> open(const std::string& key,
                               const std::function<Result<std::vector<std::string>, Error>()>& waiting,
                               const std::function<Opened(const std::optional<std::string>& replaced)>& open);

 private:
  struct Entry {
    std::string device_code, key, network;
    Clock::time_point at;
  };
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::vector<Entry> entries_;  // in the order they were opened
};

// The sources that gave wrong grant codes, each with the time (milliseconds) of its last, and the
// line of turns at the grant codes while a live grant's code is locked. A grant whose code locked
// refuses the sources that guessed while it was open (to them its code is as wrong as any other,
// so a sweep learns nothing from the lock) and still seats anyone else with the right code: but
// each such claim is checked only in its turn, one every kLockedTurnMs for all of them together,
// so that however many addresses a sweeper takes it tries no more than a code per turn, while the
// invited phone, one address that waits as told, is checked at the next turn its line gives it
// (see base::PacedTurns: a source that guessed wrong, or asks before its time, stands behind).
class GrantGuessers {
 public:
  static constexpr std::uint64_t kLockedTurnMs = 5000;
  // `now`: the time in milliseconds.
  explicit GrantGuessers(std::function<std::uint64_t()> now = {});
  void guessed(const std::string& key);
  // `grant_opened_ms`: Grant::opened_at_ms (a guess in the same millisecond counts).
  bool may_claim_locked(const std::string& key, std::uint64_t grant_opened_ms);
  // While a live grant is locked, before a claim's code is looked at: how long the claim waits
  // (0: its turn is now).
  std::uint64_t locked_turn(const std::string& key);
  // A claim of `key` took its seat.
  void seated(const std::string& key);

 private:
  static constexpr std::size_t kMaxSources = 1 << 16;
  static constexpr std::uint64_t kKeepMs = std::uint64_t{3} * 3600 * 1000;  // longer than any grant lives
  std::function<std::uint64_t()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint64_t> last_;
  base::PacedTurns turns_{{kLockedTurnMs, 2 * kLockedTurnMs, 2000}};
};

// Background work of the routes (layout, conversion): each job on a thread the server owns and
// joins when it stops; a few at once.
class JobPool {
 public:
  static constexpr std::size_t kMaxJobs = 8;
  // False when the pool is full or stopping: the job did not start.
  bool start(std::function<void()> job);
  void stop() { threads_.stop(); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
  base::ThreadSet threads_;
};

struct CastServerState {
  cast::SessionStore sessions;
  std::filesystem::path displays;
  std::filesystem::path devices;
  std::filesystem::path grants;
  std::filesystem::path annotations;
  std::string token;                    // the owner's control token
  std::optional<std::string> lan_base;  // "http://{address}:{port}" of the LAN listener
  platform::ScreenLockProbe screen_lock;
  std::shared_ptr<cast::AcceptWindow> consent = std::make_shared<cast::AcceptWindow>();
  bool accept_while_locked = false;
  cast::PageRenderer renderer;
  std::string own_display;  // this computer's main display, "<host>/main"
  // The loopback listener's port; a request that reached another port (the LAN listener) must
  // name this computer in its Host. None: no such check (tests without sockets).
  std::shared_ptr<std::atomic<std::uint16_t>> loopback_port;

  std::shared_ptr<CodeLockout> grant_codes = std::make_shared<CodeLockout>();
  std::shared_ptr<CodeLockout> device_codes = std::make_shared<CodeLockout>();
  std::shared_ptr<OpenBudget> device_opens = std::make_shared<OpenBudget>();
  std::shared_ptr<GrantGuessers> grant_guessers = std::make_shared<GrantGuessers>();
  std::shared_ptr<JobPool> jobs = std::make_shared<JobPool>();
  std::chrono::milliseconds render_wait{20000};
  std::chrono::milliseconds render_budget{15000};
  cast::ConvertOptions convert;
};

// The key with which this process's LAN gateway and relay link name a request's caller in
// "X-VEK-Caller: <key> <caller>": derived from the owner's token, so known only in this process
// (and to whoever may act as the owner anyway).
std::string caller_key(std::string_view owner_token);
// Whom the wrong-code lockouts count a request against: the caller a forwarder of this process
// named with the right key ("lan/<phone's address>", "relay"), else the request's peer address.
std::string lockout_key(const net::Request& request, const CastServerState& state);
// The caller a forwarder of this process named with the right key, if any.
std::optional<std::string> named_caller(const net::Request& request, const CastServerState& state);
// Whom the listener counts a request's connection against: a LAN caller by the phone's address
// (so that a phone reached through the gateway and directly holds one share), the relay as itself;
// none: the address it came from.
std::optional<std::string> slot_caller(const net::Request& request, const CastServerState& state);

// The stores of a cast folder, with everything else at its defaults.
CastServerState state_for_folder(const std::filesystem::path& cast_folder);

// The token of an "Authorization: Bearer <token>" header: visible ASCII and tabs only, "Bearer "
// exactly; none otherwise.
std::optional<std::string_view> bearer_token(const net::HeaderList& headers);
// Whether the bearer token is the owner's control token (compared in constant time).
bool shows_owner_token(const net::HeaderList& headers, const CastServerState& state);

struct GuestSeat {
  cast::GrantInvite grant;
  std::string name;
  std::string seat;  // one guest's own id: two guests of one name are two seats
};

// Who a request is, looked up once: the owner (the control token), a paired device, the holder of
// a live session's LAN ticket, a guest of an active grant, or nobody.
struct Caller {
  bool owner = false;
  std::optional<cast::PairedDevice> device;
  std::optional<std::string> ticket_session;  // the live session whose ticket it is
  std::optional<GuestSeat> guest;
  bool authorized() const { return owner || device || ticket_session || guest; }
  bool owner_or_ticket() const { return owner || ticket_session.has_value(); }
  // The guest, unless the token is the owner's or a device's.
  const GuestSeat* grant_guest() const { return owner || device ? nullptr : guest ? &*guest : nullptr; }
};
Caller identify_caller(const net::Request& request, const CastServerState& state);

// Whether the caller may read or steer this session: the owner and paired devices any session, a
// ticket its own session, a grant guest the sessions it started on its grant's display.
bool may_act_on(const Caller& caller, const CastServerState& state, std::string_view session_id);
// The same on a session already read.
bool may_act_on_session(const Caller& caller, const cast::CastSession& session);

// Replies: JSON with the members of every object in byte order of their names.
net::Response reply_json(int status, const nlohmann::json& value);
net::Response reply_error(int status, std::string_view code);
net::Response reply_bad_request(std::string_view message);
// Logs "cast control: <error with causes>" once and answers 500 {"error": "internal"}.
net::Response reply_internal_error(const Error& error);

// "/api/cast/sessions/<id>/…" → <id> (possibly empty); none when no "/" follows the id.
std::optional<std::string> session_id_from_path(std::string_view path);
// The first "page" pair of the query whose value is an unsigned 32-bit decimal.
std::optional<std::uint32_t> query_page(std::string_view query);
// The first pair named `name` in the raw query, its value undecoded.
std::optional<std::string_view> raw_query_value(std::string_view query, std::string_view name);
// An unsigned 32-bit decimal with at most one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);
// `prefix` removed from the front as many times as it repeats.
std::string_view strip_leading(std::string_view text, std::string_view prefix);
std::string_view strip_trailing(std::string_view text, std::string_view suffix);

// The target display of a body's `displayId`: trimmed; empty means this computer's display; else
// it must hold a "/" and not begin with one. The error is the 400 reply.
Result<std::string, net::Response> target_display(const CastServerState& state,
                                                  const std::optional<std::string>& display_id);
bool display_id_shape_ok(std::string_view id);

// True when a cast to these displays must be refused for want of consent (a display of this
// computer, its screen locked, no consent window open); the refusal is counted.
bool consent_required(const CastServerState& state, const std::vector<std::string>& targets);

}  // namespace veknative::cast_server
