#include "vek/wire/records/models.hpp"
#include "vek/wire/records/providers.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"

namespace vek::wire {
namespace {

using testing::doc;
using testing::ErrorCase;
using testing::outcome;
using testing::read_ok;

TEST(ModelCatalogRecords, CatalogGroupsAndModels) {
  auto c = read_ok(read_model_catalog, R"({"groups":[{"id":"p","name":"P"}]})");
  ASSERT_EQ(c.groups.size(), 1u);
  EXPECT_TRUE(c.groups[0].models.empty());
  EXPECT_EQ(c.default_.provider, "");
  EXPECT_FALSE(c.default_.reasoning_effort);
  EXPECT_TRUE(c.failures.empty());

  c = read_ok(read_model_catalog, R"({"default":["p","m","high"],"groups":[["p","P",[
      ["m","M"],["m2","M2",null,null,null],["m3","M3","d",{"efforts":[]},["text","image"]],
      {"id":"m4","name":"M4","inputModalities":[],"reasoning":false}]]],
      "failures":[{"id":"q","name":"Q","message":"down"}]})");
  EXPECT_EQ(c.default_.model, "m");
  EXPECT_EQ(c.default_.reasoning_effort, "high");
  const auto& models = c.groups.at(0).models;
  ASSERT_EQ(models.size(), 4u);
  EXPECT_FALSE(models[0].description || models[0].reasoning || models[0].input_modalities);
  EXPECT_FALSE(models[1].description || models[1].reasoning || models[1].input_modalities);
  EXPECT_EQ(*models[2].reasoning, nlohmann::json::parse(R"({"efforts":[]})"));
  EXPECT_EQ(*models[2].input_modalities, (std::vector<std::string>{"text", "image"}));
  ASSERT_TRUE(models[3].input_modalities);
  EXPECT_TRUE(models[3].input_modalities->empty());
  EXPECT_EQ(*models[3].reasoning, false);
  EXPECT_EQ(c.failures.at(0).message, "down");
}

TEST(ModelCatalogRecords, ErrorTexts) {
  const ErrorCase catalog[] = {
      {R"({"groups":[{"id":"p","name":"P","models":[{"id":"m"}]}]})", "missing field `name`"},
      {R"({"groups":[{"id":"p","name":"P","models":[{}]}]})", "missing field `id`"},
      {R"({"failures":[{"id":"p","name":"P"}]})", "missing field `message`"},
      {R"({"failures":[["p","P"]]})", "invalid length 2, expected struct ModelCatalogFailure with 3 elements"},
      {R"({"groups":[[]]})", "invalid length 0, expected struct ModelProviderGroup with 3 elements"},
      {R"({"groups":[["p"]]})", "invalid length 1, expected struct ModelProviderGroup with 3 elements"},
      {R"({"groups":[["p","P",[["m"]]]]})", "invalid length 1, expected struct ModelCatalogModel with 5 elements"},
      {R"({"groups":[["p","P",[{"id":"m","name":"M","inputModalities":["a",1]}]]]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"default":null})", "invalid type: null, expected struct ModelSelection"},
      {R"({"default":"p/m"})", R"(invalid type: string "p/m", expected struct ModelSelection)"},
      {R"("catalog")", R"(invalid type: string "catalog", expected struct ModelCatalog)"},
      {"[]", "ok"},
  };
  for (const auto& c : catalog) EXPECT_EQ(outcome(read_model_catalog, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_model_provider_groups, "{}"), "invalid type: map, expected a sequence");
}

