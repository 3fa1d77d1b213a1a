#include "vek/sys/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vek::sys {
namespace {

TEST(Uuid, VersionAndVariantBitsAndUniqueness) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto text = uuid_hyphenated(new_uuid_v4());
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_TRUE(seen.insert(text).second);
  }
  EXPECT_EQ(uuid_simple(new_uuid_v4()).size(), 32u);
}

}  // namespace
}  // namespace vek::sys
