// Shared pieces of the cast tests: a configuration root of the test's own (so the cast folder
// lies in a temporary folder), a pinned clock, and file helpers.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cast/store_file.hpp"
#include "host/test_support.hpp"

namespace vektest {

// The clock of the cast stores reads `secs` while this lives.
class PinnedClock {
 public:
  explicit PinnedClock(std::uint64_t secs) { set(secs); }
  ~PinnedClock() { veknative::cast::pin_clock_for_tests(std::nullopt); }
  void set(std::uint64_t secs) {
    now_ = secs;
    veknative::cast::pin_clock_for_tests(secs);
  }
  void advance(std::uint64_t secs) { set(now_ + secs); }
  std::uint64_t now() const { return now_; }

 private:
  std::uint64_t now_ = 0;
};

// A configuration root of its own: cast_dir() is <temp>/veknative/cast.
struct CastRoot {
  TempDir tmp{"vek-cast"};
  EnvGuard env{{"VEK_CONFIG_ROOT", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}};
  CastRoot() { env.set("HOME", tmp.path.string()); env.set("VEK_CONFIG_ROOT", tmp.path.string()); }
  std::filesystem::path cast() const { return veknative::cast::cast_dir(); }
};

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The process's open folder watches (inotify descriptors).
inline std::size_t open_folder_watches() {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(entry.path(), link_error).string() == "anon_inode:inotify") ++n;
  }
  return n;
}

}  // namespace vektest
