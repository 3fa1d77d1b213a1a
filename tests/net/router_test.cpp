// Routes without sockets: pattern matching as a table, pattern errors, and what handle() answers
// (the route's response, 404, 405 with Allow, HEAD through GET, 400, 500).
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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

TEST(Router, RouteLimitsAndDeferredRoutes) {
  Router router;
  std::vector<std::thread> workers;
  ASSERT_TRUE(router.add("POST", "/small", [](const Request& r) { return Response::text(200, r.body); },
                         RouteLimits{64, nullptr}));
  ASSERT_TRUE(router.add("POST", "/rooms/{id}/say", [](const Request& r) { return Response::text(200, r.body); },
                         RouteLimits{4 << 20, [](const Request& head) -> std::optional<Response> {
                           if (head.param("id") != "ok") return Response::status_only(404);
                           if (head.header("X-Token") != "1") return Response::status_only(403);
                           if (!head.body.empty()) return Response::status_only(500);  // never seen
                           return std::nullopt;
                         }}));
  ASSERT_TRUE(router.add_deferred("GET", "/later", [&workers](Request r, Reply reply) {
    workers.emplace_back([r = std::move(r), reply = std::move(reply)] {
      reply(Response::text(200, "later " + std::string(r.query_value("n").value_or(""))));
      reply(Response::text(200, "twice"));  // ignored
    });
  }));
  ASSERT_TRUE(router.add_deferred("GET", "/dropped", [](Request, Reply) {}));
  ASSERT_TRUE(router.add_deferred("GET", "/throws", [](Request, Reply) -> void { throw std::runtime_error("no"); }));
  EXPECT_EQ(router.largest_body_limit(), std::size_t{4 << 20});

  struct Case {
    const char* method;
    const char* target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t limit;
    int refusal;  // 0: none
  };
  const Case heads[] = {
      {"POST", "/small", {}, 64, 0},
      {"POST", "/rooms/ok/say", {{"x-token", "1"}}, 4 << 20, 0},
      {"POST", "/rooms/ok/say", {{"X-Token", "01"}}, 4 << 20, 403},
      {"POST", "/rooms/no/say", {{"X-Token", "1"}}, 4 << 20, 404},
      {"GET", "/small", {}, 0, 0},      // 405 later: no route, no limit of its own
      {"POST", "/nowhere", {}, 0, 0},   // 404 later
      {"GET", "/later", {}, 0, 0},
  };
  for (const auto& c : heads) {
    Request head = request(c.method, c.target);
    head.headers = c.headers;
    auto d = router.check_head(head);
    EXPECT_EQ(d.body_limit, c.limit) << c.method << " " << c.target;
    EXPECT_EQ(d.refusal ? d.refusal->status : 0, c.refusal) << c.method << " " << c.target;
  }

  auto later = router.handle(request("GET", "/later?n=7"));
  EXPECT_EQ(later.status, 200);
  EXPECT_EQ(later.body, "later 7");
  EXPECT_EQ(router.handle(request("GET", "/dropped")).status, 500);  // a reply dropped uncalled
  EXPECT_EQ(router.handle(request("GET", "/throws")).status, 500);
  EXPECT_EQ(router.handle(request("HEAD", "/later?n=1")).body, "later 1");  // HEAD through GET
  EXPECT_EQ(router.handle(request("POST", "/later")).status, 405);
  for (auto& w : workers) w.join();
}
