// Host tool discovery: Node.js, npx, npm, the checkout's runner and the managed installation.
//
// Platform mapping: Windows completes PATH with the user's and the machine's registry values,
// knows PATHEXT and looks for npm as "npm.cmd" beside node; elsewhere the search path is PATH
// alone (":"-separated), programs must be executable files and npm is "npm" beside node.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veknative::host {

enum class CheckoutRunnerKind : std::uint8_t { Pnpm = 0, Corepack = 1, NoRunner = 2 };

struct CheckoutRunner {
  CheckoutRunnerKind kind = CheckoutRunnerKind::NoRunner;
  std::filesystem::path program;  // empty for NoRunner
};

struct HostTools {
  CheckoutRunner runner;
  std::optional<std::filesystem::path> checkout;
  std::optional<std::filesystem::path> node;
  std::optional<std::string> node_version;
  std::optional<std::filesystem::path> npx;
  std::optional<std::filesystem::path> managed_entry;
};

enum class LaunchMethod : std::uint8_t { Checkout = 0, Npx = 1, Managed = 2 };

struct ToolSearchPath {
  std::vector<std::filesystem::path> dirs;
  std::optional<std::string> pathext;
};

HostTools discover_host_tools();
bool launch_method_available(const HostTools& tools, LaunchMethod method);
bool npm_available(const HostTools& tools);
bool node_version_supported(const HostTools& tools);
int npm_state(const HostTools& tools);
// The npm program beside `node`, when that file exists.
std::optional<std::filesystem::path> npm_beside_node(const HostTools& tools);

ToolSearchPath tool_search_path();
std::optional<std::filesystem::path> find_program_in(const ToolSearchPath& path, const std::filesystem::path& dir,
                                                     const std::string& name);
std::optional<std::string> probe_version(const std::filesystem::path& program);
std::string expand_env_refs(const std::string& text);

// The folders named by the "Path" value in the output of `reg query <key> /v Path`: the first line
// "Path <REG_type> <value>", the value split at ";", each piece trimmed, unquoted and with its
// environment references expanded; empty pieces and repeats left out. No fitting line: nothing.
std::vector<std::string> registry_path_dirs(std::string_view reg_output);

// Appends to `dirs` every registry folder it does not hold yet (equal components count as equal),
// keeping the order; repeated entries already in `dirs` stay.
void append_registry_dirs(std::vector<std::filesystem::path>& dirs, const std::vector<std::string>& registry);
std::optional<std::string> child_search_path(const std::optional<std::filesystem::path>& first);
std::optional<std::string> host_child_path(const HostTools& tools);

}  // namespace veknative::host
