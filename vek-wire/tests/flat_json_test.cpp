#include "vek/wire/flat_json.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../src/flat_builder.hpp"
#include "vek/wire/frame_records.hpp"

namespace vek::wire {
namespace {

using nlohmann::json;

std::string snapshot_of(const std::string& records) {
  return R"({"type":"item","value":{"type":"snapshot","records":)" + records + "}}";
}

// The data of each event of a snapshot, as the frame reader hands it out (the fast road), and as
// the record reader gives it from the tree.
std::vector<SessionWireEvent> events_of(const std::string& records, bool fast) {
  const std::string frame = snapshot_of(records);
  auto decoded = fast ? read_frame_with_records_fast(frame, "value") : decode_frame_with_records_via_tree(frame, "value");
  if (!decoded || !decoded->records) return {};
  return std::move(*decoded->records);
}

FlatJson data_of(const std::string& data, bool fast) {
  auto events = events_of(R"([{"event":{"type":"t","seq":1,"time":1,"data":)" + data + "}}]", fast);
  return events.size() == 1 ? events[0].data : FlatJson();
}

// The tree's own kinds: what == of the JSON library does not tell apart.
bool same_kinds(const json& a, const json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  if (a.is_object())
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same_kinds(*ia, *ib)) return false;
  if (a.is_array())
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_kinds(a[i], b[i])) return false;
  return a == b;
}

TEST(FlatJson, AMemberReadsAsInTheTreeOfTheSameText) {
  struct Case {
    std::string data;
    std::vector<std::string> path;
    const char* expected;  // the value found, as JSON text; null: none
  };
  const std::string nested = R"({"b":1,"a":{"x":[1,{"y":2}],"z":"q"},"c":null})";
  // More keys than a few, the other way round, one of them twice.
  std::string many = "{";
  for (int i = 24; i >= 0; --i) many += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  many += R"("k7":{"again":true}})";
  const Case cases[] = {
      {nested, {"a", "z"}, R"("q")"},
      {nested, {"a", "x"}, R"([1,{"y":2}])"},
      {nested, {"c"}, "null"},
      {nested, {"b"}, "1"},
      {nested, {"d"}, nullptr},
      {nested, {"a", "x", "y"}, nullptr},  // an array has no members
      {R"({"k":1,"j":[{"k":9}],"k":2})", {"k"}, "2"},  // a repeated key: the last one
      {R"({"k":{"deep":[1,2,3]},"k":[]})", {"k"}, "[]"},
      {R"({"b":1,"a":2,"b":3,"a":4,"c":5})", {"b"}, "3"},  // members without members of their own
      {R"({"b":1,"a":2,"b":3,"a":4,"c":5})", {"a"}, "4"},
      {R"({"z":1,"y":{"w":[true]},"x":3})", {"x"}, "3"},  // keys out of order
      {R"({"z":1,"y":{"w":[true]},"x":3})", {"y", "w"}, "[true]"},
      {R"({"":1,"a\u0000b":2,"\u0061":3})", {"a"}, "3"},
      {R"({"":1,"a\u0000b":2,"\u0061":3})", {std::string("a\0b", 3)}, "2"},
      {R"({"":1,"a\u0000b":2})", {""}, "1"},
      {R"({"é":"caf\u00e9 \ud83d\ude00","e":"\"q\"\n"})", {"é"}, R"("café 😀")"},
      {R"({"e":"\"q\"\n"})", {"e"}, R"("\"q\"\n")"},
      {"[1,2]", {"a"}, nullptr},
      {R"("text")", {"a"}, nullptr},
      {"{}", {"a"}, nullptr},
      {many, {"k7", "again"}, "true"},
      {many, {"k24"}, "[24]"},
      {many, {"k0"}, "[0]"},
  };
  for (const bool fast : {true, false}) {
    for (const auto& c : cases) {
      const FlatJson data = data_of(c.data, fast);
      ASSERT_TRUE(same_kinds(data.to_json(), json::parse(c.data))) << c.data << (fast ? " fast" : " tree");
      // Members in key order, each key once (the tree's own order, which its copy would mend).
      std::vector<std::string_view> keys;
      for (const FlatValue& member : *data) keys.push_back(member.key());
      if (data->is_object()) {
        EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end()) << c.data;
      }
      const FlatValue* at = &*data;
      for (const auto& key : c.path)
        if (at) at = at->find(key);
      if (!c.expected) {
        EXPECT_EQ(at, nullptr) << c.data << (fast ? " fast" : " tree");
        continue;
      }
      ASSERT_NE(at, nullptr) << c.data << (fast ? " fast" : " tree");
      EXPECT_TRUE(same_kinds(to_json(*at), json::parse(c.expected))) << c.data << " gave " << to_json(*at).dump();
    }
  }
}

