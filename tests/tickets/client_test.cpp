// The ticket service's requests against the scripted fake platform service on a loopback port:
// addresses, queries and bodies byte for byte with the Bearer header on each, and every way an
// exchange can fail.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_platform.hpp"
#include "tickets/client.hpp"
#include "tickets/reader.hpp"

using namespace veknative::tickets;
namespace base = veknative::base;
using fake_platform::FakePlatform;
using nlohmann::json;
using EK = TicketsError::Kind;

namespace {

PlatformSession session_for(const FakePlatform& f, std::string suffix = "") {
  return PlatformSession{f.base_url() + suffix, f.token()};
}

const std::string kApi = "/p/vek_platform_plugin/api";

}  // namespace

TEST(TicketsClient, EveryRequestIsSentAsTheServiceExpects) {
  FakePlatform f;
  PlatformSession s = session_for(f, "///");  // trailing slashes are dropped
  auto both = tickets_me_and_list(s);
  ASSERT_TRUE(both) << both.error().text;
  EXPECT_EQ(both->me.display, "Ada");
  ASSERT_EQ(both->page.tickets.size(), 2u);

  const std::string odd = "a/b c?é";
  ASSERT_TRUE(tickets_detail(s, odd));
  auto moved = tickets_transition(s, odd, "done");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->state, TicketStatus::Done);
  ASSERT_TRUE(tickets_run_start(s, odd));
  ASSERT_TRUE(tickets_run_finish(s, "R/1 é", true));
  ASSERT_TRUE(tickets_run_finish(s, "R-2", false));
  const std::string create_body = R"({"body":"","kind":"defect","priority":"P2","product_id":"p","title":"t"})";
  auto created = tickets_create(s, create_body);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->ticket_no, "T-3");
  ASSERT_TRUE(tickets_config_get(s, std::nullopt, std::nullopt, std::nullopt));
  ASSERT_TRUE(tickets_config_get(s, "prod a", "", "env/1"));
  auto written = tickets_config_write(s, "global", "*", "max_runs", " 4");
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->true_member("needs_review"));
  auto rate = tickets_success_rate(s);
  ASSERT_TRUE(rate);
  EXPECT_EQ(rate->success_rate, 0.75);

  struct Want {
    std::string method, path, query, body;
  };
  const Want want[] = {
      {"GET", kApi + "/me", "", ""},
      {"GET", kApi + "/tickets", "?page=1&page_size=50", ""},
      {"GET", kApi + "/tickets/a%2Fb%20c%3F%C3%A9", "", ""},
      {"POST", kApi + "/tickets/a%2Fb%20c%3F%C3%A9/transition", "", R"({"note":null,"status":"done"})"},
      {"POST", kApi + "/runs", "", R"({"branch":"vek/a/b c?é","profile":"product","ticket_no":"a/b c?é"})"},
      {"POST", kApi + "/runs/R%2F1%20%C3%A9/finish", "", R"({"result":{},"status":"succeeded","validations":[]})"},
      {"POST", kApi + "/runs/R-2/finish", "", R"({"result":{},"status":"failed","validations":[]})"},
      {"POST", kApi + "/tickets", "", create_body},
      {"GET", kApi + "/config", "", ""},
      {"GET", kApi + "/config", "?product=prod%20a&env=env%2F1", ""},
      {"POST", kApi + "/config", "", R"({"key":"max_runs","scope":"global","scope_ref":"*","value":" 4"})"},
      {"GET", kApi + "/success-rate", "", ""},
  };
  auto got = f.requests();
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]["method"], want[i].method) << i;
    EXPECT_EQ(got[i]["path"], want[i].path) << i;
    EXPECT_EQ(got[i]["query"], want[i].query) << i;
    EXPECT_EQ(got[i]["body"], want[i].body) << i;
    EXPECT_EQ(got[i]["authorization"], "Bearer tok-1") << i;
    if (want[i].method == "POST") {
      EXPECT_EQ(got[i]["content_type"], "application/json") << i;
    }
  }
  EXPECT_EQ(f.requests("ticket")[0]["segment"], odd);
}

TEST(TicketsClient, ListAndScopeQueries) {
  EXPECT_EQ(ticket_list_query(1, 50, std::nullopt, std::nullopt, std::nullopt), "?page=1&page_size=50");
  EXPECT_EQ(ticket_list_query(2, 10, "defect", "", "  disk full "), "?page=2&page_size=10&kind=defect&q=disk%20full");
  EXPECT_EQ(ticket_list_query(-1, 0, " a", "running", "   "), "?page=-1&page_size=0&kind=%20a&state=running");
  EXPECT_EQ(config_scope_query(std::nullopt, std::nullopt, "e 1"), "?env=e%201");
  EXPECT_EQ(config_scope_query("p", "r", "e"), "?product=p&repo=r&env=e");
  EXPECT_EQ(config_scope_query("", std::nullopt, ""), "");
  EXPECT_EQ(encode_path_segment("Az09-._~ /+é"), "Az09-._~%20%2F%2B%C3%A9");
  EXPECT_EQ(platform_url("https://h/base//", "/api/me"), "https://h/base/p/vek_platform_plugin/api/me");
}

