// The walks of the e2e_walks program. Each walk's file registers its walk under its name, the
// stem of the file (`main_window` for main_window_e2e.cpp), with a WalkEntry at namespace scope.
#pragma once

#include <map>
#include <string>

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

}  // namespace veknative::e2e
