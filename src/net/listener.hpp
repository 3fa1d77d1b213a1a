// An HTTP/1.1 server on one endpoint: a coroutine per connection on the listener's own service
// thread, limits on connections (in all and per client address), deadlines for every step, strict
// framing with head and body limits, and a stop that ends every connection and joins the thread.
// Requests go to a Router; a WebSocket upgrade goes to the router's WebSocket route.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/router.hpp"

namespace veknative::net {

struct RawRoute;  // net/raw_exchange.hpp

struct ListenerConfig {
  std::string address = "127.0.0.1";  // a literal address; "0.0.0.0" or "::" for every interface
  unsigned short port = 0;            // 0: the system picks one (see Listener::port)
  std::string thread_name = "vek-listener";

  std::size_t max_connections = 64;  // beyond this a connection gets 503 and is closed
  std::size_t max_per_address = 16;
  // A connection accepted while fewer descriptors than this are left under the process's soft
  // limit is closed at once without a reply, so that the process never runs out (files, the
  // other listeners, the upstream connections of a proxy).
  std::size_t descriptor_reserve = 64;
  bool answer_when_full = true;  // false: a connection beyond the limits is closed without a reply
  // A newcomer finds room: when every connection is taken, or its network (an IPv4 /24, an IPv6
  // /64) holds max_heads_per_network connections waiting for the client (for their head, or while
  // their request body comes), one of those is closed to let it in: the one furthest behind (a
  // head by its whole wait, a body by its wait less what its bytes earned at the least body rate)
  // of the address holding the most such connections, within the network holding the most (the
  // newcomer's own when that is full). Heads and bodies that drip from a few dozen addresses thus
  // keep nobody out, while a connection being served is never closed for it. A newcomer over
  // max_per_address is still refused.
  bool make_room_for_newcomers = false;
  std::size_t max_heads_per_network = 0;  // 0: no such count
  bool no_delay = false;                  // true: connections send small writes at once (Nagle off)

  // The whole head (also the idle wait for the next request on a kept-alive connection).
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds read_timeout{10000};     // each read of the body
  std::chrono::milliseconds write_timeout{10000};    // each write of a response
  std::chrono::milliseconds request_timeout{60000};  // from the first byte of the head to the reply's last

  std::size_t head_limit = 16 * 1024;  // request line and headers; more gets 431
  std::size_t body_limit = 1 << 20;    // more gets 413 and never reaches the route

  // Bodies are read at least this fast (bytes a second; 0: no such rule): a body has read_timeout
  // plus its declared length at this rate, from the end of its head, and the request's deadline
  // grows to fit it. So a small body cannot be dripped for long, and a large one still has the
  // time a slow network needs.
  std::size_t min_body_rate = 0;
  // Bytes of request bodies held at once across all connections (0: no cap): each request
  // reserves its declared length (its body limit when undeclared) once its head is in, until its
  // reply is written; one that would pass the cap gets 503 with Retry-After and is closed.
  // Both rules are the router's: a raw handler (below) reads its bodies itself.
  std::size_t max_body_bytes_in_flight = 0;

  // The caller a forwarder this server trusts (this process's LAN gateway or relay link, shown by
  // a secret only they hold) names in a request's head, as an address or a name of its own; none:
  // the request counts against the address it came from. From its head on the connection counts
  // against the caller named: under max_per_address (503 past it) and in the caller's network for
  // the newcomer rule. Runs on the listener's thread, on the head alone.
  std::function<std::optional<std::string>(const Request& head)> caller_of;

  // The reply to a request refused before it reached the router (400 bad framing, 413 body over
  // the limit, 431 head over the limit, 503 full), for servers whose errors have a form of their
  // own; none: the status with its reason phrase.
  std::function<Response(int status)> error_response;

  // Told when a connection ends with an error: the peer reset it or cut a request short, a
  // request was malformed or over a limit ("400 Bad Request"), a read or write failed or timed
  // out. A connection that the peer closes between requests, one closed after its reply and one
  // ended by stop() are not told. Runs on the listener's thread; none: nobody is told.
  std::function<void(std::string_view error)> on_connection_error;

  // Raw mode: every request whose head passed the framing checks goes to this handler with the
  // connection itself (the router is not used); for proxies that move the body themselves.
  std::shared_ptr<const RawRoute> raw;
};

// Raises the process's soft limit of open descriptors to its hard limit; the limit now in force.
// Called once at program start: a desktop session often starts programs with a soft limit of
// 1024, which a few hundred proxied connections use up.
std::size_t raise_descriptor_limit();
// The soft limit of open descriptors now in force.
std::size_t descriptor_limit();

class Listener {
 public:
  // Binds and starts accepting. Errors: "listen on {address}:{port}: {reason}".
  static Result<std::unique_ptr<Listener>> start(ListenerConfig config, std::shared_ptr<const Router> router);
  ~Listener();  // stop()
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  unsigned short port() const;  // the bound port
  const std::string& address() const;

  // Stops accepting, ends every open connection and WebSocket session, and joins the thread.
  // Idempotent; must not be called from a route.
  void stop();

  std::size_t open_connections() const;      // for tests and status pages
  std::size_t closed_for_newcomers() const;  // connections closed so far to make room
  std::size_t body_bytes_in_flight() const;  // reserved under max_body_bytes_in_flight

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::net
