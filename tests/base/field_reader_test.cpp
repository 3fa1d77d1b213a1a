#include "base/field_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veknative::base {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kWords[] = {"on", "off"};

Result<std::uint64_t, std::string> even(const Json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() % 2 != 0) return vek::wire::err(std::string("not even"));
  return v.get<std::uint64_t>();
}

struct Case {
  const char* doc;
  std::function<void(FieldReader&)> read;
  const char* error;  // nullptr: the record reads
};

// Each read's accepted values and its fault, in the reader's own wording.
TEST(FieldReader, AcceptsExactKindsAndKeepsTheFirstFault) {
  const Case cases[] = {
      // the record itself
      {"[]", [](FieldReader& r) { (void)r.text("a"); }, "invalid type: expected Rec object"},
      // missing: required reads fail, `_or` and `opt_` reads do not
      {"{}", [](FieldReader& r) { (void)r.boolean("a"); }, "missing field `a`"},
      {"{}", [](FieldReader& r) { (void)r.value("a"); }, "missing field `a`"},
      {"{}",
       [](FieldReader& r) {
         EXPECT_EQ(r.text_or("a", "x"), "x");
         EXPECT_EQ(r.u16_or("b", 7), 7);
         EXPECT_FALSE(r.opt_u64("c"));
         EXPECT_FALSE(r.word_or("d", kWords));
         EXPECT_EQ(r.find("e"), nullptr);
       },
       nullptr},
      // wrong kind
      {R"({"a":1})", [](FieldReader& r) { (void)r.text("a"); }, "invalid type for `a`: expected a string"},
      {R"({"a":"1"})", [](FieldReader& r) { (void)r.f64("a"); }, "invalid type for `a`: expected a number"},
      {R"({"a":[]})", [](FieldReader& r) { (void)r.object("a"); }, "invalid type for `a`: expected an object"},
      {R"({"a":1})", [](FieldReader& r) { (void)r.boolean_or("a", true); }, "invalid type for `a`: expected a boolean"},
      // whole non-negative numbers within the width
      {R"({"a":-1})", [](FieldReader& r) { (void)r.u64("a"); }, "invalid value for `a`: expected an integer from 0 to 18446744073709551615"},
      {R"({"a":1.0})", [](FieldReader& r) { (void)r.u32("a"); }, "invalid value for `a`: expected an integer from 0 to 4294967295"},
      {R"({"a":256})", [](FieldReader& r) { (void)r.u8("a"); }, "invalid value for `a`: 256 is out of range 0..255"},
      {R"({"a":65536})", [](FieldReader& r) { (void)r.u16_or("a", 1); }, "invalid value for `a`: 65536 is out of range 0..65535"},
      {R"({"a":4294967296})", [](FieldReader& r) { (void)r.opt_u32("a"); }, "invalid value for `a`: 4294967296 is out of range 0..4294967295"},
      {R"({"a":255,"b":65535,"c":4294967295,"d":18446744073709551615})",
       [](FieldReader& r) {
         EXPECT_EQ(r.u8("a"), 255);
         EXPECT_EQ(r.u16("b"), 65535);
         EXPECT_EQ(r.u32("c"), 4294967295u);
         EXPECT_EQ(r.u64("d"), UINT64_MAX);
       },
       nullptr},
      // null: absent for `opt_` reads only
      {R"({"a":null,"b":null,"c":null,"d":null})",
       [](FieldReader& r) {
         EXPECT_FALSE(r.opt_text("a"));
         EXPECT_FALSE(r.opt_u32("b"));
         EXPECT_EQ(r.opt_object("c"), nullptr);
         EXPECT_EQ(r.opt_array("d"), nullptr);
       },
       nullptr},
      {R"({"a":null})", [](FieldReader& r) { (void)r.text_or("a", "x"); }, "invalid type for `a`: expected a string"},
      {R"({"a":null})", [](FieldReader& r) { (void)r.u64_or("a", 1); }, "invalid value for `a`: expected an integer from 0 to 18446744073709551615"},
      {R"({"a":true})", [](FieldReader& r) { (void)r.opt_text("a"); }, "invalid type for `a`: expected a string"},
      // a closed set of words, compared byte for byte
      {R"({"a":"off"})", [](FieldReader& r) { EXPECT_EQ(r.word("a", kWords), 1u); }, nullptr},
      {R"({"a":"Off"})", [](FieldReader& r) { (void)r.word("a", kWords); }, "unknown variant `Off` for `a`, expected one of `on`, `off`"},
      {R"({"a":1})", [](FieldReader& r) { (void)r.word_or("a", kWords); }, "invalid type for `a`: expected a string"},
      // lists and nested records: the element's or the record's own fault, named by the key
      {R"({"a":["x",3]})", [](FieldReader& r) { (void)r.text_list("a"); }, "invalid type: expected a string in `a`"},
      {R"({"a":{}})", [](FieldReader& r) { (void)r.text_list("a"); }, "invalid type for `a`: expected an array"},
      {R"({"a":[2,4,5,7]})", [](FieldReader& r) { EXPECT_EQ(r.list<std::uint64_t>("a", even).size(), 2u); }, "not even in `a`"},
      {R"({"a":3})", [](FieldReader& r) { (void)r.nested<std::uint64_t>("a", even); }, "invalid type for `a`: expected an object"},
      {R"({"a":{}})", [](FieldReader& r) { (void)r.nested<std::uint64_t>("a", even); }, "not even in `a`"},
      // the first fault wins; later reads give defaults and add nothing
      {R"({"a":1,"b":2})",
       [](FieldReader& r) {
         (void)r.boolean("a");
         EXPECT_EQ(r.text("b"), "");
         EXPECT_EQ(r.find("b"), nullptr);
         r.fail("own words");
       },
       "invalid type for `a`: expected a boolean"},
      {R"({"a":1})",
       [](FieldReader& r) {
         r.fail("own words");
         (void)r.text("a");
       },
       "own words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Json v = Json::parse(c.doc);
    FieldReader r(v, "Rec");
    c.read(r);
    auto done = r.finish();
    EXPECT_EQ(done.ok(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(done.error(), c.error);
    }
  }
}

// An owner's wording is handed what it needs: the key, the kind, the width and whether null was allowed.
std::string echo_wording(const FieldFault& f) {
  return fmt::format("{} {} {} {} {}", static_cast<int>(f.type), f.key, static_cast<int>(f.expected), f.max, f.nullable);
}

TEST(FieldReader, HandsTheOwnersWordingTheWholeFault) {
  using T = FieldFault::Type;
  using K = FieldKind;
  const Json v = Json::parse(R"({"n":"x","m":70000,"t":5})");
  const auto fault = [&](const std::function<void(FieldReader&)>& read) {
    FieldReader r(v, "Rec", echo_wording);
    read(r);
    return r.finish().error();
  };
  const auto expect = [](T type, const char* key, K kind, std::uint64_t max, bool nullable) {
    return fmt::format("{} {} {} {} {}", static_cast<int>(type), key, static_cast<int>(kind), max, nullable);
  };
  EXPECT_EQ(fault([](FieldReader& r) { (void)r.opt_u32("n"); }), expect(T::WrongKind, "n", K::Unsigned, UINT32_MAX, true));
  EXPECT_EQ(fault([](FieldReader& r) { (void)r.u16("m"); }), expect(T::OutOfRange, "m", K::Unsigned, UINT16_MAX, false));
  EXPECT_EQ(fault([](FieldReader& r) { (void)r.opt_text("t"); }), expect(T::WrongKind, "t", K::Text, 0, true));
  EXPECT_EQ(fault([](FieldReader& r) { (void)r.array("t"); }), expect(T::WrongKind, "t", K::Array, 0, false));
  EXPECT_EQ(fault([](FieldReader& r) { (void)r.text("gone"); }), expect(T::Missing, "gone", K::Text, 0, false));
}

// The form is handed to the wording: the member count of a positional record, 0 for an object.
std::string form_wording(const FieldFault& f) { return fmt::format("{} ({})", plain_field_wording(f), f.positions); }

// A record that may come as an array: each key is read at its position, the elements past the end
// are missing, a required one among them or one element too many is a length fault.
TEST(FieldReader, ReadsAnArrayRecordByPosition) {
  constexpr const char* kKeys[] = {"a", "b", "c"};
  const std::pair<const char*, const char*> cases[] = {
      {R"(["x",2])", nullptr},
      {R"(["x",2,null])", nullptr},
      {R"({"c":null,"b":2,"a":"x"})", nullptr},
      {R"(["x"])", "invalid length 1: expected Rec with 3 elements (3)"},
      {R"(["x",2,null,4])", "invalid length 4: expected Rec with 3 elements (3)"},
      {R"([1])", "invalid type for `a`: expected a string (3)"},
      {R"({"a":"x"})", "missing field `b` (0)"},
      {R"("x")", "invalid type: expected Rec object (0)"},
  };
  for (const auto& [doc, error] : cases) {
    SCOPED_TRACE(doc);
    const Json v = Json::parse(doc);
    FieldReader r(v, "Rec", form_wording, kKeys);
    const std::string a = r.text("a");
    const std::uint8_t b = r.u8("b");
    const std::optional<std::string> c = r.opt_text("c");
    auto done = r.finish();
    if (!error) {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(a, "x");
      EXPECT_EQ(b, 2);
      EXPECT_FALSE(c);
    } else {
      EXPECT_EQ(done.ok() ? "" : done.error(), error);
    }
  }
}

}  // namespace
}  // namespace veknative::base
