// Where the program keeps its per-user files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veknative::base {

// Older name of VEK_NATIVE_CONFIG_DIR, still honoured for installations that set it.
inline constexpr const char* kLegacyConfigDirVar = "VEKNATIVE_CONFIG_DIR";

// The configuration root: "veknative" under the first of VEK_CONFIG_ROOT, XDG_CONFIG_HOME,
// HOME/.config and APPDATA that is set and not empty (values are used as they are, not trimmed);
// with none of them, <temp>/veknative/veknative. Reads the environment on every call; only names
// the folder, never creates it. Never fails.
std::filesystem::path config_root();

// What the start did to the configuration root: its files hold tokens and digests, so it is this
// user's alone (0700). A missing root is made so (its missing parents as usual); a root left open
// wider by an earlier version is tightened. `tightened_from` is the mode it had then; `failure`
// says why the root could not be made or tightened (the program goes on; its stores say more).
struct ConfigRootGuard {
  std::filesystem::path root;
  bool created = false;
  std::optional<unsigned> tightened_from;
  std::optional<std::string> failure;
};
ConfigRootGuard guard_config_root();

// The folder of preferences.json and the prompt queue database (not under the configuration
// root): VEK_NATIVE_CONFIG_DIR when set (an empty value counts and names the current folder),
// else its legacy alias, else APPDATA/VEKNative; none when nothing applies.
std::optional<std::filesystem::path> settings_dir();

}  // namespace veknative::base
