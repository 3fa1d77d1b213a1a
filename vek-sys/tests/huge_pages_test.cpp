// Pages given ahead of a long message's writes, and given back where its strings left them.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "vek/sys/huge_pages.hpp"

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

// Whether `done` holds within a few seconds.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Whether this system gives pages on request (else the writes give them, and nothing is ahead).
bool gives_pages_on_request() {
#if defined(MADV_POPULATE_WRITE)
  Mapping m(std::size_t(sysconf(_SC_PAGESIZE)));
  return madvise(m.data, m.bytes, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
#else
  return false;
#endif
}

}  // namespace

// A writer filling a buffer from the front while its pages are given ahead: what it wrote and
// what the buffer held before stay, and no page is given further than asked past where it said it
// reached, until it says so; stopping a run that waits for the writer ends it at once.
TEST(HugePages, PagesGivenAheadOfAWriterKeepWhatItWritesAndStayWithinReach) {
  if (!gives_pages_on_request()) GTEST_SKIP() << "no pages given on request here";
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 9 * 1024;  // some 36 MiB at 4 KiB
  const std::size_t mib = std::size_t{1} << 20;
  Mapping m(pages * page);
  ASSERT_NE(m.data, MAP_FAILED);
  std::memset(m.data, 'a', page + page / 2);
  char* const from = m.data + page + page / 2;
  const std::size_t reach = 8 * mib;
  vek::sys::PagesAhead ahead(from, pages * page - page - page / 2, reach);
  // Within reach of the start, and no further (whole stretches of 2 MiB are given, so up to
  // the last bound of one before the reach).
  const auto within = [&](const char* at) { return (std::size_t(at - m.data) + reach) / page; };
  EXPECT_TRUE(eventually([&] { return m.resident() + 2 * mib / page >= within(from); })) << m.resident();
  EXPECT_LE(m.resident(), within(from) + 1);
  // The writer fills 20 MiB while more is given, and says so.
  for (std::size_t at = page + page / 2; at < 20 * mib; at += mib) {
    std::memset(m.data + at, 'w', std::min(mib, 20 * mib - at));
    ahead.reached(m.data + std::min(at + mib, 20 * mib));
  }
  EXPECT_TRUE(eventually([&] { return m.resident() + 2 * mib / page >= within(m.data + 20 * mib); })) << m.resident();
  EXPECT_LE(m.resident(), within(m.data + 20 * mib) + 1);
  ahead.reached(m.data + pages * page);
  EXPECT_TRUE(eventually([&] { return m.resident() == pages; })) << m.resident();
  ahead.stop();
  for (std::size_t i = 0; i < page + page / 2; ++i) ASSERT_EQ(m.data[i], 'a') << i;
  for (std::size_t i = page + page / 2; i < 20 * mib; i += 97) ASSERT_EQ(m.data[i], 'w') << i;
  for (std::size_t i = 20 * mib; i < pages * page; i += page / 4) ASSERT_EQ(m.data[i], 0) << i;

  // A run waiting on its writer, stopped and dropped: it ends (the test would hang otherwise).
  Mapping other(pages * page);
  vek::sys::PagesAhead waiting(other.data, pages * page, 2 * mib);
  vek::sys::PagesAhead moved = std::move(waiting);
  moved.stop();
  vek::sys::PagesAhead dropped(other.data, pages * page, 2 * mib);
}

TEST(HugePages, PagesFaultedInAheadKeepWhatTheyHoldAndOnlyWholePagesGoBack) {
  if (!gives_pages_on_request()) GTEST_SKIP() << "no pages given on request here";
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 9 * 1024;  // some 36 MiB at 4 KiB: every thread gets a slice
  Mapping m(pages * page);
  ASSERT_NE(m.data, MAP_FAILED);
  // What a buffer holds before the part about to be written: half a page and a page of it.
  std::memset(m.data, 'a', page + page / 2);
  EXPECT_LE(m.resident(), 2u);

  {
    vek::sys::PagesAhead ahead(m.data + page + page / 2, pages * page - page - page / 2);
    EXPECT_TRUE(eventually([&] { return m.resident() == pages; })) << m.resident();
  }
  EXPECT_EQ(m.resident(), pages);
  for (std::size_t i = 0; i < page + page / 2; ++i) ASSERT_EQ(m.data[i], 'a') << i;
  for (std::size_t i = page + page / 2; i < pages * page; i += page / 4) ASSERT_EQ(m.data[i], 0) << i;

  // Written up to a place within page 100: that page stays whole, the ones after it go.
  std::memset(m.data, 'b', 100 * page + 10);
  vek::sys::release_pages(m.data + 100 * page + 10, m.data + pages * page);
  EXPECT_EQ(m.resident(), 101u);
  EXPECT_EQ(m.data[100 * page + 9], 'b');
  EXPECT_EQ(m.data[100 * page + 10], 0);
  // A stretch within one page gives nothing back.
  vek::sys::release_pages(m.data + 5, m.data + page - 5);
  EXPECT_EQ(m.data[5], 'b');
  EXPECT_EQ(m.resident(), 101u);

  // Nothing to fault in, or nothing to give back: nothing happens.
  vek::sys::PagesAhead none(m.data + 200 * page + 7, 0);
  vek::sys::release_pages(m.data + 2 * page, m.data + page);
  EXPECT_EQ(m.resident(), 101u);
}

// Pages moved, of 4 KiB and whole huge pages: the place they went holds what they held, byte for
// byte, the place they left reads as zeros, and the pages on either side keep what they hold.
TEST(HugePages, MovedPagesHoldWhatTheyHeldWhereTheyGo) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t huge = vek::sys::kHugePage;
  struct Case {
    const char* name;
    std::size_t from, to, bytes;  // offsets into a mapping of 16 huge pages' room
  };
  const Case cases[] = {
      {"pages", 3 * page, 9 * huge + 5 * page, 37 * page},
      {"huge pages", 2 * huge, 8 * huge, 3 * huge},
      {"from after to", 12 * huge, 2 * huge + page, huge + 2 * page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mapping m(17 * huge);
    ASSERT_NE(m.data, MAP_FAILED);
    // On a huge page's bound, so that whole ones may back it.
    char* const base = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(m.data) + huge - 1) & ~(huge - 1));
    vek::sys::advise_huge_pages(base, 16 * huge);
    // Stretches of 1000 bytes, none the same as the page's or the huge page's a page away.
    const auto held = [](std::size_t at) { return static_cast<char>('a' + at / 1000 % 26); };
    for (std::size_t i = 0; i < 16 * huge; i += 1000) std::memset(base + i, held(i), std::min<std::size_t>(1000, 16 * huge - i));
    const auto moved = vek::sys::move_pages(base + c.from, base + c.to, c.bytes);
    if (moved == vek::sys::PagesMoved::not_moved) GTEST_SKIP() << "no pages moved here";
    ASSERT_EQ(moved, vek::sys::PagesMoved::moved);
    for (std::size_t i = 0; i < 16 * huge; i += 7) {
      const bool at_to = i >= c.to && i < c.to + c.bytes;
      const bool at_from = i >= c.from && i < c.from + c.bytes;
      const char expected = at_to ? held(i - c.to + c.from) : at_from ? '\0' : held(i);
      ASSERT_EQ(base[i], expected) << i;
    }
  }
}
