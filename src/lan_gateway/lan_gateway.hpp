// The LAN gateway: phones on the local network reach the Host on this computer (or a local
// service that published a route) through one HTTP/1.1 request per connection, proxied with its
// body as it comes, or a WebSocket tunnel. The upstream is opened once the body's first 64 KiB
// (all of a smaller one) are in, so that a body that drips holds nothing there. Requests must name this computer in
// Host and pass the Origin policy; their paths are normalised before a route is chosen. A tunnel opens only for a
// WebSocket upgrade the upstream accepted with 101. Every step after the head has a deadline. One
// listener thread (src/net in raw mode); stop joins it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace veknative::lan_gateway {

// The Host as the gateway reaches it.
struct LanUpstream {
  std::string authority;  // host, or host:port when the URL names a port; the Host header upstream
  std::string base_url;   // "http://" + authority; the Origin sent upstream when the phone sent one
  std::string host;       // to connect to
  std::uint16_t port = 80;
};
// Errors: "invalid upstream {}", "LAN gateway only supports http upstreams (got {})".
Result<LanUpstream> parse_upstream_url(const std::string& url);

// A local service published into the gateway under a path prefix.
struct ServiceRoute {
  std::string authority;  // host:port
  std::string origin;     // "http://" + authority
  std::string host;
  std::string prefix;        // without trailing "/"
  std::string bearer_token;  // in place of a Host credential the phone showed (see host_token)
  // Sent with every request on the route as "X-VEK-Caller: <key> lan/<phone's address>", so that the
  // service can tell phones apart behind the gateway; none, or an empty key: no such header. The
  // header as clients send it never passes. Asked when a request is forwarded: the key is a
  // digest, and the crypto library is loaded when a phone first asks rather than at start.
  std::function<std::string()> caller_key;
  std::uint16_t port = 0;
};

struct LanGatewayConfig {
  std::uint16_t port = 17880;            // 0: the system picks
  std::string bind_address = "0.0.0.0";  // every interface; tests bind loopback
  std::string upstream_url;
  std::size_t max_connections = 512;
  // Well under the total, so that one machine on the network cannot take every slot.
  std::size_t max_per_address = 32;
  std::chrono::milliseconds head_timeout{20000};  // for the whole request head
  // The longest wait for the next bytes of a body from the phone, or for the phone to take the
  // next bytes of the answer.
  std::chrono::milliseconds body_timeout{20000};
  std::chrono::milliseconds connect_timeout{5000};  // to the Host or a published service
  // The longest wait for the upstream's answer head, and between the bytes of its body.
  std::chrono::milliseconds response_timeout{120000};
  // A WebSocket tunnel in which nothing moved either way for this long is closed.
  std::chrono::milliseconds tunnel_idle_timeout{600000};
  // The Host's access token, as LAN pairing hands it to phones (none: the Host has none). A request
  // on a route that carries it as its bearer, or the Host's session it was swapped for (asked of
  // the Host, see session_check_path), is the route owner's: the route's token goes in place of
  // the phone's credential. Any other request on a route goes as it came, whoever sent it.
  std::optional<std::string> host_token;
  // The Host's route that answers 2xx only with a valid session cookie.
  std::string session_check_path = "/api/present.host";
  // How long the Host's answer about a session is kept (a refusal for a fifth of it).
  std::chrono::milliseconds session_check_ttl{30000};
  // Names besides this computer's own (its addresses, loopback, "localhost", its host name) that
  // a request's Host may give.
  std::vector<std::string> extra_host_names;
};

class LanGateway {
 public:
  // Binds (ten attempts 100 ms apart) and starts. Errors: those of parse_upstream_url, "LAN
  // gateway cannot bind port {} (another VEKNative still running?): {}".
  static Result<std::shared_ptr<LanGateway>> start(LanGatewayConfig config);
  ~LanGateway();  // stop()
  LanGateway(const LanGateway&) = delete;
  LanGateway& operator=(const LanGateway&) = delete;

  std::uint16_t port() const;
  // Points new connections at another Host, with its access token; an error (and no change) for a
  // URL it cannot use. The Host's answers about sessions are forgotten.
  Status set_upstream(const std::string& url, std::optional<std::string> host_token);
  void set_service_routes(std::vector<ServiceRoute> routes);
  // Ends every connection and joins the thread; idempotent.
  void stop();

  struct Impl;

 private:
  explicit LanGateway(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::lan_gateway
