// The walks of the real window under a virtual X server, one program for all of them:
//
//   e2e_walks <walk> <fake_host program> <screenshot folder> [the walk's own arguments]
#include <cstdio>

#include "e2e/support/walks.hpp"

int main(int argc, char** argv) {
  const auto& all = veknative::e2e::walks();
  if (argc >= 2)
    if (auto it = all.find(argv[1]); it != all.end()) return it->second(argc - 1, argv + 1);
  std::fprintf(stderr, "usage: e2e_walks <walk> <fake_host> <screenshot folder>\nwalks:");
  for (const auto& [name, run] : all) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}
