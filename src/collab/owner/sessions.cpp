#include "collab/owner/sessions.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::collab {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kRateWindowMs = 60000;
// A count untouched this long is forgotten: as long as the longest lock (600 s), so forgetting it
// never lets a client guess faster than the lock itself allows.
constexpr std::uint64_t kStaleCountMs = 600000;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

std::string lockout_key(std::string_view space_id, std::string_view client) {
  std::string k(space_id);
  k += '|';
  k += client;
  return k;
}

}  // namespace

LockoutOutcome lockout_register_failure(std::unordered_map<std::string, LockoutEntry>& table, const std::string& key,
                                        std::uint64_t now_ms, std::uint32_t max_failures, std::uint64_t lock_seconds) {
  LockoutEntry& e = table[key];
  e.touched_ms = now_ms;
  if (e.locked_until_ms != 0 && e.locked_until_ms <= now_ms) {
    e.locked_until_ms = 0;
    e.failures = 1;
  } else if (e.failures < std::numeric_limits<std::uint32_t>::max()) {
    ++e.failures;
  }
  if (e.failures < max_failures) return {false, e.failures};
  e.failures = 0;
  const std::uint64_t lock_ms = mul_sat(lock_seconds, 1000);
  e.locked_until_ms = add_sat(now_ms, lock_ms);
  return {true, lock_ms};
}

std::string GuestSessionStore::new_pre_session_token(std::string_view space_id, std::string_view link_token,
                                                     std::uint64_t now_ms, const RandomBytes& random) {
  maybe_purge(now_ms);
  std::string token = new_link_token(random);
  pre_sessions_[token] = PreSession{std::string(space_id), std::string(link_token), add_sat(now_ms, kPreSessionMs)};
  return token;
}

std::optional<PreSession> GuestSessionStore::find_pre_session(std::string_view token, std::uint64_t now_ms) const {
  auto it = pre_sessions_.find(std::string(token));
  if (it == pre_sessions_.end() || now_ms >= it->second.expires_ms) return std::nullopt;
  return it->second;
}

void GuestSessionStore::remove_pre_session(std::string_view token) { pre_sessions_.erase(std::string(token)); }

std::string GuestSessionStore::create_guest_session(std::string_view space_id, std::string_view link_token,
                                                    std::string_view name, bool write, bool editor,
                                                    std::uint64_t expires_ms, std::string_view client,
                                                    std::uint64_t now_ms, const RandomBytes& random) {
  maybe_purge(now_ms);
  std::string token = new_link_token(random);
  GuestSession s;
  s.token = token;
  s.sid_hash = token_hash(token);
  s.space_id = space_id;
  s.link_token = link_token;
  s.link_hash = token_hash(link_token);
  s.name = std::string(base::utf8_prefix(base::trim_unicode(name), 32));
  s.client = client;
  s.expires_ms = expires_ms;
  s.last_seen_ms = now_ms;
  s.write = write;
  s.editor = editor;
  if (auto old = sessions_.find(token); old != sessions_.end()) mark(token, old->second);
  mark(token, s);
  sid_index_[s.sid_hash] = token;
  sessions_[token] = std::move(s);
  return token;
}

std::optional<GuestSession> GuestSessionStore::authenticate_guest(std::string_view cookie, std::uint64_t now_ms,
                                                                  std::optional<std::string>* left_space) {
  std::string key(cookie);
  if (sessions_.empty() || !sessions_.count(key)) {
    auto it = sid_index_.find(token_hash(cookie));
    if (it == sid_index_.end()) return std::nullopt;
    key = it->second;
  }
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  if (now_ms >= it->second.expires_ms) {
    if (left_space && it->second.connections > 0) *left_space = it->second.space_id;
    remove_session(key);
    return std::nullopt;
  }
  mark(it->first, it->second);
  it->second.last_seen_ms = now_ms;
  return it->second;
}