TEST(FlatJson, MembersComeInKeyOrderAndValuesReadOnlyAsTheirKind) {
  const FlatJson data = data_of(R"({"s":"x","n":[0,-0,-7,18446744073709551615,-0.0,2.5],"b":true,"s":"last","a":{}})", true);
  std::vector<std::string> keys;
  for (const FlatValue& member : *data) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "n", "s"}));
  EXPECT_EQ(data->size(), 4u);
  EXPECT_EQ(data->string_member("s"), "last");
  EXPECT_EQ(data->string_member("b"), std::nullopt);
  EXPECT_TRUE(data->find("b")->as_bool());
  EXPECT_TRUE(data->find("a")->is_object() && data->find("a")->empty());

  const FlatValue& n = *data->find("n");
  std::vector<const FlatValue*> numbers;
  for (const FlatValue& element : n) numbers.push_back(&element);
  ASSERT_EQ(numbers.size(), 6u);
  EXPECT_TRUE(numbers[0]->is_number_unsigned());
  EXPECT_TRUE(numbers[1]->is_number_integer() && !numbers[1]->is_number_unsigned());  // "-0" as the tree keeps it
  EXPECT_EQ(numbers[2]->as_int64(), -7);
  EXPECT_EQ(numbers[2]->as_number(), -7.0);
  EXPECT_EQ(numbers[3]->as_uint64(), 18446744073709551615u);
  EXPECT_TRUE(numbers[4]->is_number_float() && std::signbit(numbers[4]->as_number()));
  EXPECT_EQ(numbers[5]->as_number(), 2.5);
  // Another kind reads as nothing.
  EXPECT_EQ(numbers[5]->as_string(), "");
  EXPECT_FALSE(numbers[5]->as_bool());
  EXPECT_EQ(numbers[5]->size(), 0u);
  EXPECT_EQ(data->find("s")->as_number(), 0.0);
  EXPECT_EQ(data->find("s")->find("x"), nullptr);
  EXPECT_TRUE(FlatJson()->is_null());
  EXPECT_TRUE(FlatJson(json())->is_null());
  // Braces read as the tree's braces: one pair is an object, not an array of two.
  FlatJson braced;
  braced = {{"source", {{"kind", "user"}}}};
  EXPECT_EQ(braced->find("source")->string_member("kind"), "user");
}

// Keys and strings of awkward shapes, in events one after another (the store keeps each key once
// for all of them, tells keys apart by their first bytes and copies short strings a chunk at a
// time): keys alike but for one byte, or past their first eight, or a prefix of another, escaped,
// beyond ASCII; strings about the sizes of a chunk, with escapes, at every place in the store.
TEST(FlatJson, AwkwardKeysAndStringsReadAsInTheTree) {
  std::vector<std::string> datas = {
      R"({"aXcd":1,"aYcd":2,"aZcd":{"aXcd":3}})",
      R"({"aYcd":4,"aXcd":5})",
      R"({"key_number_1_of_many":1,"key_number_2_of_many":2,"key_number_1_of_many_":3})",
      R"({"abcdefgh_b":1,"abcdefgh_a":2,"abcdefgh":3,"abcdefg":4})",
      R"({"ab\u0000":1,"ab":2,"a":3,"":4,"ab\u0000\u0000":5})",
      R"({"z":1,"\u00e9":2,"e":3,"\ud83d\ude00":4,"\u00ff":5})",
      R"({"k":1,"k":2})",
      R"({"b":{"x":1},"a":[1,2]})",
      R"({"b":1,"a":{"c":2,"b":1}})",
      R"({"b":[{"y":1,"x":2}],"b":{"z":1}})",
      R"({"t\"q":1,"t\\q":2,"t":3})",
      // Short strings, which their values hold: none, eight bytes and nine, plain, escaped and
      // not ASCII, as members and as elements.
      R"({"e":"","p8":"abcdefgh","p9":"abcdefghi","x8":"a\"b\\c\nde","x9":"a\"b\\c\ndef","u8":"\u00e9\u00e9\u00e9\u00e9","u9":"设置设"})",
      R"({"l":["","x","12345678","123456789","\u0000\u0000","\ud83d\ude00\ud83d\ude00","设置"]})",
  };
  for (const int n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 66, 200}) {
    const std::string plain(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26));
    datas.push_back(R"({"s":")" + plain + R"(","r":")" + plain + R"(\n","q":"\u00e9)" + plain + R"("})");
  }
  // Deep, every level's keys the other way round.
  std::string deep = "1";
  for (int i = 0; i < 100; ++i) deep = R"({"y":)" + deep + R"(,"x":)" + std::to_string(i) + "}";
  datas.push_back(deep);
  std::string records = "[";
  int seq = 0;
  // Round after round, so that the texts fall at every place of the store's blocks.
  for (int round = 0; round < 40; ++round)
    for (const auto& data : datas)
      records += R"({"event":{"type":"t","seq":)" + std::to_string(seq++) + R"(,"time":1,"data":)" + data + "}},";
  records.back() = ']';
  const auto fast = events_of(records, true);
  const auto tree = events_of(records, false);
  ASSERT_EQ(fast.size(), static_cast<std::size_t>(seq));
  ASSERT_EQ(tree.size(), fast.size());
  for (std::size_t i = 0; i < fast.size(); ++i) {
    const std::string& data = datas[i % datas.size()];
    const json parsed = json::parse(data);
    ASSERT_TRUE(identical(*fast[i].data, *tree[i].data)) << data;
    ASSERT_TRUE(same_kinds(fast[i].data.to_json(), parsed)) << data;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
      const FlatValue* member = fast[i].data->find(it.key());
      ASSERT_NE(member, nullptr) << data << " " << it.key();
      ASSERT_TRUE(same_kinds(to_json(*member), *it)) << data << " " << it.key();
    }
  }
}

