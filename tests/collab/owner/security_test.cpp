// Passcodes, tokens, the guest session store, its lockouts and rate windows.
#include "collab/owner/config.hpp"
#include "collab/owner/security.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "collab/owner/sessions.hpp"
#include "collab/support.hpp"

namespace {

using namespace veknative::collab;

// Random bytes from a script, then zeros.
RandomBytes scripted(std::deque<unsigned char>& bytes, int* drawn = nullptr) {
  return [&bytes, drawn](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = bytes.empty() ? 0 : bytes.front();
      if (!bytes.empty()) bytes.pop_front();
      if (drawn) ++*drawn;
    }
  };
}

TEST(CollabPasscode, RejectionSamplingKeepsCharactersEqual) {
  std::deque<unsigned char> bytes{255, 0, 1, 254, 2};
  int drawn = 0;
  // Three characters: the zone is 255, so the byte 255 is thrown away and drawn again.
  EXPECT_EQ(generate_passcode(4, "xyz", scripted(bytes, &drawn)), "xyzz");
  EXPECT_EQ(drawn, 5);
  std::deque<unsigned char> all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
  drawn = 0;
  const std::string code = generate_passcode(256, kDefaultPasscodeAlphabet, scripted(all, &drawn));
  EXPECT_EQ(drawn, 256) << "with 32 characters no byte is discarded";
  EXPECT_EQ(code.substr(0, 33), std::string(kDefaultPasscodeAlphabet) + "A");
  // Characters, not bytes; an alphabet past 256 characters draws from its first 256 and ends.
  std::deque<unsigned char> one{1};
  EXPECT_EQ(generate_passcode(1, "äöü", scripted(one)), "ö");
  std::string big;
  for (int i = 0; i < 300; ++i) big += static_cast<char>('!' + i % 90);
  std::deque<unsigned char> ff{255};
  EXPECT_EQ(generate_passcode(1, big, scripted(ff)).size(), 1u);
  EXPECT_THROW(generate_passcode(1, ""), std::invalid_argument);
  EXPECT_EQ(generate_passcode(8, kDefaultPasscodeAlphabet).size(), 8u);
}

TEST(CollabPasscode, TypedFormsVerifyAndThePythonCheckerAgrees) {
  const PasscodeHash h = hash_passcode("K7QD-MX2P");
  EXPECT_EQ(h.iterations, 120000u);
  for (const char* typed : {"K7QDMX2P", "k7qd mx2p", "k7-qd-mx-2p", " K7QD\tMX2P "}) EXPECT_TRUE(verify_passcode(h, typed)) << typed;
  for (const char* typed : {"K7QDMX2Q", "K7QDMX2", ""}) EXPECT_FALSE(verify_passcode(h, typed)) << typed;
  // Another count is verified with its own count.
  PasscodeHash low = h;
  low.iterations = 1000;
  low.hash = passcode_pbkdf2("ABCDEF23", low.salt.data(), low.salt.size(), 1000);
  EXPECT_TRUE(verify_passcode(low, "abcdef23"));
  // A known salt: the verifier equals Python's own PBKDF2.
  const std::string salt(16, '\x11');
  const auto mine = passcode_pbkdf2("ab-cd 23ef", reinterpret_cast<const unsigned char*>(salt.data()), 16, 120000);
  const std::string hex = veknative::base::hex_lower(std::string_view(reinterpret_cast<const char*>(mine.data()), 32));
  EXPECT_EQ(collabtest::checker({"pbkdf2", "ab-cd 23ef", std::string(32, '1'), "120000"}), hex);
}

