// The small readers of guest requests: Origin against Host, cookies, client labels, request ids,
// the link query and HTML escaping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "collab/guest_server/guest_http.hpp"

using namespace veknative::collab;
using json = nlohmann::json;

TEST(GuestHttp, OriginAgainstHost) {
  struct Case {
    std::optional<std::string> origin, host;
    bool pass;
  } cases[] = {
      {std::nullopt, "h", true},
      // An Origin that is sent must name this page: an opaque one, or one that is no URL, does not.
      {"null", "h", false},
      {"NULL", "h", false},
      {"not a url", "h", false},
      {"http://pc:80", "PC", true},
      {"http://pc:80", "pc:8080", false},
      {"https://h:443", "h:443", true},
      {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
      {"http://127.0.0.2:8080", "127.0.0.1:8080", false},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://h", std::nullopt, false},
      {"http://h\x80", "x", false},
      {"file://", "h", false},
      {"https://h", "h:80", false},
  };
  for (const auto& c : cases) {
    veknative::net::HeaderList h;
    if (c.origin) h.emplace_back("Origin", *c.origin);
    if (c.host) h.emplace_back("Host", *c.host);
    auto e = check_same_origin(h);
    EXPECT_EQ(!e, c.pass) << c.origin.value_or("-") << " vs " << c.host.value_or("-");
    if (e) {
      EXPECT_EQ(e->code, "origin");
    }
  }
  EXPECT_EQ(check_csrf_header({{"X-Collab", "2"}})->code, "csrf");
  EXPECT_FALSE(check_csrf_header({{"x-collab", "1"}}));
}

TEST(GuestHttp, CookiesAndLabels) {
  struct Case {
    std::string header;
    std::optional<std::string> value;
  } cases[] = {
      {"a=1; vekn_collab=abc", "abc"},
      {"a=1;  vekn_collab = abc  ", "abc"},
      {"flag; vekn_collab=abc", std::nullopt},
      {"a=1;;vekn_collab=abc", std::nullopt},
      {"vekn_collab=a=b", "a=b"},
      {"VEKN_COLLAB=x", std::nullopt},
      {"vekn_collab_pre=p", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cookie_value({{"Cookie", c.header}}, "vekn_collab"), c.value) << c.header;
  EXPECT_EQ(client_label({{"X-Collab-Client", std::string(100, 'v')}}), std::string(64, 'v'));
  EXPECT_FALSE(client_label({{"x-collab-client", "   "}}));
  EXPECT_FALSE(client_label({{"x-collab-client", "ab\x80"}}));
  EXPECT_EQ(client_label({{"x-collab-client", "  desk 1 "}}), "desk 1");
}

TEST(GuestHttp, RequestIds) {
  std::optional<GuestApiError> e;
  for (const json& body : {json::object(), json{{"requestId", nullptr}}, json{{"requestId", 42}}, json::array()}) {
    auto id = read_request_id(body, e);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
  }
  EXPECT_EQ(read_request_id(json{{"requestId", "  ab-_9 "}}, e), "ab-_9");
  EXPECT_EQ(read_request_id(json{{"requestId", std::string(64, 'a')}}, e), std::string(64, 'a'));
  for (const char* bad : {"", "   ", "a.b", "é", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    e.reset();
    EXPECT_FALSE(read_request_id(json{{"requestId", bad}}, e)) << bad;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "requestId must be 1-64 letters, digits, '-' or '_'");
  }
}

TEST(GuestHttp, QueryAndEscapes) {
  struct Case {
    std::string query, name;
    std::optional<std::string> value;
  } cases[] = {
      {"x=1&t=abc", "t", "abc"},    {"T=abc", "t", std::nullopt}, {"t", "t", ""},
      {"t=a+b%2f%zz%4", "t", "a b/%zz%4"}, {"&&t=1", "t", "1"},  {"t=%ff", "t", "\xEF\xBF\xBD"},
      {"t=1&t=2", "t", "1"},        {"", "t", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query;
  EXPECT_EQ(html_escape("&amp;<a href=\"x\">'"), "&amp;amp;&lt;a href=&quot;x&quot;&gt;&#39;");
  EXPECT_TRUE(is_https_request({{"X-Forwarded-Proto", "HTTPS"}}));
  EXPECT_FALSE(is_https_request({{"X-Forwarded-Proto", " https"}}));
}
