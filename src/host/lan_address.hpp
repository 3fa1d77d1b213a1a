// Picking the computer's address on the local network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veknative::host {

struct LanCandidate {
  std::string name;
  std::string address;  // dotted decimal
};

bool is_lan_candidate(std::string_view name, std::string_view address);
int lan_interface_score(std::string_view name, std::string_view address);
// The choice among listed (name, IPv4) pairs given the default route's local address.
std::optional<LanCandidate> choose_lan_candidate(const std::vector<LanCandidate>& listed,
                                                 const std::optional<std::string>& default_route);
std::optional<LanCandidate> lan_ipv4_addresses();
std::optional<std::string> detect_local_ip();
std::optional<std::string> local_lan_address();

}  // namespace veknative::host
