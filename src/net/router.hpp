// Routes: (method, path pattern) → handler from a request value to a response value. Patterns are
// literal segments and named ones: "/api/rooms/{id}" matches "/api/rooms/42" with id = "42"; a
// last segment "{name...}" takes the rest of the path ("/assets/{file...}"). Matching works on
// decoded segments; a named segment never matches "", "." or "..".
#pragma once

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
// Decides on a WebSocket upgrade: a response refuses it (401, 403, …), handlers accept it.
using WebSocketRoute = std::function<std::variant<Response, WebSocketHandlers>(const Request&)>;

class Router {
 public:
  // Errors for a pattern that does not start with "/", has an empty or unclosed name, a "..."
  // name before the end, or repeats a name. A GET route also answers HEAD unless HEAD has one.
  Status add(std::string method, std::string_view pattern, Handler handler);
  Status websocket(std::string_view pattern, WebSocketRoute route);
  // Answers every request that no pattern takes (in place of the 404, 405 and 400 above), for a
  // server with its own error replies; it sees the request as it came, target included.
  void fallback(Handler handler) { fallback_ = std::move(handler); }

  // Fills the request's path, query and params from its target and runs the matching handler. 404 when no pattern matches the
  // path, 405 with an "Allow" header when patterns match but not for this method, 400 when the
  // target is not in origin form, 500 when the handler throws.
  Response handle(Request request) const;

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
  };
  struct SocketRoute {
    std::vector<Segment> pattern;
    WebSocketRoute route;
  };
  std::vector<Route> routes_;
  std::vector<SocketRoute> sockets_;
  Handler fallback_;

  Response run(const Handler& handler, const Request& request) const;
};

}  // namespace veknative::net
