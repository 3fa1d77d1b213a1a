#include "base/config_root.hpp"

#include <cstdlib>

namespace veknative::base {

namespace fs = std::filesystem;

namespace {

// A variable counts when it is set and not empty.
const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

fs::path config_root() {
  fs::path base;
  if (const char* v = non_empty_env("VEK_CONFIG_ROOT")) {
    base = v;
  } else if (const char* v = non_empty_env("XDG_CONFIG_HOME")) {
    base = v;
  } else if (const char* v = non_empty_env("HOME")) {
    base = fs::path(v) / ".config";
  } else if (const char* v = non_empty_env("APPDATA")) {
    base = v;
  } else {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec || tmp.empty()) tmp = "/tmp";
    base = tmp / "veknative";
  }
  return base / "veknative";
}

std::optional<fs::path> settings_dir() {
  if (const char* v = std::getenv("VEK_NATIVE_CONFIG_DIR")) return fs::path(v);
  if (const char* v = std::getenv(kLegacyConfigDirVar)) return fs::path(v);
  if (const char* v = std::getenv("APPDATA")) return fs::path(v) / "VEKNative";
  return std::nullopt;
}

}  // namespace veknative::base
