// The `--host-info [--remote]` report: what Host this machine would start, the verified Host
// range, the compatibility verdict and, with --remote, the npm registry's dist-tags.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "host/host_version.hpp"
#include "host/version.hpp"

namespace veknative::host {

// The public npm registry the program asks for dist-tags.
inline constexpr std::string_view kNpmRegistryBase = "https://registry.npmjs.org";

struct CheckoutRecord {
  std::string path;
  std::optional<std::string> version;
  std::optional<std::string> commit;
};

struct NpxRecord {
  std::optional<std::string> cached_version;
  std::optional<std::string> path;
  std::vector<std::string> cached_versions;
};

struct RemoteRecord {
  std::map<std::string, std::string> dist_tags;  // keys in byte order
  std::optional<std::string> latest_release;
  std::string freshness;  // "newer", "up-to-date" or "unknown"
  std::optional<std::string> note;
};

struct HostInfoReport {
  std::string client_version{kClientVersion};
  std::string supported_host;
  std::optional<std::string> launch_method;  // "source checkout", "managed install" or "npx"
  std::optional<std::string> node;
  std::optional<CheckoutRecord> checkout;
  std::optional<NpxRecord> npx;
  std::optional<HostVersionRecord> host;
  std::string compat;
  std::optional<RemoteRecord> remote;
};

// Where and how the --remote probe asks. The program uses the defaults; tests point
// `registry_base` at a loopback stand-in.
struct HostInfoSettings {
  std::string registry_base{kNpmRegistryBase};
  std::chrono::milliseconds timeout{8000};
};

// The local report (never fails; reads the disk and runs git and version probes).
HostInfoReport build_host_info();

// The whole --host-info task: the local report and, when `remote` is set, one GET of
// "{registry_base}/-/package/@norvale-ai%2Fvek/dist-tags". Blocks the calling thread. With
// `remote`, a transport failure, a non-2xx status ("dist-tags request answered 404 Not Found")
// or a body that is not JSON fails the whole task with that text.
Result<HostInfoReport> collect_host_info(bool remote, const HostInfoSettings& settings = {});

// Freshness text and optional note for an installed version against the dist-tags.
std::pair<std::string, std::optional<std::string>> dist_tag_freshness(const std::optional<ParsedVersion>& installed,
                                                                      const std::map<std::string, std::string>& tags);

// The report as one compact JSON object, keys in the report's fixed order, absent keys left out
// (no trailing newline).
std::string host_info_json(const HostInfoReport& report);

}  // namespace veknative::host
