#include "cast_server/state.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/digest.hpp"
#include "base/log.hpp"
#include "cast/display.hpp"
#include "cast/store_file.hpp"
#include "net/address_group.hpp"

namespace veknative::cast_server {

namespace fs = std::filesystem;

CodeLockout::CodeLockout(std::function<Clock::time_point()> now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
}

std::optional<std::chrono::seconds> CodeLockout::locked_for(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.failures < kFailures) return std::nullopt;
  if (auto since = now_() - it->second.last; since < kLock)
    return std::chrono::ceil<std::chrono::seconds>(kLock - since);
  entries_.erase(it);  // the lock has passed: five more tries
  return std::nullopt;
}

void CodeLockout::failed(const std::string& address) {
  std::lock_guard lock(mutex_);
  // Forget addresses whose lock has long passed, so a scan from many addresses cannot grow the table.
  if (entries_.size() > 4096) {
    auto t = now_();
    std::erase_if(entries_, [&](const auto& e) { return t - e.second.last >= kLock; });
  }
  auto& e = entries_[address];
  if (e.failures < UINT32_MAX) ++e.failures;
  e.last = now_();
}

void CodeLockout::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

std::string source_network(std::string_view key) {
  std::string_view address = key;
  const bool lan = key.starts_with("lan/");
  if (lan) address.remove_prefix(4);
  const std::string network = net::network_of(address);
  if (network == address) return std::string(key);  // not an address
  if (!lan && net::is_loopback(address)) return "loopback";
  return lan ? "lan/" + network : network;
}

OpenBudget::OpenBudget(std::function<Clock::time_point()> now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
}

Result<OpenBudget::Opened, OpenBudget::Refused> OpenBudget::open(
    const std::string& key, const std::function<Result<std::vector<std::string>, Error>()>& waiting,
    const std::function<Opened(const std::optional<std::string>& replaced)>& open) {
  std::lock_guard lock(mutex_);
  const auto t = now_();
  // Only sign-ins still waiting count: approved, expired and replaced ones have left.
  auto still = waiting();
  if (!still) return Opened(vek::wire::err(std::move(still).error()));
  std::erase_if(entries_,
                [&](const Entry& e) { return std::find(still->begin(), still->end(), e.device_code) == still->end(); });
  std::size_t mine = 0;
  const Entry* my_oldest = nullptr;
  for (const auto& e : entries_)
    if (e.key == key && !mine++) my_oldest = &e;
  if (mine >= kPerKey) {
    const auto lifetime = std::chrono::seconds(cast::kLoginLifetimeSecs);
    const auto left = std::chrono::ceil<std::chrono::seconds>(lifetime - (t - my_oldest->at));
    return vek::wire::err(Refused{std::max(left, std::chrono::seconds(1))});
  }
  std::optional<std::size_t> replaced;
  if (entries_.size() >= kTotal) {
    std::map<std::string_view, std::size_t> per_network, per_key;
    for (const auto& e : entries_) ++per_network[e.network];
    auto busiest = std::max_element(per_network.begin(), per_network.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
    for (const auto& e : entries_)
      if (e.network == busiest) ++per_key[e.key];
    auto heaviest = std::max_element(per_key.begin(), per_key.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                    })->first;
    for (std::size_t i = 0; i < entries_.size() && !replaced; ++i)
      if (entries_[i].key == heaviest) replaced = i;  // the oldest: entries are in the order opened
  }
  auto opened = open(replaced ? std::optional(entries_[*replaced].device_code) : std::nullopt);
  if (opened) {
    if (replaced) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*replaced));
    entries_.push_back(Entry{opened->device_code, key, source_network(key), t});
  }
  return opened;
}

GrantGuessers::GrantGuessers(std::function<std::uint64_t()> now) : now_(std::move(now)) {
  if (!now_) now_ = [] { return base::unix_ms_now(); };
}

namespace {
// Every address of this computer is one source: any program on it may use them all.
std::string guessing_source(const std::string& key) {
  std::string network = source_network(key);
  return network == "loopback" ? network : key;
}
}  // namespace

void GrantGuessers::guessed(const std::string& address) {
  const std::string key = guessing_source(address);
  std::lock_guard lock(mutex_);
  const auto t = now_();
  if (last_.size() >= kMaxSources && !last_.contains(key)) {
    std::erase_if(last_, [&](const auto& e) { return e.second + kKeepMs <= t; });
    turns_.purge(t, kKeepMs);
    // Too many to keep: the oldest are forgotten. A forgotten guesser claims as anyone else does,
    // a code per turn of the line, so forgetting costs no more than the line allows.
    if (last_.size() >= kMaxSources) {
      std::vector<std::pair<std::uint64_t, std::string>> by_age;
      by_age.reserve(last_.size());
      for (const auto& [source, at] : last_) by_age.emplace_back(at, source);
      std::nth_element(by_age.begin(), by_age.begin() + by_age.size() / 2, by_age.end());
      for (std::size_t i = 0; i < by_age.size() / 2; ++i) last_.erase(by_age[i].second);
    }
  }
  last_[key] = t;
  turns_.spent(key, t);
}

