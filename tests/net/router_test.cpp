// Routes without sockets: pattern matching as a table, pattern errors, and what handle() answers
// (the route's response, 404, 405 with Allow, HEAD through GET, 400, 500).
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/router.hpp"

using namespace veknative::net;

namespace {

Request request(std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  return r;
}

}  // namespace

TEST(Router, PatternsMatchAsTheTableSays) {
  struct Case {
    const char* pattern;
    const char* target;
    bool matches;
    std::map<std::string, std::string> params = {};
  };
  const Case cases[] = {
      {"/", "/", true},
      {"/", "/a", false},
      {"/api/rooms", "/api/rooms", true},
      {"/api/rooms", "/api/rooms/", false},
      {"/api/rooms/", "/api/rooms/", true},
      {"/api/rooms", "/api/Rooms", false},
      {"/api/rooms/{id}", "/api/rooms/42", true, {{"id", "42"}}},
      {"/api/rooms/{id}", "/api/rooms/a%20b", true, {{"id", "a b"}}},
      {"/api/rooms/{id}", "/api/rooms/a%2Fb", true, {{"id", "a/b"}}},
      {"/api/rooms/{id}", "/api/rooms", false},
      {"/api/rooms/{id}", "/api/rooms/", false},
      {"/api/rooms/{id}", "/api/rooms/42/x", false},
      {"/api/rooms/{id}", "/api/rooms/..", false},
      {"/api/rooms/{id}", "/api/rooms/.", false},
      {"/api/rooms/{id}", "/api/rooms/%2E%2E", false},
      {"/api/rooms/{id}/members/{member}", "/api/rooms/7/members/ann", true, {{"id", "7"}, {"member", "ann"}}},
      {"/assets/{file...}", "/assets/css/app.css", true, {{"file", "css/app.css"}}},
      {"/assets/{file...}", "/assets/app.js", true, {{"file", "app.js"}}},
      {"/assets/{file...}", "/assets/", false},
      {"/assets/{file...}", "/assets", false},
      {"/assets/{file...}", "/assets/a/../b", false},
      {"/assets/{file...}", "/assets/a//b", false},
      {"/x", "/x?y=1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " against " << c.target);
    auto pattern = Router::parse_pattern(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto split = split_target(c.target);
    ASSERT_TRUE(split);
    auto params = Router::match(*pattern, split->segments);
    EXPECT_EQ(params.has_value(), c.matches);
    if (params && c.matches) {
      EXPECT_EQ(*params, c.params);
    }
  }
}

TEST(Router, BadPatternsAreRefused) {
  for (const char* p : {"", "api", "/a/{", "/a/{}", "/a/{id", "/a/x{id}", "/a/{id}/{id}", "/a/{rest...}/b",
                        "/a/{...}", "/a/{a/b}"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(Router::parse_pattern(p));
  }
  Router r;
  EXPECT_FALSE(r.add("GET", "nope", [](const Request&) { return Response{}; }));
}

TEST(Router, HandleAnswersWithTheRouteOrTheRightRefusal) {
  Router r;
  ASSERT_TRUE(r.add("GET", "/rooms/{id}", [](const Request& q) {
    return Response::text(200, "room " + std::string(*q.param("id")) + " " +
                                   std::string(q.query_value("view").value_or("-")));
  }));
  ASSERT_TRUE(r.add("DELETE", "/rooms/{id}", [](const Request&) { return Response::status_only(204); }));
  ASSERT_TRUE(r.add("POST", "/boom", [](const Request&) -> Response { throw std::runtime_error("x"); }));

  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body = {};
    std::string allow = {};
  };
  const Case cases[] = {
      {"GET", "/rooms/9?view=full", 200, "room 9 full"},
      {"GET", "/rooms/9?view=a%26b", 200, "room 9 a&b"},
      {"HEAD", "/rooms/9", 200, "room 9 -"},
      {"DELETE", "/rooms/9", 204},
      {"PUT", "/rooms/9", 405, "405 Method Not Allowed", "GET, DELETE, HEAD"},
      {"GET", "/boom", 405, "405 Method Not Allowed", "POST"},
      {"POST", "/boom", 500, "500 Internal Server Error"},
      {"GET", "/nowhere", 404, "404 Not Found"},
      {"GET", "/rooms/..", 404, "404 Not Found"},
      {"GET", "no-slash", 400, "400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.target);
    Response res = r.handle(request(c.method, c.target));
    EXPECT_EQ(res.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(res.body, c.body);
    }
    EXPECT_EQ(std::string(res.header("Allow").value_or("")), c.allow);
  }
}

TEST(Router, WebSocketRoutesAreFoundForGetOnly) {
  Router r;
  ASSERT_TRUE(r.websocket("/ws/{room}", [](const Request&) -> std::variant<Response, WebSocketHandlers> {
    return WebSocketHandlers{};
  }));
  Request get = request("GET", "/ws/lobby");
  ASSERT_NE(r.find_websocket(get), nullptr);
  EXPECT_EQ(get.param("room"), "lobby");
  Request post = request("POST", "/ws/lobby");
  EXPECT_EQ(r.find_websocket(post), nullptr);
  Request other = request("GET", "/ws");
  EXPECT_EQ(r.find_websocket(other), nullptr);
}
