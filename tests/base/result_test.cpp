#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veknative {
namespace {

// A chain of fallible steps written with VEK_TRY, recording each step it reaches and how often
// each step's Result is made.
struct TrySteps {
  bool fail_parse = false;
  bool fail_write = false;
  std::vector<std::string> ran;

  Result<std::unique_ptr<int>, Error> parse() {
    ran.push_back("parse");
    if (fail_parse) return err(Error("bad number"));
    return std::make_unique<int>(41);
  }
  Result<void, Error> write(int v) {
    ran.push_back("write " + std::to_string(v));
    if (fail_write) return err(Error("disk full", {"no space"}));
    return {};
  }
  Result<int, Error> run() {
    auto n = VEK_TRY(parse());
    VEK_TRY(write(*n + 1));
    ran.push_back("done");
    return *n + 1;
  }
};

TEST(Try, PassesValuesOnAndReturnsTheFirstErrorUnchanged) {
  struct Case {
    bool fail_parse, fail_write;
    std::vector<std::string> ran;
    std::optional<Error> error;
  };
  const Case cases[] = {
      {false, false, {"parse", "write 42", "done"}, std::nullopt},
      {true, false, {"parse"}, Error("bad number")},
      {false, true, {"parse", "write 42"}, Error("disk full", {"no space"})},
  };
  for (const auto& c : cases) {
    TrySteps s{c.fail_parse, c.fail_write, {}};
    auto r = s.run();
    EXPECT_EQ(s.ran, c.ran);  // each step once, and nothing after a failed one
    ASSERT_EQ(r.ok(), !c.error);
    if (c.error)
      EXPECT_EQ(r.error(), *c.error);
    else
      EXPECT_EQ(*r, 42);
  }
}

TEST(Try, ConvertsTheErrorToTheEnclosingResultAsErrDoes) {
  auto read = [](bool ok) -> Result<std::string> { return ok ? Result<std::string>("text") : err("unreadable"); };
  auto size_of = [&](bool ok) -> Result<std::size_t, Error> {
    std::string text = VEK_TRY(read(ok));
    return text.size();
  };
  EXPECT_EQ(*size_of(true), 4u);
  auto failed = size_of(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error("unreadable"));
}

}  // namespace
}  // namespace veknative
