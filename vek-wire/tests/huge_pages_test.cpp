// Pages given ahead of a long message's writes, and given back where its strings left them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vek/wire/huge_pages.hpp"

namespace {

struct Mapping {
  std::size_t bytes;
  char* data;
  explicit Mapping(std::size_t n)
      : bytes(n), data(static_cast<char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
  ~Mapping() { munmap(data, bytes); }
  // How many of its pages are in memory.
  std::size_t resident() const {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(data, bytes, in.data()) != 0) return SIZE_MAX;
    std::size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
  }
};

}  // namespace

TEST(HugePages, PagesFaultedInAheadKeepWhatTheyHoldAndOnlyWholePagesGoBack) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 9 * 1024;  // some 36 MiB at 4 KiB: every thread gets a slice
  Mapping m(pages * page);
  ASSERT_NE(m.data, MAP_FAILED);
  // What a buffer holds before the part about to be written: half a page and a page of it.
  std::memset(m.data, 'a', page + page / 2);
  EXPECT_LE(m.resident(), 2u);

  vek::wire::fault_in(m.data + page + page / 2, pages * page - page - page / 2);
  EXPECT_EQ(m.resident(), pages);
  for (std::size_t i = 0; i < page + page / 2; ++i) ASSERT_EQ(m.data[i], 'a') << i;
  for (std::size_t i = page + page / 2; i < pages * page; i += page / 4) ASSERT_EQ(m.data[i], 0) << i;

  // Written up to a place within page 100: that page stays whole, the ones after it go.
  std::memset(m.data, 'b', 100 * page + 10);
  vek::wire::release_pages(m.data + 100 * page + 10, m.data + pages * page);
  EXPECT_EQ(m.resident(), 101u);
  EXPECT_EQ(m.data[100 * page + 9], 'b');
  EXPECT_EQ(m.data[100 * page + 10], 0);
  // A stretch within one page gives nothing back.
  vek::wire::release_pages(m.data + 5, m.data + page - 5);
  EXPECT_EQ(m.data[5], 'b');
  EXPECT_EQ(m.resident(), 101u);

  // Nothing to fault in, or nothing to give back: nothing happens.
  vek::wire::fault_in(m.data + 200 * page + 7, 0);
  vek::wire::release_pages(m.data + 2 * page, m.data + page);
  EXPECT_EQ(m.resident(), 101u);
}
