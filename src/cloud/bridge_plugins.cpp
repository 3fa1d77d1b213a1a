#include "cloud/bridge_plugins.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/atomic_file.hpp"
#include "base/config_root.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "net/embedded_file.hpp"

namespace veknative::cloud {

std::span<const net::EmbeddedFile> bridge_plugin_files();

namespace fs = std::filesystem;

namespace {

std::string_view embedded(std::string_view name) {
  for (const auto& f : bridge_plugin_files())
    if (f.path == name) return f.bytes();
  return {};
}

// A path as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string path_text(const fs::path& p) { return base::utf8_lossy(p.native()); }

// The Host runs what lies in these folders: nobody but the user may write into them.
Status make_owner_only(const fs::path& dir) {
  if (auto st = base::create_private_folders(dir); !st) return st;
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return err(fmt::format("stat {}: {}", dir.string(), std::strerror(errno)));
  if (info.st_uid != ::getuid()) return err(fmt::format("{} belongs to another user", dir.string()));
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(dir.c_str(), info.st_mode & 0700) != 0)
    return err(fmt::format("chmod {}: {}", dir.string(), std::strerror(errno)));
  return {};
}

Status write_all(const BridgePluginPaths& paths) {
  if (auto st = make_owner_only(paths.root); !st) return st;
  const auto& sources = bridge_plugin_sources();
  std::vector<std::pair<std::string, fs::path>> entries;
  for (size_t i = 0; i < sources.size(); ++i) {
    const auto& p = paths.plugins[i];
    if (auto st = make_owner_only(p.folder); !st) return st;
    if (auto st = base::atomic_write_file(p.file, sources[i].text, 0600); !st) return st;
    entries.emplace_back(p.id, p.file);
  }
  return base::atomic_write_file(paths.overlay, bridge_overlay_entries(entries), 0600);
}

}  // namespace

const std::array<BridgePluginSource, 4>& bridge_plugin_sources() {
  static const std::array<BridgePluginSource, 4> sources{{
      {"cloud-artifact", "cloud-artifact-plugin", embedded("cloud_artifact.mjs")},
      {"phone-preview", "phone-preview-plugin", embedded("phone_preview.mjs")},
      {"phone-collab", "phone-collab-plugin", embedded("phone_collab.mjs")},
      {"collab-worktree", "collab-worktree-plugin", embedded("collab_worktree.mjs")},
  }};
  return sources;
}

BridgePluginPaths bridge_plugin_paths(const fs::path& root) {
  BridgePluginPaths p;
  p.root = root;
  for (const auto& s : bridge_plugin_sources()) {
    fs::path folder = root / s.folder;
    p.plugins.push_back({std::string(s.id), folder, folder / "plugin.mjs"});
  }
  p.overlay = root / "cloud-artifact-plugin" / "patch.yml";
  p.cloud_config = root / "cloud-storage.json";
  return p;
}

std::string overlay_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string bridge_overlay_entries(const std::vector<std::pair<std::string, fs::path>>& plugins) {
  std::vector<std::string> entries;
  for (const auto& [id, file] : plugins)
    entries.push_back(fmt::format("{{ id: {}, name: {} }}", id, overlay_quote(path_text(file))));
  entries.push_back(fmt::format("{{ id: {}, name: {} }}", kWorktreeServiceId, overlay_quote(kWorktreeServicePackage)));
  return fmt::format("- insert: [{}]\n", fmt::join(entries, ", "));
}

HostBridgeLaunch materialize_bridge_plugins(std::vector<std::string> args, const fs::path& root) {
  // The temporary names of the atomic writes carry the process id: one writer at a time.
  static std::mutex writing;
  std::lock_guard lock(writing);
  const BridgePluginPaths paths = bridge_plugin_paths(root);
  auto log = base::logger("VEKNative::cloud");
  if (auto st = write_all(paths); !st) {
    log->warn("cloud: cannot materialize the Host bridge plugin; starting the Host without it error={}",
              base::log_escape(st.error()));
    return {std::move(args), std::nullopt, std::nullopt};
  }
  log->info("cloud: injecting the Host bridge plugin plugin={} patch={}",
            base::log_escape(path_text(paths.plugins[0].file)), base::log_escape(path_text(paths.overlay)));
  HostBridgeLaunch out;
  out.args = host::profile_overlay_args(args, path_text(paths.overlay));
  out.overlay = paths.overlay;
  out.environment = std::pair{std::string(kCloudConfigEnv), path_text(paths.cloud_config)};
  return out;
}

HostBridgeLaunch materialize_bridge_plugins(std::vector<std::string> args) {
  return materialize_bridge_plugins(std::move(args), base::config_root());
}

host::BridgePluginMaterializer bridge_plugin_materializer() {
  return [](const std::vector<std::string>& base_args) {
    HostBridgeLaunch launch = materialize_bridge_plugins(base_args);
    return host::BridgeOverlay{std::move(launch.args), std::move(launch.environment)};
  };
}

}  // namespace veknative::cloud
