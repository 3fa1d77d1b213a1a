// A temporary folder (under /tmp unless told otherwise) removed with everything in it after the
// test, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

#include "temp_folder.hpp"

namespace vektest {

namespace fs = std::filesystem;

struct ScratchFolder {
  explicit ScratchFolder(const fs::path& under = fs::temp_directory_path())
      : folder("vek-project-", under), path(fs::canonical(folder)) {}
  TempFolder folder;
  fs::path path;  // the folder, with no link in it
};

inline void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vektest
