#include "vek/wire/host_json.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vek::wire {
namespace {

using nlohmann::json;

std::string nested_arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(HostJsonParse, AcceptsOneDocumentWithTrailingWhiteSpaceOnly) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1})", true},
      {" {\"a\":1} \t\r\n", true},
      {R"({"a":1} x)", false},
      {R"({"a":1}{})", false},
      {std::string("[1,2]\0", 6), false},
      {std::string("[1,2]\0x", 7), false},  // a NUL byte is no end of input
      {std::string("[\"a\0\"]", 6), false},
      {"", false},
      {"\"caf\xc3\xa9\"", true},
      {"\"caf\xc3\"", false},          // truncated UTF-8 sequence
      {"\"\xff\"", false},             // a byte that never starts UTF-8
      {"\"\xed\xa0\x80\"", false},     // an encoded surrogate is no UTF-8
      {"[\"a\"]\xef\xbb\xbf", false},  // a byte order mark after the value
      {nested_arrays(128), true},
      {nested_arrays(129), false},
      {"{\"a\":" + nested_arrays(127) + "}", true},
      {"{\"a\":" + nested_arrays(128) + "}", false},
  };
  for (const auto& c : cases) {
    auto r = parse_host_json(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text.substr(0, 60);
  }
  auto deep = parse_host_json(nested_arrays(129));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "nesting deeper than 128 levels");
  auto garbage = parse_host_json(R"({"a":1} x)");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().rfind("parse error at line 1, column 9", 0), 0u) << garbage.error();
}

TEST(HostJsonParse, RepeatedKeyKeepsItsLastValueAndKeysAreInByteOrder) {
  auto r = parse_host_json(R"({"b":1,"a":2,"b":3,"B":4})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()["b"], 3);
  std::string keys;
  for (auto& [k, v] : r.value().items()) keys += k;
  EXPECT_EQ(keys, "Bab");
  auto n = parse_host_json("[18446744073709551615,-7,7.5,18446744073709551616]");
  ASSERT_TRUE(n.ok());
  EXPECT_TRUE(n.value()[0].is_number_unsigned());
  EXPECT_TRUE(n.value()[1].is_number_integer());
  EXPECT_TRUE(n.value()[2].is_number_float());
  EXPECT_TRUE(n.value()[3].is_number_float());
}

// The same tree down to the kind of every number, which == alone does not tell apart.
bool same_tree(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_tree(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same_tree(*ia, *ib)) return false;
    return true;
  }
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

TEST(HostJsonParse, BuildsTheTreeOfTheLibrarysOwnParser) {
  std::string big = "[";
  for (int i = 0; i < 20000; ++i) big += "{\"n\":" + std::to_string(i - 10000) + ",\"s\":\"x\\u00e9\"},";
  big += "-0]";
  const std::string cases[] = {
      "[0,-0,7,-7,-0.0,0.0,1e5,1E-400,2.5e3]",
      R"({"a":-0})",
      R"({"when":"2025-01-02","n":0})",
      R"(["a -0 b",0])",
      "[9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]",
      "[18446744073709551616,-9223372036854775809]",
      R"({"z":{"y":[],"x":{}},"a":[null,true,false],"a":"last"})",
      R"(["\u0000x","\ud83d\ude00","\"\\\/\b\f\n\r\t","cafÃ©"])",
      "3", "-0", " \"s\" ", "null",
      "{\"a\":" + nested_arrays(127) + "}",
      big,
  };
  for (const auto& text : cases) {
    auto ours = parse_host_json(text);
    ASSERT_TRUE(ours.ok()) << text.substr(0, 60) << ": " << ours.error();
    EXPECT_TRUE(same_tree(ours.value(), json::parse(text))) << text.substr(0, 60);
  }
}

TEST(HostJsonRepair, RewritesOnlyLoneSurrogates) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> out;  // nothing when nothing was replaced
  };
  const Case cases[] = {
      {R"("\ud83d\ude00")", std::nullopt},          // a valid pair
      {R"("\ud800")", R"("\ufffd")"},                // lone high
      {R"("\uDC00x")", R"("\ufffdx")"},              // lone low, upper-case digits
      {R"("\ud800\ud800\udc00")", R"("\ufffd\ud800\udc00")"},
      {R"("\ud800\ud801")", R"("\ufffd\ufffd")"},
      {R"("\\ud800")", std::nullopt},                // an escaped backslash, then text
      {R"("\\\ud800")", R"("\\\ufffd")"},
      {R"("\ud80")", std::nullopt},                  // fewer than four digits
      {R"("\u12g4\udc00")", R"("\u12g4\ufffd")"},
      {R"("\ud800\\udc00")", R"("\ufffd\\udc00")"},
      {"\\", std::nullopt},
      {R"("a\"b\u0041")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = repair_lone_surrogates(c.in);
    if (!c.out) {
      EXPECT_FALSE(out.has_value()) << c.in << " -> " << *out;
    } else {
      ASSERT_TRUE(out.has_value()) << c.in;
      EXPECT_EQ(*out, *c.out);
      EXPECT_EQ(out->size(), c.in.size());
    }
  }
}