TEST(CollabTokens, UrlSafe43CharactersAndLowerHexDigests) {
  std::deque<unsigned char> ff(32, 0xff);
  EXPECT_EQ(new_link_token(scripted(ff)), std::string(42, '_') + "8");
  for (int i = 0; i < 200; ++i) {
    const std::string t = new_link_token();
    ASSERT_EQ(t.size(), 43u);
    ASSERT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos) << t;
  }
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CollabSessions, PreSessionsAndSessionsExpireAtTheirEdge) {
  GuestSessionStore s;
  const std::string pre = s.new_pre_session_token("sp", "link", 1000);
  EXPECT_TRUE(s.find_pre_session(pre, 1000 + 599999));
  EXPECT_FALSE(s.find_pre_session(pre, 1000 + 600000));
  const std::string cookie = s.create_guest_session("sp", "link", "  " + std::string(40, 'n') + " ", true, true, 5000, "10.0.0.9", 1000);
  const GuestSession* g = s.session(cookie);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, std::string(32, 'n'));
  EXPECT_EQ(g->sid_hash, token_hash(cookie));
  EXPECT_EQ(g->link_hash, token_hash("link"));
  auto seen = s.authenticate_guest(cookie, 4999);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->last_seen_ms, 4999u);
  EXPECT_EQ(s.count_space_sessions("sp"), 0u) << "no room socket is open yet";
  s.session(cookie)->connections = 1;
  EXPECT_EQ(s.count_space_sessions("sp"), 1u);
  EXPECT_EQ(s.count_link_sessions("link"), 1u);
  EXPECT_FALSE(s.authenticate_guest(cookie, 5000));
  EXPECT_EQ(s.sizes().sessions, 0u);
  EXPECT_EQ(s.sizes().sid_index, 0u);
}

// Every operation that changes a session marks its stored row for the next save, under the key it
// had and the one it has; the operations that change no row mark nothing. Past the marks kept the
// store cannot say, and says so once.
TEST(CollabSessions, EachChangedSessionIsMarkedForTheSave) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  GuestSessionStore s;
  const auto taken = [&]() -> std::optional<Keys> {
    auto keys = s.take_changed_rows();
    if (keys) std::sort(keys->begin(), keys->end());
    return keys;
  };
  const auto row = [](const std::string& space, const std::string& token) { return std::make_pair(space, token_hash(token)); };
  const std::string a = s.create_guest_session("sp", "link", "Ann", true, true, 5000, "10.0.0.9", 1000);
  const std::string b = s.create_guest_session("sp", "link", "Bo", false, false, 9000, "10.0.0.8", 1000);
  Keys both{row("sp", a), row("sp", b)};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(taken(), both) << "created";
  EXPECT_EQ(taken(), Keys{}) << "taken once";

  (void)s.new_pre_session_token("sp", "link", 1000);
  (void)s.find_pre_session("none", 1000);
  (void)s.count_space_sessions("sp"), (void)s.count_link_sessions("link"), (void)s.sessions();
  (void)s.check_rate_window("g", 6, 1000), (void)s.register_unlock_failure("sp", "c", 1000, 5, 30);
  (void)s.authenticate_guest("no such cookie", 1000);
  EXPECT_EQ(taken(), Keys{}) << "nothing of a stored row changed";

  struct Step {
    const char* what;
    std::function<void()> change;
    Keys want;
  };
  const std::vector<Step> steps = {
      {"seen again", [&] { (void)s.authenticate_guest(a, 2000); }, {row("sp", a)}},
      {"lent for change", [&] { s.session(b)->name = "Bea"; }, {row("sp", b)}},
      {"moved to another space", [&] { s.session(b)->space_id = "sp-2"; }, {row("sp", b), row("sp-2", b)}},
      {"expired when seen", [&] { (void)s.authenticate_guest(a, 5000); }, {row("sp", a)}},
      {"removed", [&] { s.remove_session(b); }, {row("sp-2", b)}},
      {"loaded", [&] { s.load_guest_sessions({GuestSession{.token = "restored-x", .sid_hash = "h", .space_id = "sp"}}); },
       {{"sp", "h"}}},
      {"purged", [&] { s.purge(1'000'000); }, {{"sp", "h"}}},
  };
  for (const auto& step : steps) {
    step.change();
    auto want = step.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(taken(), want) << step.what;
  }

  for (int i = 0; i < 1100; ++i) s.remove_session(s.create_guest_session("sp", "link", "g", false, false, 9000, "c", 1000));
  EXPECT_EQ(taken(), std::nullopt);
  const std::string c = s.create_guest_session("sp", "link", "Cy", false, false, 9000, "10.0.0.7", 1000);
  EXPECT_EQ(taken(), Keys{row("sp", c)}) << "marked again after the store was told it cannot say";
}

