// Libraries opened on first use: a library the system has gives its functions, and one it lacks,
// or a function a library lacks, is a worded error rather than a crash.
#include <gtest/gtest.h>

#include "base/shared_library.hpp"

namespace veknative::base {
namespace {

TEST(SharedLibrary, GivesTheFunctionsOfALibraryAndWordsWhatIsMissing) {
  // The C library is always there; its strlen works through the pointer it gives.
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  auto length = libc->function<unsigned long(const char*)>("strlen");
  ASSERT_TRUE(length) << length.error();
  EXPECT_EQ((*length)("seven c"), 7u);

  auto none = libc->function<void()>("vek_no_such_function");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "libc.so.6 has no vek_no_such_function");

  auto missing = SharedLibrary::open("libvek-not-installed.so.9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot load libvek-not-installed.so.9: ")) << missing.error();
}

}  // namespace
}  // namespace veknative::base