void GuestSessionStore::load_guest_sessions(std::vector<GuestSession> sessions) {
  for (auto& s : sessions) {
    if (auto old = sessions_.find(s.token); old != sessions_.end()) mark(old->first, old->second);
    mark(s.token, s);
    sid_index_[s.sid_hash] = s.token;
    std::string key = s.token;
    sessions_[std::move(key)] = std::move(s);
  }
}

void GuestSessionStore::remove_session(std::string_view key) {
  auto it = sessions_.find(std::string(key));
  if (it == sessions_.end()) return;
  mark(it->first, it->second);
  auto idx = sid_index_.find(it->second.sid_hash);
  if (idx != sid_index_.end() && idx->second == it->first) sid_index_.erase(idx);
  sessions_.erase(it);
}

GuestSession* GuestSessionStore::session(std::string_view key) {
  auto it = sessions_.find(std::string(key));
  if (it == sessions_.end()) return nullptr;
  mark(it->first, it->second);
  return &it->second;
}

void GuestSessionStore::mark(const std::string& key, const GuestSession& s) {
  if (marks_overflowed_) return;
  if (marks_.size() >= std::max<std::size_t>(1024, 2 * sessions_.size())) {
    marks_.clear();
    marks_overflowed_ = true;
    return;
  }
  marks_.try_emplace(key, s.space_id, s.sid_hash);
}

std::optional<std::vector<std::pair<std::string, std::string>>> GuestSessionStore::take_changed_rows() {
  if (std::exchange(marks_overflowed_, false)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(marks_.size());
  for (auto& [key, was] : marks_) {
    if (auto it = sessions_.find(key);
        it != sessions_.end() && (it->second.space_id != was.first || it->second.sid_hash != was.second))
      out.emplace_back(it->second.space_id, it->second.sid_hash);
    out.push_back(std::move(was));
  }
  marks_.clear();
  return out;
}

std::size_t GuestSessionStore::count_link_sessions(std::string_view link_token) const {
  return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& kv) {
    return kv.second.link_token == link_token && kv.second.connections != 0;
  }));
}

std::size_t GuestSessionStore::count_space_sessions(std::string_view space_id) const {
  return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& kv) {
    return kv.second.space_id == space_id && kv.second.connections != 0;
  }));
}

std::uint64_t GuestSessionStore::unlock_lock_remaining(std::string_view space_id, std::string_view client,
                                                       std::uint64_t now_ms) const {
  auto it = lockouts_.find(lockout_key(space_id, client));
  if (it == lockouts_.end() || it->second.locked_until_ms <= now_ms) return 0;
  return it->second.locked_until_ms - now_ms;
}

LockoutOutcome GuestSessionStore::register_unlock_failure(std::string_view space_id, std::string_view client,
                                                          std::uint64_t now_ms, std::uint32_t attempts,
                                                          std::uint64_t lock_seconds) {
  maybe_purge(now_ms);
  return lockout_register_failure(lockouts_, lockout_key(space_id, client), now_ms, attempts, lock_seconds);
}

std::uint32_t GuestSessionStore::unlock_failures(std::string_view space_id, std::string_view client,
                                                 std::uint64_t now_ms) const {
  auto it = lockouts_.find(lockout_key(space_id, client));
  if (it == lockouts_.end() || (it->second.locked_until_ms != 0 && it->second.locked_until_ms <= now_ms)) return 0;
  return it->second.failures;
}

void GuestSessionStore::clear_unlock_failures(std::string_view space_id, std::string_view client) {
  lockouts_.erase(lockout_key(space_id, client));
}

namespace {
std::string room_guesses_key(std::string_view space_id) { return "room:" + std::string(space_id); }
std::string link_guesses_key(std::string_view link_token) { return "link:" + base::sha256_hex(link_token); }
}  // namespace

