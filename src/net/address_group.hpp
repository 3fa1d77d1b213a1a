// The group of addresses one party usually holds together: an IPv4 address's /24, an IPv6
// address's /64. Limits that count per address alone are spread thin by anyone who holds a
// block of addresses (a LAN, a delegated IPv6 prefix, every 127.x.y.z on this computer).
#pragma once

#include <string>
#include <string_view>

namespace veknative::net {

// "192.0.2.0/24" for "192.0.2.7" (a v4-mapped IPv6 address counts as its IPv4 address),
// "2001:db8:1:2::/64" for "2001:db8:1:2::9"; any other text is its own group.
std::string network_of(std::string_view address);
// Whether the address is one of this computer's loopback addresses (127.0.0.0/8, ::1, and 127.x as
// a v4-mapped IPv6 address): any program here may use them all.
bool is_loopback(std::string_view address);

}  // namespace veknative::net
