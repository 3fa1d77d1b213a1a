// Access grants and device sign-ins on their real files under a pinned clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "cast/grant.hpp"
#include "cast/login.hpp"
#include "cast/store_file.hpp"
#include "cast_test_support.hpp"

namespace veknative::cast {
namespace {

using vektest::CastRoot;
using vektest::PinnedClock;

bool all_digits(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool lower_hex(const std::string& s, std::size_t n) {
  return s.size() == n &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct GrantTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{2'000'000};
  fs::path path = grants_path();
};

TEST(CastGrantExpiry, MinutesAreCapped) {
  struct Row { std::uint64_t minutes, secs; };
  for (auto r : std::vector<Row>{{0, 60}, {1, 60}, {120, 7200}, {121, 7200}, {UINT64_MAX, 7200}, {15, 900}})
    EXPECT_EQ(grant_expiry_from(1000, r.minutes), 1000 + r.secs) << r.minutes;
  PinnedClock clock(0);
  EXPECT_EQ(grant_expiry_time(0), 60u);
}

TEST(CastCodes, SixDigitsKeepLeadingZeros) {
  bool saw_leading_zero = false;
  for (int i = 0; i < 2000; ++i) {
    std::string c = random_six_digits();
    ASSERT_TRUE(all_digits(c, 6)) << c;
    saw_leading_zero |= c[0] == '0';
  }
  EXPECT_TRUE(saw_leading_zero);
}

TEST_F(GrantTest, OpenClaimSeatsAndTokens) {
  EXPECT_TRUE(list_grants(path)->empty());
  auto g = open_grant(path, "desk/main", 0, 0).value();
  EXPECT_TRUE(all_digits(g.code, 6));
  EXPECT_EQ(g.id.rfind("gr_", 0), 0u);
  EXPECT_TRUE(lower_hex(g.id.substr(3), 8));
  EXPECT_EQ(g.expires_at, clock.now() + 60);
  EXPECT_EQ(g.max_guests, 1u);
  EXPECT_EQ(g.qr_payload, "veknative://grant?c=" + g.code + "&d=desk/main");
  EXPECT_EQ(load_grants(path)->version, 1u);

  auto long_one = open_grant(path, "tv/main", 500, 2).value();
  EXPECT_EQ(long_one.expires_at, clock.now() + 7200);
  auto a = claim_grant(path, " \n" + long_one.code + "\t", "Ann", std::nullopt);
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(lower_hex(a->guest_token, 32));
  EXPECT_TRUE(claim_grant(path, long_one.code, "Ann", std::nullopt).ok());
  EXPECT_EQ(claim_grant(path, long_one.code, "Bo", std::nullopt).error().message, "no seats");
  std::string stored = vektest::read_text(path);
  EXPECT_EQ(stored.find(a->guest_token), std::string::npos);  // only the digest is kept

  auto found = grant_by_guest_token(path, a->guest_token).value();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first.id, long_one.id);
  EXPECT_EQ(found->second.name, "Ann");
  EXPECT_FALSE(grant_by_guest_token(path, "0123456789abcdef0123456789abcdef")->has_value());
  if (long_one.code[0] == '0') {
    EXPECT_EQ(claim_grant(path, long_one.code.substr(1), "x", std::nullopt).error().message, "unknown code");
  }
  EXPECT_EQ(claim_grant(path, "abcdef", "x", std::nullopt).error().message, "unknown code");
}

// A wrong code names no grant, so it spends the budget of every live one; a spent budget locks the
// grant's code (the right code too) until the owner opens a new grant for the display.
TEST_F(GrantTest, WrongCodesSpendEveryLiveGrantsBudgetUntilTheOwnerRenews) {
  // A guesser who never sees the code gets at most the budget's guesses at a million codes.
  EXPECT_LT(static_cast<double>(kGrantGuessBudget) / kGrantCodeSpace, 1.0 / 10'000);
  auto a = open_grant(path, "desk/main", 15, 1).value();
  auto b = open_grant(path, "tv/main", 15, 1).value();
  std::string wrong = "000000";
  for (int n = 0; wrong == a.code || wrong == b.code; ++n) wrong = fmt::format("{:06}", n);
  for (std::uint32_t i = 0; i < kGrantGuessBudget; ++i) {
    EXPECT_EQ(claim_grant(path, wrong, "x", std::nullopt).error().message, "unknown code");
    EXPECT_EQ(list_grants(path).value()[0].code_locked, i + 1 == kGrantGuessBudget);
  }
  EXPECT_EQ(claim_grant(path, a.code, "Ann", std::nullopt).error().message, "code locked");
  EXPECT_EQ(claim_grant(path, b.code, "Ann", std::nullopt).error().message, "code locked");
  EXPECT_NE(vektest::read_text(path).find(R"("failedClaims": 20)"), std::string::npos);
  // More wrong codes change nothing further (and write nothing).
  std::string locked_file = vektest::read_text(path);
  EXPECT_EQ(claim_grant(path, wrong, "x", std::nullopt).error().message, "unknown code");
  EXPECT_EQ(vektest::read_text(path), locked_file);
  auto renewed = open_grant(path, "desk/main", 15, 1).value();
  EXPECT_FALSE(renewed.code_locked);
  EXPECT_TRUE(claim_grant(path, renewed.code, "Ann", std::nullopt).ok());
  // A guest's name is cut to a sane length.
  auto c = open_grant(path, "pad/main", 15, 1).value();
  ASSERT_TRUE(claim_grant(path, c.code, std::string(500, 'g'), std::nullopt).ok());
  EXPECT_EQ(load_grants(path)->grants.back().guests.at(0).name, std::string(kGuestNameChars, 'g'));
}

TEST_F(GrantTest, ALiveGrantWinsOverAnEndedOneWithTheSameCode) {
  vektest::write_file(path, R"({"version":1,"grants":[)"
    R"({"id":"gr_old","displayId":"tv/main","code":"123456","state":"revoked","maxGuests":1,"createdAt":0,"expiresAt":10,"guests":[]},)"
    R"({"id":"gr_new","displayId":"tv/main","code":"123456","state":"active","maxGuests":1,"createdAt":1,"expiresAt":9999999999,"guests":[]}]})");
  EXPECT_EQ(claim_grant(path, "123456", "Ann", std::nullopt).value().grant_id, "gr_new");
}

TEST_F(GrantTest, NewGrantRevokesTheDisplaysLiveOne) {
  auto first = open_grant(path, "desk/main", 15, 1).value();
  auto second = open_grant(path, "desk/main", 15, 1).value();
  EXPECT_EQ(claim_grant(path, first.code, "x", std::nullopt).error().message, "code expired");
  EXPECT_EQ(active_grant_for_display(path, "desk/main")->value().id, second.id);
  auto list = list_grants(path).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, second.id);
}

TEST_F(GrantTest, ExpirySweepAtExpiresAt) {
  auto g = open_grant(path, "desk/main", 1, 1).value();
  auto token = claim_grant(path, g.code, "x", std::nullopt).value().guest_token;
  clock.advance(59);
  EXPECT_TRUE(grant_by_guest_token(path, token)->has_value());
  clock.advance(1);
  EXPECT_FALSE(grant_by_guest_token(path, token)->has_value());
  EXPECT_TRUE(list_grants(path)->empty());
  EXPECT_NE(vektest::read_text(path).find("\"expired\""), std::string::npos);
  EXPECT_FALSE(active_grant_for_display(path, "desk/main")->has_value());
  EXPECT_EQ(claim_grant(path, g.code, "x", std::nullopt).error().message, "code expired");
  EXPECT_EQ(revoke_grant(path, g.id)->id, g.id);
  EXPECT_TRUE(revoke_grant(path, g.id).ok());
  EXPECT_NE(vektest::read_text(path).find("\"revoked\""), std::string::npos);
  EXPECT_EQ(revoke_grant(path, "gr_nothere").error().message, "unknown grant");
}

TEST_F(GrantTest, EqualCreationTimesPickTheLaterInTheFile) {
  vektest::write_file(path, R"({"version":1,"grants":[)"
    R"({"id":"gr_1","displayId":"d/m","code":"111111","state":"active","maxGuests":1,"createdAt":5,"expiresAt":9999999999},)"
    R"({"id":"gr_2","displayId":"d/m","code":"222222","state":"active","maxGuests":1,"createdAt":5,"expiresAt":9999999999}]})");
  EXPECT_EQ(active_grant_for_display(path, "d/m")->value().id, "gr_2");
}

TEST_F(GrantTest, PlainStoredTokensStillMatch) {
  vektest::write_file(path, R"({"version":1,"grants":[)"
    R"({"id":"gr_1","displayId":"d/m","code":"111111","state":"active","maxGuests":1,"createdAt":5,)"
    R"("expiresAt":9999999999,"guests":[{"name":"old","token":"0123456789abcdef0123456789abcdef","claimedAt":6}]}]})");
  EXPECT_EQ(grant_by_guest_token(path, "0123456789abcdef0123456789abcdef")->value().second.name, "old");
}

struct LoginTest : ::testing::Test {
  CastRoot root;
  PinnedClock clock{3'000'000};
  fs::path path = devices_path();
};

TEST_F(LoginTest, OpenPollApprove) {
  auto open = login_device_qr(path, "TV", "tv").value();
  EXPECT_TRUE(all_digits(open.user_code, 6));
  EXPECT_TRUE(lower_hex(open.device_code, 32));
  EXPECT_EQ(open.device_code[12], '4');
  EXPECT_EQ(open.expires_in, 120u);
  EXPECT_EQ(open.qr_payload, "veknative://tv-login?c=" + open.user_code + "&r=local");
  auto file = load_login_file(path).value();
  ASSERT_EQ(file.pending.size(), 1u);
  EXPECT_EQ(file.pending[0].expires_at, clock.now() + 120);
  EXPECT_EQ(file.pending[0].attempts, 0);

  EXPECT_EQ(poll_device_login(path, open.device_code)->value().state, LoginState::Pending);
  EXPECT_FALSE(poll_device_login(path, " " + open.device_code)->has_value());
  std::string upper = open.device_code;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  if (upper != open.device_code) {
    EXPECT_FALSE(poll_device_login(path, upper)->has_value());
  }

  auto dev = approve_device_login(path, "  " + open.user_code + "\n").value();
  EXPECT_EQ(dev.id.rfind("dev_", 0), 0u);
  EXPECT_TRUE(lower_hex(dev.token, 32));
  auto polled = poll_device_login(path, open.device_code)->value();
  EXPECT_EQ(polled.state, LoginState::Approved);
  EXPECT_EQ(polled.device, dev);
  auto second = approve_device_login(path, open.user_code).value();
  EXPECT_NE(second.token, dev.token);
  EXPECT_EQ(device_by_token(path, dev.token)->value(), dev);
  EXPECT_EQ(device_by_token(path, second.token)->value(), second);
  EXPECT_EQ(poll_device_login(path, open.device_code)->value().device, second);
  EXPECT_EQ(paired_devices(path)->size(), 2u);
  EXPECT_FALSE(device_by_token(path, "")->has_value());
}

TEST_F(LoginTest, ExpiryAttemptsAndUnknownCodes) {
  auto open = login_device_qr(path, "TV", "tv").value();
  clock.advance(119);
  std::string before = vektest::read_text(path);
  EXPECT_EQ(poll_device_login(path, open.device_code)->value().state, LoginState::Pending);
  EXPECT_EQ(vektest::read_text(path), before);
  clock.advance(1);
  EXPECT_EQ(poll_device_login(path, open.device_code)->value().state, LoginState::Expired);
  EXPECT_NE(vektest::read_text(path), before);
  std::string after = vektest::read_text(path);
  EXPECT_EQ(approve_device_login(path, "999999x").error().message, "unknown code");
  EXPECT_EQ(vektest::read_text(path), after);
  EXPECT_EQ(approve_device_login(path, open.user_code).error().message, "code expired");

  vektest::write_file(path, R"({"version":7,"pending":[)"
    R"({"deviceCode":"a","userCode":"123456","name":"n","platform":"p","state":"pending","attempts":5,"createdAt":0,"expiresAt":9999999999},)"
    R"({"deviceCode":"b","userCode":"654321","name":"n","platform":"p","state":"pending","attempts":4,"createdAt":0,"expiresAt":9999999999}],"devices":[]})");
  EXPECT_EQ(approve_device_login(path, "123456").error().message, "too many attempts");
  EXPECT_TRUE(approve_device_login(path, "654321").ok());
  EXPECT_EQ(load_login_file(path)->version, 7u);
}

// An approval names exactly one live sign-in: codes repeat only after their sign-in ended, and an
// ended sign-in with the approved code is never the one approved.
TEST_F(LoginTest, AnApprovalReachesTheOneLiveSignInWithItsCode) {
  vektest::write_file(path, R"({"version":1,"pending":[)"
    R"({"deviceCode":"a","userCode":"123456","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":0,"expiresAt":2999990},)"
    R"({"deviceCode":"b","userCode":"123456","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":0,"expiresAt":9999999999}],"devices":[]})");
  EXPECT_TRUE(approve_device_login(path, "123456").ok());
  EXPECT_EQ(poll_device_login(path, "a")->value().state, LoginState::Expired);
  EXPECT_EQ(poll_device_login(path, "b")->value().state, LoginState::Approved);

  // The code source repeats itself: a second sign-in while the first waits gets another code.
  std::vector<std::string> codes = {"111111", "111111", "222222", "111111"};
  std::size_t next = 0;
  pin_codes_for_tests([&]() -> std::optional<std::string> { return next < codes.size() ? codes[next++] : std::string("333333"); });
  auto first = login_device_qr(path, "attacker", "x").value();
  auto second = login_device_qr(path, "TV", "tv").value();
  EXPECT_EQ(first.user_code, "111111");
  EXPECT_EQ(second.user_code, "222222");
  approve_device_login(path, second.user_code).value();
  EXPECT_EQ(poll_device_login(path, first.device_code)->value().state, LoginState::Pending);
  EXPECT_EQ(poll_device_login(path, second.device_code)->value().state, LoginState::Approved);
  // Once the first has expired its code may come again, and approving it reaches the new one.
  clock.advance(kLoginLifetimeSecs);
  auto third = login_device_qr(path, "TV2", "tv").value();
  EXPECT_EQ(third.user_code, "111111");
  EXPECT_EQ(approve_device_login(path, "111111")->name, "TV2");
  EXPECT_EQ(poll_device_login(path, first.device_code)->value().state, LoginState::Expired);
  pin_codes_for_tests(nullptr);
}

TEST_F(LoginTest, TheStoreStaysBoundedUnderAFloodOfSignIns) {
  const std::string long_name(1000, 'n');
  std::size_t refused = 0;
  for (int i = 0; i < 300; ++i) {
    auto open = login_device_qr(path, long_name, long_name);
    if (!open) {
      EXPECT_EQ(open.error().message, "too many sign-ins");
      ++refused;
    }
  }
  EXPECT_EQ(refused, 300 - kMaxLogins);
  auto file = load_login_file(path).value();
  EXPECT_EQ(file.pending.size(), kMaxLogins);
  EXPECT_EQ(file.pending[0].name, std::string(kDeviceTextChars, 'n'));
  EXPECT_EQ(file.pending[0].platform, std::string(kDeviceTextChars, 'n'));
  EXPECT_LT(fs::file_size(path), kMaxLogins * 1024);
  // Expired sign-ins make room for new ones, and leave the file a while after their end.
  clock.advance(kLoginLifetimeSecs);
  ASSERT_TRUE(login_device_qr(path, "TV", "tv").ok());
  EXPECT_EQ(load_login_file(path)->pending.size(), kMaxLogins);
  clock.advance(kEndedLoginKeepSecs);
  ASSERT_TRUE(login_device_qr(path, "TV", "tv").ok());
  EXPECT_EQ(load_login_file(path)->pending.size(), 2u);
}

// Sign-ins that ran out long ago leave the file at the next read or write of any kind, also those
// still marked as waiting (nobody swept them when their time ran out).
TEST_F(LoginTest, SignInsThatEndedLongAgoLeaveTheFileAtAnyReadOrWrite) {
  const std::uint64_t two_days_ago = clock.now() - 2 * 86400;
  const std::string stale = fmt::format(
      R"({{"version":1,"pending":[)"
      R"({{"deviceCode":"a","userCode":"111111","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":{0},"expiresAt":{1}}},)"
      R"({{"deviceCode":"b","userCode":"222222","name":"n","platform":"p","state":"expired","attempts":0,"createdAt":{0},"expiresAt":{1}}},)"
      R"({{"deviceCode":"c","userCode":"333333","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":{0},"expiresAt":{1}}}],)"
      R"("devices":[{{"id":"dev_1","name":"TV","platform":"tv","token":"0123456789abcdef0123456789abcdef","approvedAt":1}}]}})",
      two_days_ago - 120, two_days_ago);
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"an open", [&] { ASSERT_TRUE(login_device_qr(path, "TV", "tv").ok()); }},
      {"a poll", [&] { EXPECT_EQ(poll_device_login(path, "a")->has_value(), false); }},
      {"a list", [&] { EXPECT_EQ(paired_devices(path)->size(), 1u); }},
      {"a token check", [&] { EXPECT_TRUE(device_by_token(path, "0123456789abcdef0123456789abcdef")->has_value()); }},
      {"an approval", [&] { EXPECT_FALSE(approve_device_login(path, "999999").ok()); }},
  };
  for (const auto& [what, operation] : operations) {
    vektest::write_file(path, stale);
    operation();
    auto file = load_login_file(path).value();
    EXPECT_TRUE(std::none_of(file.pending.begin(), file.pending.end(),
                             [](const auto& p) { return p.device_code.size() == 1; }))
        << what << ": " << vektest::read_text(path);
    EXPECT_EQ(file.devices.size(), 1u) << what;
  }
}