bool GrantGuessers::may_claim_locked(const std::string& address, std::uint64_t grant_opened_at) {
  // (In milliseconds, as the guesses' times.)
  const std::string key = guessing_source(address);
  std::lock_guard lock(mutex_);
  auto it = last_.find(key);
  return it == last_.end() || it->second < grant_opened_at;
}

std::uint64_t GrantGuessers::locked_turn(const std::string& address) {
  const std::string key = guessing_source(address);
  std::lock_guard lock(mutex_);
  const auto t = now_();
  // Each address that asks has a count in the line: past so many, those not waiting go (a
  // minute untouched, else all of them).
  if (turns_.claimants() >= kMaxSources) turns_.purge(t, 60'000);
  if (turns_.claimants() >= kMaxSources) turns_.purge(t, 0);
  return turns_.ask(key, t);
}

void GrantGuessers::seated(const std::string& address) {
  const std::string key = guessing_source(address);
  std::lock_guard lock(mutex_);
  turns_.forget(key);
}

bool JobPool::start(std::function<void()> job) {
  if (running_->fetch_add(1) >= kMaxJobs) {
    running_->fetch_sub(1);
    return false;
  }
  auto running = running_;
  bool started = false;
  try {
    started = threads_.start([job = std::move(job), running] {
      job();
      running->fetch_sub(1);
    });
  } catch (...) {
    started = false;
  }
  if (!started) running_->fetch_sub(1);
  return started;
}

CastServerState state_for_folder(const fs::path& cast_folder) {
  CastServerState s;
  s.sessions = cast::session_store_in(cast_folder);
  s.displays = cast_folder / "displays.json";
  s.devices = cast_folder / "devices.json";
  s.grants = cast_folder / "grants.json";
  s.annotations = cast_folder / "annotations.json";
  s.screen_lock = [] { return platform::ScreenLock::Unknown; };
  s.own_display = cast::own_display_id();
  return s;
}

std::string caller_key(std::string_view owner_token) {
  return owner_token.empty() ? std::string() : base::sha256_hex(fmt::format("vek caller key\n{}", owner_token));
}

std::optional<std::string> named_caller(const net::Request& request, const CastServerState& state) {
  constexpr std::size_t kCallerLimit = 200;
  auto named = net::find_header(request.headers, "X-VEK-Caller");
  if (!named) return std::nullopt;
  const std::string key = caller_key(state.token);
  if (key.empty()) return std::nullopt;
  const auto space = named->find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view shown = named->substr(0, space), caller = named->substr(space + 1);
  if (caller.empty() || caller.size() > kCallerLimit) return std::nullopt;
  if (!base::secure_equal(shown, key)) return std::nullopt;
  return std::string(caller);
}

std::string lockout_key(const net::Request& request, const CastServerState& state) {
  return named_caller(request, state).value_or(request.peer_address);
}

std::optional<std::string> slot_caller(const net::Request& request, const CastServerState& state) {
  auto caller = named_caller(request, state);
  if (caller && caller->starts_with("lan/")) caller->erase(0, 4);
  return caller;
}

std::optional<std::string_view> bearer_token(const net::HeaderList& headers) {
  auto value = net::find_header(headers, "Authorization");
  if (!value || value->empty()) return std::nullopt;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  constexpr std::string_view kPrefix = "Bearer ";
  if (value->size() < kPrefix.size() || value->substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return value->substr(kPrefix.size());
}

bool shows_owner_token(const net::HeaderList& headers, const CastServerState& state) {
  auto token = bearer_token(headers);
  return token && !state.token.empty() && base::secure_equal(*token, state.token);
}

namespace {
// The live session whose LAN ticket this is.
std::optional<std::string> ticket_session(const CastServerState& state, std::string_view token) {
  if (token.empty()) return std::nullopt;
  auto file = cast::load_sessions(state.sessions);
  if (!file) return std::nullopt;
  const auto now = cast::now_secs();
  for (const auto& s : file->sessions)
    if (s.lan_ticket && base::secure_equal(*s.lan_ticket, token) && cast::session_is_live(s, now)) return s.id;
  return std::nullopt;
}
}  // namespace

Caller identify_caller(const net::Request& request, const CastServerState& state) {
  Caller c;
  auto token = bearer_token(request.headers);
  if (!token) return c;
  if (shows_owner_token(request.headers, state)) {
    c.owner = true;
    return c;
  }
  if (token->empty()) return c;
  if (auto device = cast::device_by_token(state.devices, *token); device && *device) c.device = **device;
  c.ticket_session = ticket_session(state, *token);
  if (auto guest = cast::grant_by_guest_token(state.grants, *token); guest && *guest)
    c.guest = GuestSeat{(*guest)->first, (*guest)->second.name, base::sha256_hex(*token).substr(0, 16)};
  return c;
}

bool may_act_on(const Caller& caller, const CastServerState& state, std::string_view session_id) {
  if (caller.owner || caller.device) return true;
  if (caller.ticket_session && *caller.ticket_session == session_id) return true;
  if (caller.grant_guest()) {
    auto found = cast::get_session(state.sessions, session_id);
    return found && *found && may_act_on_session(caller, **found);
  }
  return false;
}

bool may_act_on_session(const Caller& caller, const cast::CastSession& s) {
  if (caller.owner || caller.device) return true;
  if (caller.ticket_session && *caller.ticket_session == s.id) return true;
  if (const GuestSeat* g = caller.grant_guest())
    return s.guest_seat && *s.guest_seat == g->seat &&
           std::find(s.targets.begin(), s.targets.end(), g->grant.display_id) != s.targets.end();
  return false;
}

net::Response reply_json(int status, const nlohmann::json& value) {
  net::Response r;
  r.status = status;
  try {
    // A text with bytes that are not UTF-8 (a parse error quoting the body) keeps its reply, with
    // those bytes replaced.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    r.body = "{}";
  }
  r.set_header("Content-Type", "application/json");
  return r;
}

net::Response reply_error(int status, std::string_view code) {
  return reply_json(status, nlohmann::json{{"error", std::string(code)}});
}

net::Response reply_bad_request(std::string_view message) { return reply_error(400, message); }

net::Response reply_internal_error(const Error& error) {
  const std::string text = error.full_text();
  base::logger("VEKNative::cast::server")->warn("cast control: {}", base::log_escape(text));
  // A store that could not be written for want of room says so: the caller can free some and try
  // again, which a bare "internal" does not tell.
  if (std::strstr(text.c_str(), std::strerror(ENOSPC)) || std::strstr(text.c_str(), std::strerror(EDQUOT)))
    return reply_json(
        507, nlohmann::json{{"error", "disk_full"}, {"message", "the disk is full: no room to store the change"}});
  return reply_error(500, "internal");
}

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return text;
  while (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

std::string_view strip_trailing(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return text;
  while (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
    text.remove_suffix(suffix.size());
  return text;
}

std::optional<std::string> session_id_from_path(std::string_view path) {
  auto rest = strip_leading(path, "/api/cast/sessions/");
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, slash));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

namespace {
template <class F>
void each_query_pair(std::string_view query, F&& f) {
  while (true) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    if (auto eq = pair.find('='); eq != std::string_view::npos)
      if (!f(pair.substr(0, eq), pair.substr(eq + 1))) return;
    if (amp == std::string_view::npos) return;
    query.remove_prefix(amp + 1);
  }
}
}  // namespace

std::optional<std::uint32_t> query_page(std::string_view query) {
  std::optional<std::uint32_t> out;
  each_query_pair(query, [&](std::string_view name, std::string_view value) {
    if (name != "page") return true;
    out = parse_u32(value);
    return !out;
  });
  return out;
}

std::optional<std::string_view> raw_query_value(std::string_view query, std::string_view name) {
  std::optional<std::string_view> out;
  each_query_pair(query, [&](std::string_view n, std::string_view value) {
    if (n != name) return true;
    out = value;
    return false;
  });
  return out;
}

bool display_id_shape_ok(std::string_view id) { return id.find('/') != std::string_view::npos && id.front() != '/'; }

Result<std::string, net::Response> target_display(const CastServerState& state,
                                                  const std::optional<std::string>& display_id) {
  std::string_view id = display_id ? std::string_view(*display_id) : std::string_view();
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = id.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return state.own_display;
  id = id.substr(first, id.find_last_not_of(kSpace) - first + 1);
  if (!display_id_shape_ok(id)) return vek::wire::err(reply_bad_request("displayId must look like <device>/<slot>"));
  return std::string(id);
}

bool consent_required(const CastServerState& state, const std::vector<std::string>& targets) {
  const std::string& own = state.own_display;
  std::string prefix = own.substr(0, own.find('/')) + "/";
  bool local = std::any_of(targets.begin(), targets.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  if (!local) return false;
  auto lock = state.screen_lock ? state.screen_lock() : platform::ScreenLock::Unknown;
  if (lock != platform::ScreenLock::Locked || state.accept_while_locked) return false;
  if (cast::now_secs() < state.consent->until.load()) return false;
  state.consent->refused.fetch_add(1);
  return true;
}

}  // namespace veknative::cast_server
