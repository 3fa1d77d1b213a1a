// The Host's command line for each launch method.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "host/failure.hpp"
#include "host/host_version.hpp"
#include "host/tools.hpp"

namespace veknative::host {

inline constexpr std::string_view kHostPackage = "@norvale-ai/vek";
inline constexpr std::string_view kHostScope = "@norvale-ai";

struct HostBind {
  std::string host;
  std::uint16_t port = 0;
};

// What the bridge-plugin writer hands back for a list of listen arguments: the final Host
// arguments and, optionally, one environment variable for the Host.
struct BridgeOverlay {
  std::vector<std::string> args;
  std::optional<std::pair<std::string, std::string>> env;
};
// Seam for the bridge plugins: given the base list, returns the final Host arguments. An empty
// function (or one that returns the list unchanged) gives the plain command line.
using BridgePluginMaterializer = std::function<BridgeOverlay(const std::vector<std::string>&)>;

// The arguments with a written overlay: a leading "vek" stays first, then "--profile", "web",
// "--patch", the overlay, then the rest of the base list without its leading "web".
std::vector<std::string> profile_overlay_args(const std::vector<std::string>& base, const std::string& overlay_path);

struct LaunchProgressSpawning {
  bool spawned = false;
};
struct LaunchProgressOutput {
  std::string line;
};
struct LaunchProgressWaiting {
  std::chrono::milliseconds elapsed{0};
};
using LaunchProgress = std::variant<LaunchProgressSpawning, LaunchProgressOutput, LaunchProgressWaiting>;

struct LaunchOptions {
  std::optional<std::string> registry;
  std::optional<std::string> host_version;
  bool pinned = false;
  std::optional<std::string> trusted_host;
  std::function<void(const LaunchProgress&)> progress;
  // Bridge plugins (see BridgePluginMaterializer); empty: none.
  BridgePluginMaterializer materialize_bridge_plugins;
  // How long to wait for the URL line (600 s for the application).
  std::chrono::milliseconds url_timeout{std::chrono::seconds(600)};
};

struct HostLaunchCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env;
  std::string label;
  HostIdentity identity;
  std::optional<std::filesystem::path> search_dir;
};

std::vector<std::string> host_listen_args(const std::optional<HostBind>& bind);
Result<HostLaunchCommand, LaunchError> build_host_command(LaunchMethod method, const HostTools& tools,
                                                          const std::optional<HostBind>& bind,
                                                          const LaunchOptions& options);
std::string no_launch_method_error(const HostTools& tools);

// Address of the Node.js download site named in the "Node.js is required" text.
inline constexpr std::string_view kNodeDownloadSite = "https://nodejs.org/en/download";

}  // namespace veknative::host
