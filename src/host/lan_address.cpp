#include "host/lan_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/text_util.hpp"

namespace veknative::host {
namespace {

std::optional<std::array<std::uint8_t, 4>> octets(std::string_view a) {
  in_addr addr{};
  std::string s(a);
  if (::inet_pton(AF_INET, s.c_str(), &addr) != 1) return std::nullopt;
  auto v = ntohl(addr.s_addr);
  return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool is_lan_candidate(std::string_view name, std::string_view address) {
  std::string n = ascii_lower(trim_unicode(name));
  static constexpr std::array<std::string_view, 35> kVirtual = {
      "docker",  "veth",    "br-",  "virbr",  "vmnet",     "vboxnet",   "vnet",  "vethernet", "hyper-v",
      "tun",     "tap",     "utun", "wg",     "wireguard", "tailscale", "zt",    "zerotier",  "cni",
      "flannel", "kube",    "cali", "podman", "lxc",       "lxd",       "incus", "ham",       "awdl",
      "llw",     "bridge0", "anpi", "npcap",  "teredo",    "isatap",    "6to4",  "dummy"};
  for (auto p : kVirtual)
    if (starts_with(n, p)) return false;
  auto o = octets(address);
  if (!o) return false;
  auto [a, b, c, d] = *o;
  if ((a == 0 && b == 0 && c == 0 && d == 0) || (a == 255 && b == 255 && c == 255 && d == 255)) return false;
  if (a == 0 || a == 127) return false;
  if (a == 169 && b == 254) return false;
  if (a >= 224 && a <= 239) return false;
  if (a == 100 && b >= 64 && b <= 127) return false;
  return true;
}

int lan_interface_score(std::string_view name, std::string_view address) {
  int score = 1;
  if (auto o = octets(address)) {
    auto [a, b, c, d] = *o;
    (void)c;
    (void)d;
    if (a == 192 && b == 168)
      score = 11;
    else if (a == 10 || (a == 172 && b >= 16 && b <= 31))
      score = 10;
  }
  std::string n = ascii_lower(name);
  if (n.size() >= 2)
    for (std::string_view p : {"en", "eth", "wl", "wi-fi", "wifi", "以太网", "无线"})
      if (starts_with(n, p)) {
        score += 5;
        break;
      }
  return score;
}

std::optional<LanCandidate> choose_lan_candidate(const std::vector<LanCandidate>& listed,
                                                 const std::optional<std::string>& default_route) {
  std::vector<LanCandidate> kept;
  for (const auto& c : listed)
    if (is_lan_candidate(c.name, c.address)) kept.push_back(c);
  std::stable_sort(kept.begin(), kept.end(), [](const LanCandidate& a, const LanCandidate& b) {
    return lan_interface_score(a.name, a.address) > lan_interface_score(b.name, b.address);
  });
  std::vector<LanCandidate> dedup;
  for (const auto& c : kept)
    if (dedup.empty() || dedup.back().address != c.address) dedup.push_back(c);
  if (default_route && octets(*default_route))
    for (const auto& c : dedup)
      if (c.address == *default_route) return c;
  if (dedup.empty()) return std::nullopt;
  int best = lan_interface_score(dedup.front().name, dedup.front().address);
  const LanCandidate* pick = &dedup.front();
  for (const auto& c : dedup)
    if (lan_interface_score(c.name, c.address) == best) pick = &c;
  return *pick;
}

std::optional<LanCandidate> lan_ipv4_addresses() {
  std::vector<LanCandidate> listed;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      char buf[INET_ADDRSTRLEN] = {0};
      auto* sin = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      if (!::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) continue;
      listed.push_back({i->ifa_name ? i->ifa_name : "", buf});
    }
    ::freeifaddrs(list);
  }
  return choose_lan_candidate(listed, detect_local_ip());
}

std::optional<std::string> detect_local_ip() {
  // Connecting a UDP socket only picks the route and local address; nothing is sent.
  for (const char* target : {"8.8.8.8", "1.1.1.1"}) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    ::inet_pton(AF_INET, target, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      continue;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    bool ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    ::close(fd);
    if (!ok) continue;
    auto v = ntohl(local.sin_addr.s_addr);
    if (v == 0 || (v >> 24) == 127) continue;
    char buf[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &local.sin_addr, buf, sizeof buf);
    return std::string(buf);
  }
  return std::nullopt;
}

std::optional<std::string> local_lan_address() {
  if (auto c = lan_ipv4_addresses()) return c->address;
  return detect_local_ip();
}

}  // namespace veknative::host
