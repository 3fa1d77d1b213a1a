// The comparison of secrets: equal only for the same bytes, whatever their length or where they
// differ (embedded zero bytes included, which a C-string comparison would stop at).
#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"

namespace {

using veknative::base::secure_equal;

TEST(SecureEqual, SameBytesOnly) {
  using namespace std::string_literals;
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"0123456789abcdef", "0123456789abcdef", true},
      {"", "", true},
      {"0123456789abcdef", "1123456789abcdef", false},  // the first byte
      {"0123456789abcdef", "0123456789abcdee", false},  // the last byte
      {"0123456789abcdef", "0123456789abcde", false},   // a prefix
      {"", "x", false},
      {"ab\0cd"s, "ab\0ce"s, false},  // after a zero byte
      {"ab\0cd"s, "ab\0cd"s, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secure_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(secure_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