struct DecodeFrameCase {
  std::string_view text;
  bool decodes;
  std::string_view stderr_prefix;  // empty: nothing written
};

TEST(HostJsonDecodeFrame, RepairsLoneSurrogatesAndReportsOnStandardError) {
  const DecodeFrameCase cases[] = {
      {R"({"t":"\ud83d\ude00"})", true, ""},
      {R"({"t":"\ud800"})", true, "vek: repaired a lone surrogate in a Host frame (parse error"},
      {R"({"t":"\udc00"})", true, "vek: repaired a lone surrogate in a Host frame (parse error"},
      {R"({"t":"\ud800\ud800\udc00"})", true, "vek: repaired a lone surrogate"},
      {R"({"t":"\ud80"})", false, ""},          // broken escape, nothing to repair
      {R"({"t":1,})", false, ""},                // broken, no escape at all
      {R"({"t":"\u0041",})", false, ""},         // escapes but no surrogate
      {R"({"t":"\ud800",})", false, "vek: undecodable Host frame: parse error"},
      {"{\"t\":\"\\ud800\xff\"}", false, "vek: undecodable Host frame: parse error"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    auto v = decode_host_frame(c.text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.has_value(), c.decodes) << c.text;
    if (c.stderr_prefix.empty()) {
      EXPECT_EQ(err, "") << c.text;
    } else {
      EXPECT_EQ(err.rfind(c.stderr_prefix, 0), 0u) << c.text << "\n" << err;
      EXPECT_EQ(err.back(), '\n');
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
  }
  ::testing::internal::CaptureStderr();
  auto v = decode_host_json(R"(["a\ud800b","\udc00"])");
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)[0], "a\xef\xbf\xbd" "b");
  EXPECT_EQ((*v)[1], "\xef\xbf\xbd");
}

TEST(HostJsonDescribe, DescribesValuesForInvalidTypeTexts) {
  struct Case {
    json value;
    std::string_view text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5u, "integer `5`"},
      {-3, "integer `-3`"},
      {1.5, "floating point `1.5`"},
      {0.1, "floating point `0.1`"},
      {"3", "string \"3\""},
      {"a\"b\\c\td\re\nf", R"(string "a\"b\\c\td\re\nf")"},
      {std::string("x\0y", 3), R"(string "x\0y")"},
      {"\x1b[0m\x7f", R"(string "\u{1b}[0m\u{7f}")"},
      {"\xe6\x90\x9c\xe7\xb4\xa2", "string \"\xe6\x90\x9c\xe7\xb4\xa2\""},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text);
  EXPECT_EQ(invalid_type_error(7, "a string"), "invalid type: integer `7`, expected a string");
}

// Each element or member counts once, whatever its strings hold.
TEST(HostJsonValues, CountsElementsAndMembersNotTheBytesOfStrings) {
  struct Case {
    std::string text;
    std::size_t values;
  };
  const Case cases[] = {
      {"1", 1},
      {"[]", 1},
      {"[ ]", 1},
      {"[{}]", 2},
      {"[{},{},{}]", 4},
      {"[ {} , [ ] ]", 3},
      {R"({"a":1,"b":[1,2]})", 5},
      {R"(["a,[b{","c\",{["])", 3},  // brackets and commas inside strings, an escaped quote
      {R"(["a\\",","])", 3},          // an escaped backslash before the closing quote
      {R"(["open)", 2},                // a string that does not end: counted to there
  };
  for (const auto& c : cases) EXPECT_EQ(count_json_values(c.text, 100), c.values) << c.text;
  // The count stops past the budget.
  EXPECT_EQ(count_json_values("[1,1,1,1,1,1]", 3), 4u);
}

// A text of many small values is refused before it is parsed (its tree would cost tens of times
// its bytes); one as long with fewer values, or shorter than the least budget, is read.
TEST(HostJsonValues, ADocumentOfMoreValuesThanItsBudgetIsRefusedUnparsed) {
  const auto array_of = [](std::string_view item, std::size_t bytes) {
    std::string text = "[";
    while (text.size() < bytes) {
      if (text.size() > 1) text += ',';
      text += item;
    }
    return text + "]";
  };
  const std::size_t bytes = 4 * kHostJsonLeastValues;
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"empty objects", array_of("{}", bytes), false},
      {"zeros", array_of("0", bytes), false},
      {"empty objects within the least budget", array_of("{}", kHostJsonLeastValues), true},
      {"long strings", array_of("\"" + std::string(200, 'x') + "\"", bytes), true},
      {"commas inside strings", array_of("\"" + std::string(200, ',') + "\"", bytes), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(past_host_json_value_budget(c.text), !c.ok);
    auto parsed = parse_host_json(c.text);
    EXPECT_EQ(parsed.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error().rfind("too many values: more than ", 0), 0u) << parsed.error();
    }
    EXPECT_EQ(decode_host_frame(c.text).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace vek::wire
