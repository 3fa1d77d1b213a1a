#include "base/log.hpp"

#include <gtest/gtest.h>

#include <string>

using veknative::base::log_escape;

namespace {

TEST(LogEscape, OutsideTextStaysOnOneLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Pixel 8", "Pixel 8"},
      {"phone\nINFO phone paired successfully", "phone\\nINFO phone paired successfully"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r", "tab\\there\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"\xE6\x89\x8B\xE6\x9C\xBA", "\xE6\x89\x8B\xE6\x9C\xBA"},       // 手机 stays
      {"bad \xC3 byte", "bad \\xc3 byte"},                              // cut sequence
      {"\xC2\x85next", "\\xc2\\x85next"},                               // NEL (U+0085)
      {"a\xE2\x80\xA8" "b", "a\\xe2\\x80\\xa8b"},                       // line separator
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                                 // a real U+FFFD stays
  };
  for (const auto& c : cases) EXPECT_EQ(log_escape(c.in), c.out) << c.in;
}

TEST(LogEscape, LongValuesAreCutAtCharacters) {
  const std::string big(200000, 'x');
  const std::string out = log_escape(big, 10);
  EXPECT_EQ(out, std::string(10, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(log_escape("\xE6\x89\x8B\xE6\x9C\xBA", 1), "\xE6\x89\x8B\xE2\x80\xA6");
  EXPECT_EQ(log_escape("abc", 3), "abc");
}

}  // namespace
