// The managed Host installation: `npm install --prefix <runtime>/lattice @norvale-ai/vek@latest`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace veknative::runtime {

struct InstallProgress {
  std::uint64_t fetched = 0;
};
struct InstallDone {};
// Why the install failed: npm could not start (the system's error), or it ended without success
// (`exited`, "npm exited with …"); the window words the failure around it.
struct InstallFailed {
  std::string reason;
  bool exited = false;
};
using InstallMessage = std::variant<InstallProgress, InstallDone, InstallFailed>;

struct NpmInstallInputs {
  std::filesystem::path npm;
  std::filesystem::path node;
  std::filesystem::path prefix;
  std::optional<std::string> registry;
  // The child's PATH (the node folder first); empty keeps the inherited PATH. The setup action
  // fills it with host::child_search_path of node's folder.
  std::optional<std::string> path_env;
  // Process id of the running npm, 0 when none; the setup screen swaps it with 0 and ends that
  // process tree to cancel.
  std::shared_ptr<std::atomic<std::uint32_t>> install_pid;
};

// The npm registry mirror the setup screen offers when the default registry is unreachable.
inline constexpr std::string_view kNpmRegistryMirror = "https://registry.npmmirror.com";

// Thread body: any number of Progress messages, then exactly one Done or Failed.
void run_npm_install(const NpmInstallInputs& inputs, const std::function<void(const InstallMessage&)>& send);

}  // namespace veknative::runtime
