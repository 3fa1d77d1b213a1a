#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace veknative::base {
namespace {

using Kind = Base64Fault::Kind;

TEST(Base64, BothAlphabetsWithAndWithoutPaddingRoundTrip) {
  struct Case {
    std::string bytes;
    std::string standard, url_unpadded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"a", "YQ==", "YQ"},
      {"ab", "YWI=", "YWI"},
      {"abc", "YWJj", "YWJj"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/", "-_-_"},
      {std::string("\x00\x80\xFF\x10", 4), "AID/EA==", "AID_EA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.standard);
    auto standard = base64_decode(c.standard);
    ASSERT_TRUE(standard) << c.standard;
    EXPECT_EQ(*standard, c.bytes);
    auto url = base64_decode(c.url_unpadded, Base64Alphabet::Url, Base64Padding::None);
    ASSERT_TRUE(url) << c.url_unpadded;
    EXPECT_EQ(*url, c.bytes);
    std::string in_place = c.url_unpadded;
    ASSERT_TRUE(base64_decode_in_place(in_place, Base64Alphabet::Url, Base64Padding::None)) << c.url_unpadded;
    EXPECT_EQ(in_place, c.bytes);
  }
}

TEST(Base64, FaultsSayWhichAndWhere) {
  struct Case {
    const char* text;
    Base64Alphabet alphabet;
    Base64Padding padding;
    Kind kind;
    std::size_t offset;
  };
  constexpr auto S = Base64Alphabet::Standard, U = Base64Alphabet::Url;
  constexpr auto P = Base64Padding::Required, N = Base64Padding::None;
  const Case cases[] = {
      {"YQ", S, P, Kind::Padding, 0},         {"Y", U, N, Kind::Length, 0},
      {"YR==", S, P, Kind::LastSymbol, 1},    {"YWJ=", S, P, Kind::LastSymbol, 2},
      {"YR", U, N, Kind::LastSymbol, 1},      {"Y===", S, P, Kind::Symbol, 1},
      {"YQ==YQ==", S, P, Kind::Symbol, 2},    {"Y Q=", S, P, Kind::Symbol, 1},
      {"YQ=a", S, P, Kind::Symbol, 3},        {"-_8=", S, P, Kind::Symbol, 0},
      {"+/8=", U, P, Kind::Symbol, 0},        {"YQ==", U, N, Kind::Symbol, 2},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.text, c.alphabet, c.padding);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
    std::string in_place = c.text;
    EXPECT_FALSE(base64_decode_in_place(in_place, c.alphabet, c.padding)) << c.text;
  }
}

}  // namespace
}  // namespace veknative::base
