// The walks of the real window under a virtual X server, one program for all of them:
//
//   e2e_walks <walk> <fake_host program> <screenshot folder> [the walk's own arguments]
//
// A window under walk that casts to this computer starts its own program in display mode: this
// program then becomes the real one with the same arguments.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/support/walks.hpp"
#include "test_paths.hpp"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--display") {
    const std::string program = vektest::veknative_bin();
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    std::perror("e2e_walks: the receiver program did not start");
    return 127;
  }
  const auto& all = veknative::e2e::walks();
  if (argc >= 2)
    if (auto it = all.find(argv[1]); it != all.end()) {
      const int status = it->second(argc - 1, argv + 1);
      veknative::e2e::remove_walk_scratch();
      return status;
    }
  std::fprintf(stderr, "usage: e2e_walks <walk> <fake_host> <screenshot folder>\nwalks:");
  for (const auto& [name, run] : all) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}