// Many events of one frame share blocks; a text or an event too large for a block has one of its
// own. Every one reads whole, and an event kept alone outlives the others.
TEST(FlatJson, ALargeSnapshotReadsWholeAndAKeptEventOutlivesTheRest) {
  std::string records = "[";
  for (int i = 0; i < 3000; ++i) {
    records += R"({"event":{"type":"m","seq":)" + std::to_string(i) + R"(,"time":1,"data":{"i":)" + std::to_string(i) +
               R"(,"text":")" + std::string(static_cast<std::size_t>(i % 300), 'a') + R"("}}},)";
  }
  records += R"({"event":{"type":"big","seq":3000,"time":1,"data":{"text":")" + std::string(100000, 'b') + R"(","list":[)";
  for (int i = 0; i < 5000; ++i) records += std::to_string(i) + ",";
  records += R"(5000]}}}])";
  auto fast = events_of(records, true);
  const auto tree = events_of(records, false);
  ASSERT_EQ(fast.size(), 3001u);
  ASSERT_EQ(tree.size(), 3001u);
  for (std::size_t i = 0; i < fast.size(); ++i) ASSERT_TRUE(identical(*fast[i].data, *tree[i].data)) << i;
  EXPECT_EQ(fast[2999].data->string_member("text")->size(), 2999u % 300u);
  const FlatJson kept = fast[3000].data;
  const FlatJson first = fast[7].data;
  fast.clear();
  EXPECT_EQ(kept->string_member("text"), std::string(100000, 'b'));
  EXPECT_EQ(kept->find("list")->size(), 5001u);
  EXPECT_EQ(first->find("i")->as_number(), 7.0);
}

// A value whose nodes take more room than the allocator keeps among its small blocks is laid down
// in a mapping of its own, far from where the store keeps the keys of the values before it: its
// members still find their keys (there and in every value of the store after it), whether built
// from a tree or read from a frame.
TEST(FlatJson, AValueFarFromTheStoresKeysStillReadsItsKeys) {
  json big = json::array();
  big.push_back({{"first", 1}, {"shared", "a"}});
  for (int i = 0; i < 2'400'000; ++i) {
    big.push_back(i % 7);
    if (i % 600'000 == 0) big.push_back({{"shared", i}, {std::string(40, static_cast<char>('k' + i / 600'000)), {{"deep", true}}}});
  }
  big.push_back({{"last", "z"}, {"shared", nullptr}});
  const json small = {{"shared", "b"}, {"first", 2}};

  FlatBuilder builder;
  builder.add(small);
  const FlatJson before = builder.value_done();
  builder.add(big);
  const FlatJson far = builder.value_done();
  builder.add(small);
  const FlatJson after = builder.value_done();
  EXPECT_EQ(far.to_json(), big);
  EXPECT_EQ(before.to_json(), small);
  EXPECT_EQ(after.to_json(), small);
  EXPECT_EQ(far->begin()->find("first")->as_number(), 1.0);
  EXPECT_FALSE(far.store().owner_before(after.store()) || after.store().owner_before(far.store()));

  const std::string records = R"([{"event":{"type":"m","seq":1,"time":1,"data":)" + small.dump() +
                              R"(}},{"event":{"type":"m","seq":2,"time":1,"data":)" + big.dump() +
                              R"(}},{"event":{"type":"m","seq":3,"time":1,"data":)" + small.dump() + "}}]";
  const auto events = events_of(records, true);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].data.to_json(), small);
  EXPECT_EQ(events[1].data.to_json(), big);
  EXPECT_EQ(events[2].data.to_json(), small);
}

// A value of more nodes than a flat value holds is refused, not cut short: the builder says so and
// drops it, and the values before and after it read whole (the limit lowered here: its own is
// over a hundred million nodes).
TEST(FlatJson, AValueOfMoreNodesThanAValueHoldsIsRefusedNotCut) {
  FlatBuilder builder;
  builder.impl().most_nodes = 4;
  const json before = {{"a", 1}, {"b", "two"}};
  builder.add(before);
  const FlatJson kept = builder.value_done();
  builder.add(json{1, 2, 3, 4});
  EXPECT_THROW(builder.value_done(), std::length_error);
  builder.open_object();
  builder.key("k");
  builder.add(json{1, 2, 3});
  builder.close();
  FlatJson refused;
  EXPECT_FALSE(builder.impl().value_into(refused));
  EXPECT_TRUE(refused->is_null());
  builder.add(json{1, 2, 3});
  EXPECT_EQ(builder.value_done().to_json(), json({1, 2, 3}));
  EXPECT_EQ(kept.to_json(), before);
}

}  // namespace
}  // namespace vek::wire
