#include "vek/wire/records/settings.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace vek::wire {
namespace {

using testing::doc;
using testing::ErrorCase;
using testing::outcome;
using testing::read_ok;
using K = SchemaFieldKind;

TEST(SettingsRecords, NamespaceViewKeepsNullValuesAndDropsNullLayers) {
  auto v = read_ok(read_settings_namespace_view, R"({"ns":"a"})");
  EXPECT_EQ(v.ns, "a");
  EXPECT_TRUE(v.schema.is_null() && v.value.is_null());
  EXPECT_FALSE(v.base || v.user || v.auto_generate);
  EXPECT_EQ(v.applies, "");
  EXPECT_EQ(v.revision, 0.0);
  EXPECT_TRUE(v.secrets.empty());
  auto arr = read_ok(read_settings_namespace_view, R"(["a"])");
  EXPECT_EQ(debug_string(arr), debug_string(v));

  v = read_ok(read_settings_namespace_view,
              R"({"ns":"a","base":null,"user":{"x":1},"value":null,"revision":7,"secrets":[1,"s",null]})");
  EXPECT_FALSE(v.base);
  ASSERT_TRUE(v.user);
  EXPECT_EQ((*v.user)["x"], 1);
  EXPECT_EQ(v.revision, 7.0);
  ASSERT_EQ(v.secrets.size(), 3u);
  EXPECT_TRUE(v.secrets[2].is_null());

  auto d = read_ok(read_settings_describe_value, R"({"writable":true,"namespaces":[{"ns":"a"},["b"]]})");
  EXPECT_TRUE(d.writable);
  EXPECT_FALSE(d.has_document);
  ASSERT_EQ(d.namespaces.size(), 2u);
  EXPECT_EQ(d.namespaces[1].ns, "b");
  EXPECT_EQ(debug_string(read_ok(read_settings_describe_value, "[]")),
            "SettingsDescribeValue { writable: false, has_document: false, namespaces: [] }");
}

TEST(SettingsRecords, ErrorTexts) {
  const ErrorCase view[] = {
      {R"([])", "invalid length 0, expected struct SettingsNamespaceView with 9 elements"},
      {R"({})", "missing field `ns`"},
      {R"({"ns":"a","revision":"7"})", R"(invalid type: string "7", expected f64)"},
      {R"({"ns":"a","secrets":null})", "invalid type: null, expected a sequence"},
      {R"({"ns":"a","autoGenerate":null})", "invalid type: null, expected a boolean"},
      {R"(["a",false,null,null,null,null,"",0,[],1])", "invalid length 10, expected fewer elements in array"},
  };
  for (const auto& c : view) EXPECT_EQ(outcome(read_settings_namespace_view, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_settings_describe_value, R"({"namespaces":{}})"),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(outcome(read_settings_describe_value, R"({"namespaces":[{"ns":"a"},{"value":1}]})"),
            "missing field `ns`");
  EXPECT_EQ(outcome(read_settings_namespace_list, R"([{"ns":1}])"),
            "invalid type: integer `1`, expected a string");
}

std::vector<SchemaField> fields_of(std::string_view schema) {
  return schema_form_fields(doc(schema));
}

TEST(SettingsSchema, FieldsComeDepthFirstInKeyOrder) {
  auto f = fields_of(R"({"uid":"r","refs":{
      "r":{"type":"object","dict":{"b":"s","a":"t","y":"o","i":{"type":"string"},"m":"missing"}},
      "s":{"type":"string"},"t":{"type":"boolean"},
      "o":{"type":"object","dict":{"x":"n","c":"u","l":"arr","bad":"mixed","e":"empty"}},
      "n":{"type":"number","meta":{"min":1,"max":"9"}},
      "u":{"type":"union","list":["c1","c2"]},"c1":{"type":"const","value":"one"},"c2":{"type":"const","value":"two"},
      "mixed":{"type":"union","list":["c1","s"]},"empty":{"type":"union","list":[]},
      "arr":{"type":"array","inner":"c1"}}})");
  const std::vector<SchemaField> expected = {
      {"a", {K::Boolean{}}},
      {"b", {K::Text{}}},
      {"y.c", {K::Choice{{"one", "two"}}}},
      {"y.l", {K::TextList{}}},
      {"y.x", {K::Number{1.0, std::nullopt}}},
  };
  EXPECT_EQ(f, expected);
  for (const auto& field : f) SCOPED_TRACE(debug_string(field));
  EXPECT_EQ(debug_string(f[4]), R"(SchemaField { path: "y.x", kind: Number { min: Some(1.0), max: None } })");
}

TEST(SettingsSchema, MalformedDescriptionsYieldFewerFields) {
  EXPECT_TRUE(fields_of(R"({"uid":1,"refs":{"1":{"type":"boolean"}}})").empty());
  EXPECT_TRUE(fields_of(R"({"uid":"r"})").empty());
  EXPECT_TRUE(fields_of(R"({"uid":"r","refs":{"q":{"type":"boolean"}}})").empty());
  EXPECT_TRUE(fields_of("null").empty());
  EXPECT_TRUE(fields_of(R"({"uid":"r","refs":{"r":{"type":"array","inner":"n"},"n":{"type":"number"}}})").empty());
  auto root = fields_of(R"({"uid":"r","refs":{"r":{"type":"boolean"}}})");
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].path, "");
  EXPECT_TRUE(root[0].kind.is<K::Boolean>());
  auto n = fields_of(R"({"uid":"r","refs":{"r":{"type":"number"}}})");
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(*n[0].kind.get<K::Number>(), (K::Number{}));
}

TEST(SettingsSchema, CyclicReferencesStopAfterEightLevels) {
  auto f = fields_of(R"({"uid":"r","refs":{"r":{"type":"object","dict":{"n":"b","p":"r"}},"b":{"type":"boolean"}}})");
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0].path, "n");
  EXPECT_EQ(f[1].path, "p.n");
  EXPECT_EQ(f[7].path, "p.p.p.p.p.p.p.n");
}

TEST(SettingsSchema, WideCyclicDescriptionStopsInsteadOfExploding) {
  // Ten properties that each refer back to the root: 10^8 nodes at eight levels if walked whole.
  std::string dict = R"("b":"bool")";
  for (char c = 'c'; c < 'c' + 10; ++c) dict += std::string(",\"") + c + "\":\"r\"";
  auto f = fields_of(R"({"uid":"r","refs":{"bool":{"type":"boolean"},"r":{"type":"object","dict":{)" + dict +
                     "}}}}");
  ASSERT_FALSE(f.empty());
  EXPECT_LT(f.size(), 20000u);
  EXPECT_EQ(f[0].path, "b");
  EXPECT_EQ(f[1].path, "c.b");
}

}  // namespace
}  // namespace vek::wire
