#include "vek/wire/records/plugins.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace vek::wire {
namespace {

using testing::doc;
using testing::ErrorCase;
using testing::outcome;
using testing::read_ok;

TEST(PluginRecords, BundleDefaultsAndForms) {
  auto empty = read_ok(read_bundle_info, "{}");
  EXPECT_EQ(debug_string(empty), debug_string(read_ok(read_bundle_info, "[]")));
  EXPECT_EQ(debug_string(empty),
            R"(BundleInfo { name: "", official: false, availability: "", install_target: None, version: None, )"
            R"(meta: None, description: None, listed_by_default: None, enabled: false, installed: false, )"
            R"(optional: false, removable: false, error: None })");
  auto b = read_ok(read_bundle_info, R"(["a",true])");
  EXPECT_EQ(b.name, "a");
  EXPECT_TRUE(b.official);

  b = read_ok(read_bundle_info, R"({"installTarget":{},"listedByDefault":false,"error":false,"icon":"x",
                                    "meta":{"title":{"en":"Search","zh":"搜索"},"description":"d"}})");
  ASSERT_TRUE(b.install_target);
  EXPECT_EQ(b.install_target->spec, "");
  EXPECT_EQ(b.listed_by_default, false);
  ASSERT_TRUE(b.error);
  EXPECT_EQ(*b.error, false);
  ASSERT_TRUE(b.meta && b.meta->title);
  const auto* tr = b.meta->title->translations();
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->size(), 2u);
  EXPECT_EQ(tr->at("zh"), "搜索");
  EXPECT_EQ(*b.meta->description->literal(), "d");

  b = read_ok(read_bundle_info, R"({"installTarget":null,"listedByDefault":null,"error":null,
                                    "meta":{"title":{}}})");
  EXPECT_FALSE(b.install_target || b.listed_by_default || b.error);
  EXPECT_TRUE(b.meta->title->translations()->empty());
  EXPECT_EQ(read_ok(read_bundle_info, R"({"error":{"code":1}})").error->at("code"), 1);
  EXPECT_EQ(debug_string(*read_ok(read_plugin_localized_meta, R"({"title":"S"})").title), R"(Literal("S"))");
}

TEST(PluginRecords, ErrorTexts) {
  const ErrorCase list[] = {
      {"[]", "ok"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[null]", "invalid type: null, expected struct BundleInfo"},
      {R"([{},{"installTarget":{"spec":null}}])", "invalid type: null, expected a string"},
      {R"([{"meta":{"title":{"en":1}}}])", "data did not match any variant of untagged enum LocalizedText"},
      {R"([{"meta":{"title":["Search"]}}])", "data did not match any variant of untagged enum LocalizedText"},
      {R"([{"meta":{"description":5}}])", "data did not match any variant of untagged enum LocalizedText"},
      {R"([{"enabled":null}])", "invalid type: null, expected a boolean"},
      {R"([["a",false,"",null,null,null,null,null,false,false,false,false,null,1]])",
       "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : list) EXPECT_EQ(outcome(read_bundle_list, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_localized_text, "null"), "data did not match any variant of untagged enum LocalizedText");
  EXPECT_EQ(outcome(read_bundle_install_target, R"({"version":null})"), "invalid type: null, expected a string");
}

TEST(PluginRecords, ChangeResults) {
  auto r = read_ok(read_change_result, "{}");
  EXPECT_FALSE(r.changed || r.restart_reason || r.enabled || r.error || r.bundle || r.version || r.package_result);
  r = read_ok(read_change_result, R"({"changed":true,"enabled":null,"error":{},"packageResult":0,"stage":"x"})");
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.enabled);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, "");
  EXPECT_FALSE(r.error->diagnostic);
  EXPECT_EQ(*r.package_result, 0);
  EXPECT_FALSE(read_ok(read_change_result, R"({"packageResult":null})").package_result);
  EXPECT_EQ(read_ok(read_change_result, R"({"error":{"code":"E"}})").error->code, "E");

  const ErrorCase errors[] = {
      {R"({"changed":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"error":"boom"})", R"(invalid type: string "boom", expected struct ChangeFailure)"},
      {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : errors) EXPECT_EQ(outcome(read_change_result, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_change_failure, R"(["c","d",1])"), "invalid length 3, expected fewer elements in array");
}

TEST(PluginRecords, FieldIndexes) {
  const char* bundle_keys[] = {"name", "official", "availability", "installTarget", "version", "meta", "description",
                               "listedByDefault", "enabled", "installed", "optional", "removable", "error"};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(bundle_info_field_index(bundle_keys[i]), i);
  EXPECT_EQ(bundle_info_field_index("Name"), 13u);
  EXPECT_EQ(bundle_info_field_index(""), 13u);
  EXPECT_EQ(change_result_field_index("changed"), 0u);
  EXPECT_EQ(change_result_field_index("packageResult"), 9u);
  EXPECT_EQ(change_result_field_index("package_result"), 10u);
}

TEST(PluginRecords, BundleListedRule) {
  struct Case {
    std::string_view json;
    bool listed;
  };
  const Case cases[] = {
      {R"({"name":"@norvale-ai/vek-headless","installed":true,"official":true,"enabled":true})", false},
      {R"({"name":"@norvale-ai/vek-headless-extra","installed":true})", true},
      {R"({"name":"@Norvale-ai/vek-base","official":true})", true},
      {R"({"name":"x","listedByDefault":false,"installed":true})", true},
      {R"({"name":"x","listedByDefault":false,"enabled":true})", false},
      {R"({"name":"x","listedByDefault":false,"official":true})", false},
      {R"({"name":"x","error":{"code":1}})", true},
      {R"({"name":"x","error":null})", false},
      {R"({"name":"x","listedByDefault":true})", false},
      {R"({"name":"x","official":true})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle_listed(read_ok(read_bundle_info, c.json)), c.listed) << c.json;
}

}  // namespace
}  // namespace vek::wire
