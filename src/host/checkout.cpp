#include "host/checkout.hpp"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace veknative::host {

bool is_checkout(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "pnpm-workspace.yaml", ec) &&
         fs::is_regular_file(dir / "apps" / "cli" / "package.json", ec);
}

std::optional<fs::path> find_checkout() {
  const char* v = std::getenv("VEK_NATIVE_REPO");
  if (!v) v = std::getenv(kLegacyRepoVar);
  if (v && is_checkout(v)) return fs::path(v);

  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) {
    for (fs::path p = cwd;; p = p.parent_path()) {
      if (is_checkout(p)) return p;
      if (p == p.parent_path() || p.empty()) break;
    }
  }
  if (const char* home = std::getenv("HOME")) {
    for (const char* rel : {"dev_work/norvale-lattice", "norvale-lattice"}) {
      fs::path p = fs::path(home) / rel;
      if (is_checkout(p)) return p;
    }
  }
  for (const char* p : {"/opt/norvale-lattice", "/usr/share/norvale-lattice"})
    if (is_checkout(p)) return fs::path(p);
  return std::nullopt;
}

}  // namespace veknative::host
