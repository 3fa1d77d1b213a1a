#include "vek/wire/error.hpp"
#include "vek/wire/result.hpp"

#include <gtest/gtest.h>


namespace vek::wire {
namespace {

TEST(Result, HoldsValueOrErrorEvenWhenBothAreStrings) {
  Result<std::string> ok = std::string("value");
  Result<std::string> bad = err("boom");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "value");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "boom");
  EXPECT_THROW((void)bad.value(), std::logic_error);
  EXPECT_EQ(bad.value_or("fallback"), "fallback");

  Status s;
  EXPECT_TRUE(s.ok());
  Status f = err("failed");
  EXPECT_EQ(f.error(), "failed");
}

TEST(Error, ContextChainsAndSplitsAtFirstSeparator) {
  Error e("connection refused");
  Error wrapped = e.context("connect 127.0.0.1").context("POST /api/session/list");
  EXPECT_EQ(wrapped.full_text(), "POST /api/session/list: connect 127.0.0.1: connection refused");
  auto [code, message] = split_code_message(wrapped.full_text());
  EXPECT_EQ(code, "POST /api/session/list");
  EXPECT_EQ(message, "connect 127.0.0.1: connection refused");
  auto [code2, message2] = split_code_message("no separator:here");
  EXPECT_EQ(code2, "");
  EXPECT_EQ(message2, "no separator:here");
}

}  // namespace
}  // namespace vek::wire
