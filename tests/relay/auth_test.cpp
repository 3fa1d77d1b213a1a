// The account sign-out request against the fake relay service: the one POST it sends, and which
// statuses count as a revoked session.
#include <gtest/gtest.h>

#include "relay/auth.hpp"
#include "support.hpp"

using namespace veknative::relay;
using namespace vektest;

namespace {

RelaySession session_with(std::string token) {
  RelaySession s;
  s.base_url = "http://ignored.example";
  s.token = std::move(token);
  return s;
}

RevokeClient revoke_client(const std::string& base) {
  return {base, std::make_shared<veknative::net::HttpClient>()};
}

}  // namespace

TEST(RelaySignOut, SendsOneBodylessPostWithTheSessionBearer) {
  FakeRelay relay(json{{"routes", {{"logout", {{{"status", 204}, {"body", ""}}}}}}});
  auto r = revoke_platform_session(revoke_client(relay.base_url()), session_with("acct.tok en.sig"));
  ASSERT_TRUE(r) << r.error().display();
  auto sent = relay.requests("logout");
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/auth/logout");
  EXPECT_EQ(sent[0]["body"], "");
  EXPECT_EQ(sent[0]["headers"]["Authorization"], "Bearer acct.tok en.sig");
  EXPECT_EQ(relay.requests().size(), 1U);
}

TEST(RelaySignOut, StatusesThatCountAsRevokedAndThoseThatDoNot) {
  FakeRelay relay(json{{"routes",
                        {{"logout",
                          {{{"status", 404}, {"body", "gone"}},
                           {{"status", 401}, {"json", {{"error", "expired"}}}},
                           {{"status", 403}, {"body", ""}},
                           {{"status", 500}, {"json", {{"message", "boom"}}}},
                           {{"status", 402}, {"body", ""}}}}}}});
  auto client = revoke_client(relay.base_url());
  auto s = session_with("t");
  EXPECT_TRUE(revoke_platform_session(client, s));
  EXPECT_TRUE(revoke_platform_session(client, s));
  EXPECT_TRUE(revoke_platform_session(client, s));
  auto server = revoke_platform_session(client, s);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().kind, RelayError::Kind::Client);
  EXPECT_EQ(server.error().display(), "relay control plane rejected the request (500): logout rejected");
  auto payment = revoke_platform_session(client, s);
  ASSERT_FALSE(payment);
  EXPECT_EQ(payment.error().status, 402);
  EXPECT_EQ(relay.count("logout"), 5U) << "nothing is retried";
}

TEST(RelaySignOut, ATokenThatCannotBeAHeaderFailsBeforeSending) {
  FakeRelay relay;
  auto r = revoke_platform_session(revoke_client(relay.base_url()), session_with("acct\r\nX-Evil: 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RelayError::Kind::Network);
  EXPECT_TRUE(relay.requests().empty());
}

TEST(RelaySignOut, AnUnreachableServiceIsATransportFailure) {
  PortListener closed;
  std::string base = "http://127.0.0.1:" + std::to_string(closed.port());
  closed.close();
  auto r = revoke_platform_session(revoke_client(base), session_with("t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RelayError::Kind::Network);
  EXPECT_EQ(r.error().text.rfind("connection failed: ", 0), 0U) << r.error().text;
}