std::uint64_t GuestSessionStore::shared_guess_wait(std::string_view space_id, std::string_view link_token,
                                                   const std::string& guesser, std::uint64_t now_ms,
                                                   std::uint32_t budget, std::uint64_t window_ms) {
  maybe_purge(now_ms);
  budget = std::max<std::uint32_t>(budget, 2);
  bool past = false;
  for (auto [key, allowed] :
       {std::pair{room_guesses_key(space_id), budget}, std::pair{link_guesses_key(link_token), budget / 2}}) {
    SharedGuesses& g = shared_guesses_[key];
    g.window_ms = window_ms;
    std::erase_if(g.wrong, [&](std::uint64_t t) { return t + window_ms <= now_ms; });
    past = past || g.wrong.size() >= allowed;
  }
  if (!past) return 0;
  return room_turns(space_id).ask(guesser, now_ms);
}

base::PacedTurns& GuestSessionStore::room_turns(std::string_view space_id) {
  return room_turns_
      .try_emplace(std::string(space_id), base::PacedTurns::Timing{kPacedGuessMs, kPacedGuessRenewMs, kPacedGuessMs})
      .first->second;
}

void GuestSessionStore::spend_shared_guess(std::string_view space_id, std::string_view link_token,
                                           const std::string& guesser, std::uint64_t now_ms) {
  for (const std::string& key : {room_guesses_key(space_id), link_guesses_key(link_token)})
    shared_guesses_[key].wrong.push_back(now_ms);
  room_turns(space_id).spent(guesser, now_ms);
}

void GuestSessionStore::shared_guess_right(std::string_view space_id, const std::string& guesser) {
  if (auto it = room_turns_.find(std::string(space_id)); it != room_turns_.end()) it->second.forget(guesser);
}

bool GuestSessionStore::check_rate_window(std::string_view key, std::uint32_t limit, std::uint64_t now_ms) {
  maybe_purge(now_ms);
  if (limit == 0) limit = 1;
  auto& times = rate_windows_[std::string(key)];
  std::erase_if(times, [&](std::uint64_t t) { return (t > now_ms ? 0 : now_ms - t) >= kRateWindowMs; });
  if (times.size() >= limit) return false;
  times.push_back(now_ms);
  return true;
}

void GuestSessionStore::purge(std::uint64_t now_ms) {
  std::erase_if(pre_sessions_, [&](const auto& kv) { return now_ms >= kv.second.expires_ms; });
  std::vector<std::string> expired;
  for (const auto& [key, s] : sessions_)
    if (now_ms >= s.expires_ms && s.connections == 0) expired.push_back(key);
  for (const auto& key : expired) remove_session(key);
  std::erase_if(rate_windows_, [&](const auto& kv) {
    return std::all_of(kv.second.begin(), kv.second.end(),
                       [&](std::uint64_t t) { return t <= now_ms && now_ms - t >= kRateWindowMs; });
  });
  std::erase_if(lockouts_, [&](const auto& kv) {
    const LockoutEntry& e = kv.second;
    if (e.locked_until_ms != 0) return e.locked_until_ms <= now_ms;
    return e.touched_ms <= now_ms && now_ms - e.touched_ms >= kStaleCountMs;
  });
  std::erase_if(shared_guesses_, [&](const auto& kv) {
    const SharedGuesses& g = kv.second;
    return std::all_of(g.wrong.begin(), g.wrong.end(), [&](std::uint64_t t) { return t + g.window_ms <= now_ms; });
  });
  // A room's line goes with its budget's window; the wrong guesses of a visit are kept while the
  // visit could still guess.
  for (auto it = room_turns_.begin(); it != room_turns_.end();) {
    it->second.purge(now_ms, kPreSessionMs);
    const bool done = it->second.idle(now_ms) && !shared_guesses_.contains(room_guesses_key(it->first));
    it = done ? room_turns_.erase(it) : std::next(it);
  }
}

void GuestSessionStore::maybe_purge(std::uint64_t now_ms) {
  const std::size_t largest =
      std::max({pre_sessions_.size(), sessions_.size(), rate_windows_.size(), lockouts_.size()});
  if (largest < purge_at_) return;
  purge(now_ms);
  const std::size_t after = std::max({pre_sessions_.size(), sessions_.size(), rate_windows_.size(), lockouts_.size()});
  purge_at_ = std::max<std::size_t>(1024, after * 2);
}

}  // namespace veknative::collab
