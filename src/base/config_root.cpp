#include "base/config_root.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

ConfigRootGuard guard_config_root() {
  ConfigRootGuard g;
  g.root = config_root();
  const auto failed = [&](std::string_view what) {
    g.failure = std::string(what) + " " + g.root.string() + ": " + std::strerror(errno);
    return g;
  };
  std::error_code ec;
  if (g.root.has_parent_path()) fs::create_directories(g.root.parent_path(), ec);
  if (::mkdir(g.root.c_str(), 0700) == 0) {
    g.created = true;
  } else if (errno != EEXIST) {
    return failed("create directory");
  }
  // A root that is a link (a dotfiles checkout) is tightened where it leads.
  struct stat st {};
  if (::stat(g.root.c_str(), &st) != 0) return failed("inspect");
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return failed("inspect");
  }
  const auto mode = static_cast<unsigned>(st.st_mode & 07777);
  // mkdir's mode passed the umask, which may have taken more than asked: 0700 exactly either way.
  if ((mode & 077) != 0 || (g.created && mode != 0700)) {
    if (::chmod(g.root.c_str(), 0700) != 0) return failed("tighten");
    if (!g.created) g.tightened_from = mode;
  }
  return g;
}

std::optional<fs::path> settings_dir() {
  if (const char* v = std::getenv("VEK_NATIVE_CONFIG_DIR")) return fs::path(v);
  if (const char* v = std::getenv(kLegacyConfigDirVar)) return fs::path(v);
  if (const char* v = std::getenv("APPDATA")) return fs::path(v) / "VEKNative";
  return std::nullopt;
}

}  // namespace veknative::base
