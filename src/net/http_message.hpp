// The request and response values the routes see: plain data, no sockets and no Beast, so that
// a route is a function tested with a table of values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veknative::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of a header (names compared without case), or none.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);
// The media type of the Content-Type header, lower case, without parameters ("" without one):
// "application/json" for "Application/JSON; charset=utf-8".
std::string media_type_of(const HeaderList& headers);

struct Request {
  std::string method;                                      // "GET", "POST", … as sent
  std::string target;                                      // the request target as sent: "/api/rooms/a%20b?x=1"
  std::string path;                                        // the target's path, percent-decoded: "/api/rooms/a b"
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  HeaderList headers;                                      // in arrival order
  std::string body;
  std::string peer_address;  // "127.0.0.1", "::1"
  unsigned short peer_port = 0;
  std::string local_address;                  // this computer's address as the peer reached it
  unsigned short local_port = 0;              // the port the server listens on
  std::map<std::string, std::string> params;  // named path segments the route matched

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  std::optional<std::string_view> query_value(std::string_view name) const;
  std::optional<std::string_view> param(std::string_view name) const;
};

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  // Replaces every header of that name with this one.
  Response& set_header(std::string name, std::string value);

  static Response text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  // The status with its reason phrase as the body ("404 Not Found").
  static Response status_only(int status);
};

// "Not Found" for 404; "" for codes without a registered phrase.
std::string_view reason_phrase(int status);

// Splits a request target (origin form: "/path?query") into its decoded path and query; none when
// the target is not in origin form or its encoding is broken.
struct SplitTarget {
  std::string path;
  std::vector<std::string> segments;  // decoded, without the separators
  std::vector<std::pair<std::string, std::string>> query;
};
std::optional<SplitTarget> split_target(std::string_view target);

}  // namespace veknative::net