TEST(ProviderRecords, SelectionProvidersAndCredentials) {
  auto s = read_ok(read_model_selection_record, R"({"reasoningEffort":null})");
  EXPECT_EQ(s.provider, "");
  EXPECT_FALSE(s.reasoning_effort);
  s = read_ok(read_model_selection_record, R"(["p"])");
  EXPECT_EQ(s.provider, "p");
  EXPECT_EQ(s.model, "");
  EXPECT_EQ(outcome(read_model_selection_record, R"({"provider":null})"),
            "invalid type: null, expected a string");

  EXPECT_EQ(read_ok(read_llm_provider_infos, R"([{"name":"N"}])").at(0).id, "");
  EXPECT_EQ(read_ok(read_llm_provider_list, R"([["a","A"]])").at(0).name, "A");
  EXPECT_EQ(outcome(read_llm_provider_infos, R"({"id":"a"})"), "invalid type: map, expected a sequence");

  auto p = read_ok(read_configurable_provider, "{}");
  EXPECT_TRUE(p.settings_path.empty());
  EXPECT_FALSE(p.declared || p.default_base_url || p.native_auth || p.error);
  EXPECT_EQ(read_ok(read_configurable_provider, R"({"defaultBaseUrl":"u"})").default_base_url, "u");
  EXPECT_EQ(read_ok(read_configurable_provider, R"({"defaultBaseURL":"u"})").default_base_url, "u");
  EXPECT_FALSE(read_ok(read_configurable_provider, R"({"DefaultBaseURL":"u"})").default_base_url);
  p = read_ok(read_configurable_provider, R"({"settingsPath":["providers","custom"],"nativeAuth":{}})");
  EXPECT_EQ(p.settings_path, (std::vector<std::string>{"providers", "custom"}));
  ASSERT_TRUE(p.native_auth);
  EXPECT_TRUE(p.native_auth->is_object() && p.native_auth->empty());
  EXPECT_FALSE(read_ok(read_configurable_provider, R"({"nativeAuth":null})").native_auth);

  const ErrorCase provider[] = {
      {R"({"defaultBaseURL":"a","defaultBaseUrl":"b"})", "duplicate field `defaultBaseURL`"},
      {R"({"defaultBaseURL":null,"defaultBaseUrl":"b"})", "duplicate field `defaultBaseURL`"},
      {R"({"settingsPath":"providers"})", R"(invalid type: string "providers", expected a sequence)"},
      {R"({"declared":null})", "invalid type: null, expected a boolean"},
      {R"({"provider":1})", "invalid type: integer `1`, expected a string"},
      {R"(["p","P","ns",[],false,null,null,null,1])", "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : provider) EXPECT_EQ(outcome(read_configurable_provider, c.json), c.expected) << c.json;
  EXPECT_EQ(outcome(read_configurable_providers, R"([{},{"declared":"y"}])"),
            R"(invalid type: string "y", expected a boolean)");

  auto creds = read_ok(read_credential_map, R"({"k":{},"j":[true,false,"env"],"i":{"source":null}})");
  ASSERT_EQ(creds.size(), 3u);
  EXPECT_FALSE(creds["k"].configured || creds["k"].writable || creds["k"].source);
  EXPECT_EQ(creds["j"].source, "env");
  EXPECT_TRUE(read_ok(read_credential_map, "{}").empty());
  EXPECT_EQ(outcome(read_credential_map, R"({"k":["x"]})"), R"(invalid type: string "x", expected a boolean)");
  EXPECT_EQ(outcome(read_credential_map, R"({"a":{},"b":{"writable":1}})"),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(outcome(read_credential_map, "[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(outcome(read_credential_info, R"({"configured":"yes"})"),
            R"(invalid type: string "yes", expected a boolean)");
}

TEST(ProviderRecords, OptionalValueReadersAndDebugText) {
  EXPECT_FALSE(read_optional_boolean_value(nullptr).value());
  EXPECT_EQ(read_optional_bool_value(true).value(), true);
  EXPECT_EQ(read_optional_boolean_value(1).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_optional_number_value(3).value(), 3.0);
  EXPECT_EQ(read_optional_number_value("3").error(), R"(invalid type: string "3", expected f64)");

  auto p = read_ok(read_configurable_provider, R"({"provider":"p","defaultBaseUrl":"u"})");
  EXPECT_EQ(debug_string(p),
            R"(ConfigurableProvider { provider: "p", display_name: "", settings_ns: "", settings_path: [], )"
            R"(declared: false, default_base_url: Some("u"), native_auth: None, error: None })");
  ProviderDirectory dir{{{"a", "A"}}, {}};
  EXPECT_EQ(debug_string(dir),
            R"(ProviderDirectory { providers: [LlmProviderInfo { id: "a", name: "A" }], configurable: [] })");
}

}  // namespace
}  // namespace vek::wire
