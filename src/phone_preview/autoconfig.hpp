// Finding, without settings, what the phone preview can use on this computer: a browser whose
// DevTools endpoint listens on one of the usual ports, and development web servers on theirs.
// Only loopback is contacted; every failure only means nothing was found there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veknative::phone_preview {

inline const std::vector<std::uint16_t> kDevtoolsProbePorts = {9222, 9223};
inline const std::vector<std::uint16_t> kDevServerPorts = {5173, 5174, 3000, 8080, 4200};

struct AutoconfigResult {
  std::vector<std::string> web_urls;        // "http://{lan address}:{port}", in port order
  std::optional<std::string> cdp_endpoint;  // "http://127.0.0.1:{port}" of the first that answered
  friend bool operator==(const AutoconfigResult&, const AutoconfigResult&) = default;
};

struct AutoconfigProbe {
  std::vector<std::uint16_t> devtools_ports = kDevtoolsProbePorts;
  std::vector<std::uint16_t> server_ports = kDevServerPorts;
  std::chrono::milliseconds http_timeout{400};
  std::chrono::milliseconds connect_timeout{150};
  // This computer's address on the local network (none: 127.0.0.1 goes into the URLs).
  std::function<std::optional<std::string>()> lan_address;
};

// The first port whose GET /json/version answers 2xx within the time limit.
std::optional<std::string> probe_devtools_endpoint(const AutoconfigProbe& probe = {});
// The ports that accept a TCP connection within the time limit, as URLs.
std::vector<std::string> probe_dev_servers(const AutoconfigProbe& probe = {});
// Both probes side by side; the slower one decides how long it takes (about a second at most).
AutoconfigResult autoconfigure_preview(const AutoconfigProbe& probe = {});

}  // namespace veknative::phone_preview
