// Access grants and device sign-ins on their real files under a pinned clock.
#include <gtest/gtest.h>

#include "cast/grant.hpp"
#include "cast/login.hpp"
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

TEST_F(LoginTest, EarlierSignInWithTheSameCodeDecides) {
  vektest::write_file(path, R"({"version":1,"pending":[)"
    R"({"deviceCode":"a","userCode":"123456","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":0,"expiresAt":10},)"
    R"({"deviceCode":"b","userCode":"123456","name":"n","platform":"p","state":"pending","attempts":0,"createdAt":0,"expiresAt":9999999999}],"devices":[]})");
  EXPECT_EQ(approve_device_login(path, "123456").error().message, "code expired");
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
