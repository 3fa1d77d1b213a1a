// The walks of the e2e_walks program. Each walk's file registers its walk under its name, the
// stem of the file (`main_window` for main_window_e2e.cpp), with a WalkEntry at namespace scope.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace veknative::e2e {

// A walk gets the program's arguments from its own name on: argv[1] is the fake Host program,
// argv[2] the folder for screenshots, then any of the walk's own. It returns the exit status.
using Walk = int (*)(int argc, char** argv);

inline std::map<std::string, Walk>& walks() {
  static std::map<std::string, Walk> all;
  return all;
}

struct WalkEntry {
  WalkEntry(const char* name, Walk run) { walks().emplace(name, run); }
};

// The scratch folders of the running walk, removed by the walks' program once the walk has ended,
// passed or failed.
inline std::vector<std::filesystem::path>& walk_scratch() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}
inline void remove_when_the_walk_ends(const std::filesystem::path& folder) {
  auto& all = walk_scratch();
  if (std::find(all.begin(), all.end(), folder) == all.end()) all.push_back(folder);
}
inline void remove_walk_scratch() {
  std::error_code ec;
  for (const auto& folder : walk_scratch()) std::filesystem::remove_all(folder, ec);
  walk_scratch().clear();
}

}  // namespace veknative::e2e
