// An HTTP/1.1 server on one endpoint: a coroutine per connection on the listener's own service
// thread, limits on connections (in all and per client address), deadlines for every step, strict
// framing with head and body limits, and a stop that ends every connection and joins the thread.
// Requests go to a Router; a WebSocket upgrade goes to the router's WebSocket route.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "net/router.hpp"

namespace veknative::net {

struct RawRoute;  // net/raw_exchange.hpp

struct ListenerConfig {
  std::string address = "127.0.0.1";  // a literal address; "0.0.0.0" or "::" for every interface
  unsigned short port = 0;             // 0: the system picks one (see Listener::port)
  std::string thread_name = "vek-listener";

  std::size_t max_connections = 64;  // beyond this a connection gets 503 and is closed
  std::size_t max_per_address = 16;
  // A connection accepted while fewer descriptors than this are left under the process's soft
  // limit is closed at once without a reply, so that the process never runs out (files, the
  // other listeners, the upstream connections of a proxy).
  std::size_t descriptor_reserve = 64;
  bool answer_when_full = true;      // false: a connection beyond the limits is closed without a reply
  bool no_delay = false;             // true: connections send small writes at once (Nagle off)

  // The whole head (also the idle wait for the next request on a kept-alive connection).
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds read_timeout{10000};      // each read of the body
  std::chrono::milliseconds write_timeout{10000};     // each write of a response
  std::chrono::milliseconds request_timeout{60000};   // from the first byte of the head to the reply's last

  std::size_t head_limit = 16 * 1024;  // request line and headers; more gets 431
  std::size_t body_limit = 1 << 20;    // more gets 413 and never reaches the route

  // A body must keep up this average rate (bytes a second) once `body_rate_grace` after its head
  // has passed, else the connection is closed: a client that drips its body holds a slot for the
  // grace and little more, while the largest upload at this rate still fits the request timeout.
  // 0: only read_timeout between reads.
  std::size_t body_min_rate = 0;
  std::chrono::milliseconds body_rate_grace{5000};
  // The most bytes of request bodies held at once across all connections: those read so far and
  // those of requests still being answered. A request whose declared length would pass the cap,
  // or a body that passes it while it is read, gets 503 with Retry-After. 0: no cap.
  std::size_t bodies_in_flight_limit = 0;

  // The reply to a request refused before it reached the router (400 bad framing, 413 body over
  // the limit, 431 head over the limit, 503 full), for servers whose errors have a form of their
  // own; none: the status with its reason phrase.
  std::function<Response(int status)> error_response;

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

  std::size_t open_connections() const;  // for tests and status pages
  std::size_t bodies_in_flight() const;  // bytes of request bodies now held (see bodies_in_flight_limit)

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::net
