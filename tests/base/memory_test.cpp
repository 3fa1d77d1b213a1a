// Memory the program frees goes back to the system.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.hpp"

namespace {

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

// A long session's transcript is built on the Host connection's thread and let go later: the
// blocks it was made of go back, also after a large block (a long snapshot's text) was freed,
// which by default has the C library keep up to twice its size at a heap's top.
TEST(Memory, BlocksFreedAfterALargeOneGoBackFromAThreadsHeap) {
  veknative::base::return_freed_blocks_promptly();
  constexpr std::size_t kLarge = std::size_t{24} << 20, kBlock = std::size_t{256} << 10;
  {
    std::unique_ptr<char[]> large(new char[kLarge]);
    std::memset(large.get(), 1, kLarge);
  }
  const long before = resident_kb();
  ASSERT_GT(before, 0);
  std::thread([&] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 160; ++i) {  // 40 MiB
      blocks.emplace_back(new char[kBlock]);
      std::memset(blocks.back().get(), 1, kBlock);
    }
  }).join();
  EXPECT_LT(resident_kb() - before, 8 << 10) << "KiB kept of 40 MiB freed";
}
