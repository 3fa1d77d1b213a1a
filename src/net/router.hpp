// Routes: (method, path pattern) → handler from a request value to a response value. Patterns are
// literal segments and named ones: "/api/rooms/{id}" matches "/api/rooms/42" with id = "42"; a
// last segment "{name...}" takes the rest of the path ("/assets/{file...}"). Matching works on
// decoded segments; a named segment never matches "", "." or "..".
// A route may carry limits of its own (a body limit and a check on the head, both decided before a
// body byte is read) and may answer later, from another thread (a deferred route).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "net/http_message.hpp"
#include "net/websocket_session.hpp"

namespace veknative::net {

using Handler = std::function<Response(const Request&)>;
// The answer of a deferred route: call it once, from any thread. A reply dropped uncalled answers
// 500; a second call is ignored.
using Reply = std::function<void(Response)>;
using DeferredHandler = std::function<void(Request, Reply)>;

struct RouteLimits {
  std::size_t body_limit = 0;  // bytes; 0: the listener's
  // Runs on the head alone (method, target, path, query, params, headers, peer; the body empty)
  // before a body byte is read; a response refuses the request and the connection closes.
  std::function<std::optional<Response>(const Request& head)> head_check;
};

// What the head of a request decides before its body is read.
struct HeadDecision {
  std::optional<Response> refusal;
  std::size_t body_limit = 0;  // 0: the listener's
  // GET and HEAD take no body, whichever route answers them: one they announce is refused (413)
  // before a byte of it is read.
  bool takes_body = true;
};
// Decides on a WebSocket upgrade: a response refuses it (401, 403, …), handlers accept it.
using WebSocketRoute = std::function<std::variant<Response, WebSocketHandlers>(const Request&)>;

class Router {
 public:
  // Errors for a pattern that does not start with "/", has an empty or unclosed name, a "..."
  // name before the end, or repeats a name. A GET route also answers HEAD unless HEAD has one.
  Status add(std::string method, std::string_view pattern, Handler handler, RouteLimits limits = {});
  Status add_deferred(std::string method, std::string_view pattern, DeferredHandler handler, RouteLimits limits = {});
  Status websocket(std::string_view pattern, WebSocketRoute route);
  // Answers every request that no pattern takes (in place of the 404, 405 and 400 above), for a
  // server with its own error replies; it sees the request as it came, target included.
  void fallback(Handler handler) { fallback_ = std::move(handler); }

  // Fills the request's path, query and params from its target and runs the matching handler. 404 when no pattern
  // matches the path, 405 with an "Allow" header when patterns match but not for this method, 400 when the target is
  // not in origin form, 500 when the handler throws. `done` is called once: at once for a plain route, whenever the
  // handler replies for a deferred one (maybe on another thread).
  void dispatch(Request request, Reply done) const;
  // The same, waiting for a deferred route's reply (tests and callers without a loop).
  Response handle(Request request) const;

  // The route's limits for a request whose head alone has arrived: its head check's refusal and
  // its body limit. Requests no route takes get neither (the handling above answers them).
  HeadDecision check_head(const Request& head) const;
  // The largest body limit any route asks for (0 when none has one of its own).
  std::size_t largest_body_limit() const { return largest_body_limit_; }

  // The WebSocket route for a request (GET with upgrade headers); fills its params.
  const WebSocketRoute* find_websocket(Request& request) const;

  struct Segment {
    std::string text;  // the literal, or the name of a named segment
    bool named = false;
    bool rest = false;
  };
  // The matched params, or none. Exposed for the fuzz target and the table tests.
  static std::optional<std::map<std::string, std::string>> match(const std::vector<Segment>& pattern,
                                                                 const std::vector<std::string>& segments);
  static Result<std::vector<Segment>> parse_pattern(std::string_view pattern);

 private:
  struct Route {
    std::string method;
    std::vector<Segment> pattern;
    Handler handler;
    DeferredHandler deferred;
    RouteLimits limits;
  };
  struct SocketRoute {
    std::vector<Segment> pattern;
    WebSocketRoute route;
  };
  std::vector<Route> routes_;
  std::vector<SocketRoute> sockets_;
  Handler fallback_;
  std::size_t largest_body_limit_ = 0;

  struct Found {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    std::vector<std::string> allowed;  // methods whose patterns match the path
  };
  Found find(const Request& request, const std::vector<std::string>& segments) const;
  Response run(const Handler& handler, const Request& request) const;
  Status add_route(std::string method, std::string_view pattern, Handler handler, DeferredHandler deferred,
                   RouteLimits limits);
};

}  // namespace veknative::net
