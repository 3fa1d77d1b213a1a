// The guest session store: pre-sessions, guest sessions with their digest index, the unlock
// lockouts and the per-minute rate windows. A plain value: its owner keeps it behind one mutex and
// calls these operations with the mutex held; none of them does input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/paced_turns.hpp"
#include "collab/owner/security.hpp"

namespace veknative::collab {

inline constexpr std::uint64_t kPreSessionMs = 600000;

struct PreSession {
  std::string space_id, link_token;
  std::uint64_t expires_ms = 0;
};

struct GuestSession {
  std::string token;  // the key: the raw cookie token, or "restored-…" for a session from the store
  std::string sid_hash, space_id, link_token, link_hash, name, client;
  std::uint64_t expires_ms = 0, last_seen_ms = 0;
  std::uint32_t connections = 0;
  bool write = false, editor = false;
  friend bool operator==(const GuestSession&, const GuestSession&) = default;
};

struct LockoutEntry {
  std::uint64_t locked_until_ms = 0;  // 0: no lock since the last reset
  std::uint32_t failures = 0;
  std::uint64_t touched_ms = 0;  // last failure, for purging stale entries
};

struct LockoutOutcome {
  bool locked = false;
  std::uint64_t value = 0;  // the lock in ms when locked, else the failures counted
};

// One failure for `key` under the rule shared by every passcode lockout: a lock that has run out
// starts the count again at 1; reaching `max_failures` locks for `lock_seconds` and resets the count.
LockoutOutcome lockout_register_failure(std::unordered_map<std::string, LockoutEntry>& table, const std::string& key,
                                        std::uint64_t now_ms, std::uint32_t max_failures, std::uint64_t lock_seconds);

class GuestSessionStore {
 public:
  std::string new_pre_session_token(std::string_view space_id, std::string_view link_token, std::uint64_t now_ms,
                                    const RandomBytes& random = system_random());
  std::optional<PreSession> find_pre_session(std::string_view token, std::uint64_t now_ms) const;
  void remove_pre_session(std::string_view token);

  // Returns the raw session token for the cookie.
  std::string create_guest_session(std::string_view space_id, std::string_view link_token, std::string_view name,
                                   bool write, bool editor, std::uint64_t expires_ms, std::string_view client,
                                   std::uint64_t now_ms, const RandomBytes& random = system_random());
  // The session of a cookie value (by key, else through its digest); an expired one is removed.
  // When that one still had a socket open, `left_space` (when given) takes its space id: the
  // space's guest list changed.
  std::optional<GuestSession> authenticate_guest(std::string_view cookie, std::uint64_t now_ms,
                                                 std::optional<std::string>* left_space = nullptr);
  void load_guest_sessions(std::vector<GuestSession> sessions);
  void remove_session(std::string_view key);
  // The session to change in place; taken as changed (see `take_changed_rows`).
  GuestSession* session(std::string_view key);
  std::size_t count_link_sessions(std::string_view link_token) const;
  std::size_t count_space_sessions(std::string_view space_id) const;
  const std::unordered_map<std::string, GuestSession>& sessions() const { return sessions_; }

  std::uint64_t unlock_lock_remaining(std::string_view space_id, std::string_view client, std::uint64_t now_ms) const;
  LockoutOutcome register_unlock_failure(std::string_view space_id, std::string_view client, std::uint64_t now_ms,
                                         std::uint32_t attempts, std::uint64_t lock_seconds);
  // The wrong passcodes counted toward the next lock (0 once a lock has run out).
  std::uint32_t unlock_failures(std::string_view space_id, std::string_view client, std::uint64_t now_ms) const;
  void clear_unlock_failures(std::string_view space_id, std::string_view client);

  // The guesses a room, and each of its links, takes from every visit and address together: up to
  // `budget` wrong passcodes (the link's half of it) in the last `window_ms`. Past that the room
  // checks one guess at a time, kPacedGuessMs apart, and hands the checks out fairly: each
  // guesser (a visit, or an address) holds one place in the room's line, and one that has guessed
  // wrong fewer times goes first, so that guesses stay bounded however many visits are opened
  // while a guest with the right passcode still gets in at the next check. How long `guesser`
  // waits before it asks again (0: its check runs now, and past the budget its turn is taken).
  std::uint64_t shared_guess_wait(std::string_view space_id, std::string_view link_token, const std::string& guesser,
                                  std::uint64_t now_ms, std::uint32_t budget, std::uint64_t window_ms);
  // A wrong passcode spends the room's budget and its link's, and puts the guesser behind those
  // that guessed wrong fewer times.
  void spend_shared_guess(std::string_view space_id, std::string_view link_token, const std::string& guesser,
                          std::uint64_t now_ms);
  // A right one: the guesser's count in the room's line goes.
  void shared_guess_right(std::string_view space_id, const std::string& guesser);
  static constexpr std::uint64_t kPacedGuessMs = 1000;
  // The longest wait told to a guesser in the line: it asks again at least this often to keep its place.
  static constexpr std::uint64_t kPacedGuessRenewMs = 3000;
  bool check_rate_window(std::string_view key, std::uint32_t limit, std::uint64_t now_ms);

  // Drops what can no longer be used: expired pre-sessions and sessions, locks that have run out
  // and counts untouched for 10 minutes, windows with no time in the last minute. Also run by the
  // inserting operations whenever a table has doubled since the last purge, so the tables stay
  // within about twice their live entries.
  void purge(std::uint64_t now_ms);

  // The stored guest rows changed since the last take, by (space id, sid hash), for the store's
  // save: each session created, loaded, seen again, lent for change or removed since, under the
  // key it had before and the one it has now. Every operation that changes a session marks it,
  // so no change goes unnamed. None when more sessions changed than the marks are kept for
  // (twice the sessions, at least 1024): the caller cannot say then, and has every row compared.
  std::optional<std::vector<std::pair<std::string, std::string>>> take_changed_rows();

  struct Sizes {
    std::size_t pre_sessions, sessions, sid_index, rate_windows, lockouts;
  };
  Sizes sizes() const {
    return {pre_sessions_.size(), sessions_.size(), sid_index_.size(), rate_windows_.size(), lockouts_.size()};
  }

 private:
  void maybe_purge(std::uint64_t now_ms);
  // Before `s` (the session under `key`) changes: its row's key as it is now.
  void mark(const std::string& key, const GuestSession& s);

  std::unordered_map<std::string, PreSession> pre_sessions_;
  std::unordered_map<std::string, GuestSession> sessions_;
  std::unordered_map<std::string, std::string> sid_index_;
  std::unordered_map<std::string, std::vector<std::uint64_t>> rate_windows_;
  std::unordered_map<std::string, LockoutEntry> lockouts_;
  // Of each room ("room:" id) and link ("link:" token digest): its wrong passcodes' times and the
  // window they are counted in.
  struct SharedGuesses {
    std::vector<std::uint64_t> wrong;
    std::uint64_t window_ms = 0;
  };
  std::unordered_map<std::string, SharedGuesses> shared_guesses_;
  // Each room's line of guessers past its budget (by space id).
  base::PacedTurns& room_turns(std::string_view space_id);
  std::unordered_map<std::string, base::PacedTurns> room_turns_;
  std::size_t purge_at_ = 1024;
  std::unordered_map<std::string, std::pair<std::string, std::string>> marks_;  // key → row key when first marked
  bool marks_overflowed_ = false;
};

}  // namespace veknative::collab
