// The cast server state the cast fuzz targets route requests to: cast folders of the run's own
// (made once, removed when the run ends) and the owner's token.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cast/store_file.hpp"
#include "cast_server/state.hpp"

namespace vek_fuzz {

struct RunFolder {
  std::filesystem::path dir;
  RunFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-fuzz-cast-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir = tmpl;
  }
  ~RunFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
};

inline constexpr const char* kOwnerToken = "0123456789abcdef0123456789abcdef";

// `adjust` changes the state once, before it is first used.
template <class Adjust>
veknative::cast_server::CastServerState cast_state_in_own_folder(Adjust&& adjust) {
  static const RunFolder folder;  // made before the caller's static state, so removed after it
  const std::filesystem::path& dir = folder.dir;
  if (dir.empty()) std::abort();
  (void)veknative::cast::make_cast_folders(dir);
  auto st = veknative::cast_server::state_for_folder(dir);
  st.token = kOwnerToken;
  st.own_display = "fuzz/main";
  adjust(st);
  return st;
}

}  // namespace vek_fuzz