TEST(CollabLockout, FailuresLockAndRunOut) {
  GuestSessionStore s;
  constexpr std::uint64_t t0 = 1'000'000;
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(s.register_unlock_failure("sp", "c", t0 + i, 5, 30).locked);
  auto locked = s.register_unlock_failure("sp", "c", t0 + 5, 5, 30);
  EXPECT_TRUE(locked.locked);
  EXPECT_EQ(locked.value, 30000u);
  EXPECT_EQ(s.unlock_lock_remaining("sp", "c", t0 + 5 + 10000), 20000u);
  EXPECT_EQ(s.unlock_lock_remaining("other", "c", t0 + 6), 0u) << "another space is not locked";
  EXPECT_EQ(s.unlock_lock_remaining("sp", "c", t0 + 5 + 30000), 0u);
  auto after = s.register_unlock_failure("sp", "c", t0 + 5 + 30000, 5, 30);
  EXPECT_FALSE(after.locked);
  EXPECT_EQ(after.value, 1u) << "a run-out lock counts from one again";
  // A right passcode clears the count.
  s.register_unlock_failure("sp", "d", t0, 5, 30);
  s.register_unlock_failure("sp", "d", t0, 5, 30);
  s.clear_unlock_failures("sp", "d");
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.register_unlock_failure("sp", "d", t0, 5, 30).locked);

  // The shared rule: max 3, 60 s; failures while locked count and renew the lock.
  std::unordered_map<std::string, LockoutEntry> table;
  EXPECT_EQ(lockout_register_failure(table, "k", 0, 3, 60).value, 1u);
  EXPECT_EQ(lockout_register_failure(table, "k", 1000, 3, 60).value, 2u);
  auto l = lockout_register_failure(table, "k", 2000, 3, 60);
  EXPECT_TRUE(l.locked);
  EXPECT_EQ(table["k"].locked_until_ms, 62000u);
  EXPECT_EQ(table["k"].failures, 0u);
  for (std::uint64_t t : {10000, 11000}) EXPECT_FALSE(lockout_register_failure(table, "k", t, 3, 60).locked);
  EXPECT_TRUE(lockout_register_failure(table, "k", 12000, 3, 60).locked);
  EXPECT_EQ(table["k"].locked_until_ms, 72000u);
  EXPECT_EQ(lockout_register_failure(table, "k", 72001, 3, 60).value, 1u);
  EXPECT_TRUE(lockout_register_failure(table, "z", 0, 0, ~0ULL).locked) << "a maximum of 0 locks at once";
  EXPECT_EQ(table["z"].locked_until_ms, ~0ULL);
}

TEST(CollabRateWindow, SixAMinuteAndZeroCountsAsOne) {
  GuestSessionStore s;
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(s.check_rate_window("g", 6, 1000 + i));
  EXPECT_FALSE(s.check_rate_window("g", 6, 2000));
  EXPECT_TRUE(s.check_rate_window("g", 6, 61000));
  EXPECT_TRUE(s.check_rate_window("h", 0, 0));
  EXPECT_FALSE(s.check_rate_window("h", 0, 59999));
}

TEST(CollabSessions, HundredThousandVisitorsStayBounded) {
  GuestSessionStore s;
  std::uint64_t now = 1'000'000;
  std::size_t largest = 0;
  for (int i = 0; i < 100000; ++i, now += 100) {
    const std::string client = "10." + std::to_string(i / 65536) + "." + std::to_string((i / 256) % 256) + "." + std::to_string(i % 256);
    s.new_pre_session_token("sp", "link", now);
    s.register_unlock_failure("sp", client, now, 5, 30);
    s.check_rate_window("guest-" + client, 6, now);
    s.create_guest_session("sp", "link", "g", false, false, now + 60000, client, now);
    const auto z = s.sizes();
    largest = std::max({largest, z.pre_sessions, z.sessions, z.rate_windows, z.lockouts});
  }
  // Pre-sessions live 10 minutes: at one visit per 100 ms about 6000 are live at once.
  EXPECT_LT(largest, 40000u);
  s.purge(now + 600'000);
  const auto z = s.sizes();
  EXPECT_EQ(z.pre_sessions + z.sessions + z.sid_index + z.rate_windows + z.lockouts, 0u);
}

}  // namespace
