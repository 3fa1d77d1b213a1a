// A temporary folder (under /tmp unless told otherwise) removed with everything in it after the
// test, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace vektest {

namespace fs = std::filesystem;

struct ScratchFolder {
  fs::path path;
  explicit ScratchFolder(const fs::path& under = fs::temp_directory_path()) {
    std::string tmpl = (under / "vek-project-XXXXXX").string();
    path = fs::canonical(mkdtemp(tmpl.data()));
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vektest
