// The Host bridge plugins: four JavaScript modules built into the program, written under the
// configuration folder before every Host start, and the patch overlay that has the Host load them.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "host/command.hpp"

namespace veknative::cloud {

inline constexpr std::string_view kCloudConfigEnv = "VEK_CLOUD_ARTIFACT_CONFIG";
inline constexpr std::string_view kWorktreeServiceId = "collab-worktree-service";
inline constexpr std::string_view kWorktreeServicePackage = "@norvale-ai/vek-experimental-worktree";

// One stored plugin: its overlay id (equal to the module's exported name), its folder under the
// configuration folder and its module text.
struct BridgePluginSource {
  std::string_view id;
  std::string_view folder;
  std::string_view text;
};

// The four plugins in the order they are written and listed in the overlay.
const std::array<BridgePluginSource, 4>& bridge_plugin_sources();

struct BridgePluginFile {
  std::string id;
  std::filesystem::path folder;
  std::filesystem::path file;
};

struct BridgePluginPaths {
  std::filesystem::path root;
  std::vector<BridgePluginFile> plugins;  // in the order of bridge_plugin_sources()
  std::filesystem::path overlay;
  std::filesystem::path cloud_config;
};

// Pure path arithmetic under `root`; never touches the disk.
BridgePluginPaths bridge_plugin_paths(const std::filesystem::path& root);

// A YAML double-quoted scalar: tab, line feed, carriage return, double quote and backslash escaped.
std::string overlay_quote(std::string_view text);

// The overlay line: one insert operation listing the plugins, then the worktree service package.
std::string bridge_overlay_entries(const std::vector<std::pair<std::string, std::filesystem::path>>& plugins);

struct HostBridgeLaunch {
  std::vector<std::string> args;
  std::optional<std::filesystem::path> overlay;
  std::optional<std::pair<std::string, std::string>> environment;
};

// Writes the plugin files and the overlay under `root` (folders only the user can write) and
// returns the Host arguments with the overlay and the configuration variable. Never fails: on any
// problem the given arguments come back unchanged, without overlay or variable, and one warning
// is logged.
HostBridgeLaunch materialize_bridge_plugins(std::vector<std::string> args, const std::filesystem::path& root);
// The same under the configuration root of this process.
HostBridgeLaunch materialize_bridge_plugins(std::vector<std::string> args);

// The launchers' seam filled with materialize_bridge_plugins under the configuration root
// (start_host fills it for every road).
host::BridgePluginMaterializer bridge_plugin_materializer();

}  // namespace veknative::cloud