TEST(TicketsClient, FailedExchangesAndRefusedReplies) {
  FakePlatform f;
  PlatformSession s = session_for(f);
  // The identity refused: no list request follows.
  f.route("me", json::array({{{"status", 401}, {"body", "<html>login</html>"}, {"content_type", "text/html"}}}));
  auto expired = tickets_me_and_list(s);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().kind, EK::SessionExpired);
  EXPECT_TRUE(f.requests("tickets").empty());
  // The identity given, the list down: the error alone.
  f.route("me", json::array({{{"json", {{"ok", true}, {"data", {{"user_id", "u"}}}}}}}));
  f.route("tickets", json::array({{{"status", 503}, {"body", "<html>down</html>"}, {"content_type", "text/html"}}}));
  auto down = tickets_me_and_list(s);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), (TicketsError{EK::Unavailable, "HTTP 503"}));

  struct Case {
    json reply;
    EK kind;
    std::string text;
  };
  const Case cases[] = {
      {{{"status", 403}, {"body", ""}}, EK::Forbidden, "forbidden"},
      {{{"status", 403}, {"json", {{"ok", false}, {"error", "no"}}}}, EK::Forbidden, "no"},
      {{{"status", 200}, {"json", {{"ok", false}}}}, EK::Forbidden, "request failed"},
      {{{"status", 200}, {"body", "not json"}}, EK::BadResponse, "HTTP 200: the reply is not valid JSON"},
      {{{"status", 200}, {"body_hex", "fffe00"}}, EK::BadResponse, "HTTP 200: the reply is not valid JSON"},
      {{{"drop", true}}, EK::Network, ""},
  };
  for (const Case& c : cases) {
    f.route("success-rate", json::array({c.reply}));
    auto r = tickets_success_rate(s);
    ASSERT_FALSE(r) << c.reply;
    EXPECT_EQ(r.error().kind, c.kind) << c.reply;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text, c.text) << c.reply;
    }
  }
  // A good envelope under 404 is a success; bytes that are not UTF-8 read as U+FFFD.
  f.route("me", json::array({{{"status", 404}, {"json", {{"ok", true}, {"data", {{"user_id", "u4"}}}}}}}));
  auto found = tickets_me(s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user_id, "u4");
  const std::string hex_body = "7b226f6b223a747275652c2264617461223a7b22757365725f6964223a2261ff227d7d";
  f.route("me", json::array({{{"body_hex", hex_body}}}));
  auto mended = tickets_me(s);
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->user_id, "a\xEF\xBF\xBD");

  // A token other than the one issued is refused by the service.
  PlatformSession wrong = s;
  wrong.token = "tok-2";
  f.route("me", json::array());
  auto refused = tickets_me(wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EK::SessionExpired);
}

TEST(TicketsClient, NothingIsSentWithoutAUsableAddressOrToken) {
  FakePlatform f;
  for (PlatformSession bad : {PlatformSession{"", "tok-1"}, PlatformSession{"ftp://127.0.0.1", "tok-1"},
                              PlatformSession{f.base_url(), "tok-1\r\nX-Injected: 1"}}) {
    auto r = tickets_me(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EK::Network);
    EXPECT_EQ(r.error().text.find("tok-1"), std::string::npos);  // the token is never shown
  }
  EXPECT_TRUE(f.requests().empty());
  // A refused port.
  PlatformSession closed{"http://127.0.0.1:1", "tok-1"};
  auto r = tickets_me(closed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EK::Network);
}

TEST(TicketsClient, TimeLimitsEndSlowExchanges) {
  FakePlatform f(json{{"routes", {{"me", {{{"delay_ms", 3000}}}}, {"create", {{{"delay_ms", 3000}}}}}}});
  PlatformSession s = session_for(f);
  s.time_limit = std::chrono::milliseconds(300);
  s.create_time_limit = std::chrono::milliseconds(600);
  auto t0 = std::chrono::steady_clock::now();
  auto me = tickets_me(s);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, EK::Network);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500));
  auto created = tickets_create(s, "{}");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, EK::Network);
  // The create limit is its own: a reply inside it arrives.
  f.route("create", json::array({{{"delay_ms", 400}}}));
  EXPECT_TRUE(tickets_create(s, R"({"kind":"defect"})"));
}

// The limits a session has unless the caller gives its own: 15 s for a request, 20 s for a
// creation (the exchanges above show each limit ends its own requests only).
TEST(TicketsTimeLimits, ASessionWaitsFifteenSecondsAndTwentyToCreate) {
  const PlatformSession plain{"http://127.0.0.1:1", "tok-1"};
  EXPECT_EQ(plain.time_limit, std::chrono::seconds(15));
  EXPECT_EQ(plain.create_time_limit, std::chrono::seconds(20));
}