// Token checks are answered from an index of the file, read again when the file is replaced: a
// file damaged in place (same inode, size and time) is not even read.
TEST_F(LoginTest, TokenChecksUseAnIndexReadAgainWhenTheFileIsReplaced) {
  auto first = approve_device_login(path, login_device_qr(path, "TV", "tv")->user_code).value();
  EXPECT_EQ(device_by_token(path, first.token)->value(), first);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out << std::string(static_cast<std::size_t>(before.st_size), 'x');
  }
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(device_by_token(path, first.token)->value(), first);
  EXPECT_FALSE(device_by_token(path, "0123456789abcdef0123456789abcdef")->has_value());
  // Another writer replaces the file: the new device is found, the removed one no longer.
  LoginFile replaced;
  replaced.devices.push_back(PairedDevice{"dev_2", "Pad", "pad", "fedcba9876543210fedcba9876543210", 1});
  ASSERT_TRUE(save_login_file(path, replaced).ok());
  EXPECT_FALSE(device_by_token(path, first.token)->has_value());
  EXPECT_EQ(device_by_token(path, "fedcba9876543210fedcba9876543210")->value().id, "dev_2");
}

TEST_F(LoginTest, ClockBefore1970) {
  clock.set(0);
  ASSERT_TRUE(login_device_qr(path, "TV", "tv").ok());
  auto p = load_login_file(path)->pending.at(0);
  EXPECT_EQ(p.created_at, 0u);
  EXPECT_EQ(p.expires_at, 120u);
}

}  // namespace
}  // namespace veknative::cast
