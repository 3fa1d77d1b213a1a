// The checks a server reachable from the local network makes on a request's Host and Origin
// before anything else: a page on another site that got its name pointed at this computer (DNS
// rebinding) sends its own name as Host, and a cross-site page sends its own Origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_message.hpp"

namespace veknative::net {

// Whom a listener serves: this computer alone (bound to a loopback address), or the local
// network too.
enum class ListenerReach { Loopback, Lan };
// The reach of a listener bound to `address`: Loopback for a loopback address, else Lan.
ListenerReach reach_of_bind(std::string_view address);

// An authority this computer is reached under through a forwarder of its own: the relay link
// sends the Host's advertised authority as Host to the local services it forwards to. While one
// of these lives, every Host check accepts that authority exactly (in any case), whatever the
// listener's port; a page served under it is served through this computer's own link.
class ForwardedAuthority {
 public:
  explicit ForwardedAuthority(std::string authority);
  ~ForwardedAuthority();
  ForwardedAuthority(const ForwardedAuthority&) = delete;
  ForwardedAuthority& operator=(const ForwardedAuthority&) = delete;

 private:
  std::string authority_;
};

// Whether a Host header value names this computer on `port`: a forwarded authority (above), an address of this
// connection's local end, a loopback address, "localhost", or one of `names`; on a listener meant for the LAN also the
// host name (also with ".local"). Those two are names any device on the network can answer lookups for, so a page it
// serves under them could be rebound onto a loopback-only listener. A Host without a port means port 80.
bool host_names_this_computer(std::string_view host_value, std::uint16_t port, std::string_view local_address,
                              const std::vector<std::string>& names, ListenerReach reach);

// None when the request may pass; else the reason as a 403 body: "cross-site request rejected\n",
// "missing Host header\n", "opaque Origin rejected\n", "malformed Origin\n", "unsupported Origin
// scheme\n" or "Origin does not match Host\n". A request without Origin passes.
std::optional<std::string> check_origin_policy(const HeaderList& headers);

// Both checks in order: "unknown Host\n" for a Host that names another computer, then the Origin
// policy.
std::optional<std::string> check_host_and_origin(const HeaderList& headers, std::uint16_t port,
                                                 std::string_view local_address, const std::vector<std::string>& names,
                                                 ListenerReach reach);

}  // namespace veknative::net
