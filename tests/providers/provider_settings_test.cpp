// Route ids and key names, typed and catalogue rows, merging into stored arrays, and the change
// that deletes a configured model.
#include <gtest/gtest.h>

#include <limits>

#include "providers/provider_rows.hpp"
#include "providers/provider_settings.hpp"

namespace veknative::providers {
namespace {

using nlohmann::json;
using K = ModelFormProblem::Kind;

TEST(RouteIds, NormalisedValidatedAndNamedForTheirKey) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> normalised = {
      {"  Qwen3 8.27B ", "qwen3-8-27b"}, {"--My__Provider--", "my-provider"}, {"123abc", "route-123abc"},
      {"8", "route-8"},                  {" !?. ", std::nullopt},          {"通义千问", std::nullopt},
      {"Über Café", "ber-caf"},
  };
  for (const auto& [text, id] : normalised) EXPECT_EQ(normalize_route_id(text), id) << text;
  for (const char* ok : {"a", "qwen3-8-27b", "a-1"}) EXPECT_TRUE(route_id_is_valid(ok)) << ok;
  for (const char* bad : {"", "3abc", "A", "a--b", "a-", "-a", "a_b"}) EXPECT_FALSE(route_id_is_valid(bad)) << bad;
  EXPECT_EQ(api_key_env_name("my-provider"), "MY_PROVIDER_API_KEY");
  EXPECT_EQ(api_key_env_name("route-123abc"), "ROUTE_123ABC_API_KEY");
  EXPECT_EQ(api_key_env_name("café"), "CAF__API_KEY");
  EXPECT_EQ(api_key_env_name(""), "_API_KEY");
}

TEST(ModelRows, TypedAndCatalogueRows) {
  EXPECT_TRUE(std::holds_alternative<BlankRow>(validate_model_row({"   ", "x", "bad", "bad", true})));
  const auto row = validate_model_row({" gpt-x ", " ", "", "", true});
  ASSERT_TRUE(std::holds_alternative<ModelRow>(row));
  EXPECT_EQ(std::get<ModelRow>(row), (ModelRow{"gpt-x", "gpt-x", {"text", "image"}, 128000, 8192}));
  EXPECT_EQ(std::get<ModelRow>(validate_model_row({"m", "M", "+32768", "18446744073709551615", false})).context_window,
            32768u);
  for (const char* bad : {"0", "-1", "32k", "1e5", "32 768", "+", "-", "18446744073709551616"})
    EXPECT_TRUE(std::holds_alternative<InvalidRow>(validate_model_row({"m", "", bad, "", false}))) << bad;

  CatalogModelRow catalogue;
  catalogue.id = "c";
  catalogue.name = "C";
  catalogue.input = {"image", "audio", "image"};
  EXPECT_EQ(model_row_from_catalog(catalogue).input, (std::vector<std::string>{"image"}));
  catalogue.input = {"audio"};
  EXPECT_EQ(model_row_from_catalog(catalogue).input, (std::vector<std::string>{"text"}));
}

TEST(ModelRows, MergingKeepsWhatTheHostStored) {
  std::vector<json> stored = {json::parse(R"({"id": "a", "price": {"in": 1}, "inputModalities": ["text"]})"), json(3)};
  const ModelRow a{"a", "A", {"text", "image"}, 1000, 100};
  const ModelRow b{"b", "B", {"text"}, 2000, 200};
  const ModelRow b2{"b", "B two", {"text"}, 3000, 300};
  auto [merged, appended] = merge_model_rows(stored, {a, b, b2}, "input");
  EXPECT_EQ(appended, 1u);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0], json::parse(R"({"id": "a", "name": "A", "price": {"in": 1}, "inputModalities": ["text"],
                                      "input": ["text", "image"], "contextWindow": 1000, "maxTokens": 100})"));
  EXPECT_EQ(merged[1], json(3));
  EXPECT_EQ(merged[2]["name"], "B two");
  EXPECT_EQ(model_row_to_json(b, "inputModalities").dump(),
            R"({"contextWindow":2000,"id":"b","inputModalities":["text"],"maxTokens":200,"name":"B"})");
}

TEST(ProviderRowsList, RowsKindsOrderAndSearch) {
  vek::wire::ProviderDirectory directory;
  const auto provider = [](std::string id, std::string name, std::string ns, std::vector<std::string> path) {
    ConfigurableProvider p;
    p.provider = std::move(id);
    p.display_name = std::move(name);
    p.settings_ns = std::move(ns);
    p.settings_path = std::move(path);
    return p;
  };
  directory.configurable = {provider("zed", "  ", "llm", {"providers", "zed"}), provider("b2", "Beta", "llm", {"p", "b2"}),
                            provider("b1", "beta", "llm", {"p", "b1"}), provider("norvale-account", "Aaa", "llm-norvale", {}),
                            provider("norvale", "Norvale", "llm-norvale", {}), provider("adapter", "Adapter", "other", {})};
  directory.configurable[0].native_auth = nlohmann::json(0);
  directory.configurable[1].native_auth = nlohmann::json(false);
  directory.configurable[1].default_base_url = "  https://b2  ";
  directory.configurable[2].default_base_url = "   ";
  directory.providers = {{"zed", "Zed"}, {"norvale-account", "Account"}};
  auto rows = provider_rows_collect(directory);
  EXPECT_EQ(rows[0].name, "zed");  // a blank display name shows the id
  EXPECT_TRUE(rows[0].native_auth);
  EXPECT_FALSE(rows[1].native_auth);
  EXPECT_EQ(rows[1].default_base_url, "https://b2");
  EXPECT_EQ(rows[2].default_base_url, std::nullopt);
  EXPECT_EQ(rows[3].kind, ProviderKind::not_editable);
  EXPECT_EQ(rows[4].kind, ProviderKind::root_namespace);
  EXPECT_EQ(rows[0].kind, ProviderKind::settings_path);
  sort_provider_rows(rows);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.id);
  // Listed editable first, then editable by name (case-blind) and id; the account provider, listed
  // as it is, only among the providers that cannot be edited.
  EXPECT_EQ(order, (std::vector<std::string>{"zed", "b1", "b2", "norvale", "norvale-account", "adapter"}));
  EXPECT_EQ(provider_choices(rows, "  ").size(), rows.size());
  EXPECT_EQ(provider_choices(rows, " BETA "), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(custom_provider_location(std::string("  "), {" providers ", "  "}),
            (CustomProviderLocation{std::nullopt, {"providers"}}));
}

class DeleteChange : public ::testing::Test {
 protected:
  std::vector<ConfigurableProvider> providers_;
  SettingsDescribeValue settings_;
  void SetUp() override {
    ConfigurableProvider maker;
    maker.provider = "norvale";
    maker.settings_ns = "llm-norvale";
    ConfigurableProvider custom;
    custom.provider = "mine";
    custom.settings_ns = "llm";
    custom.settings_path = {"providers", "mine"};
    custom.declared = true;
    ConfigurableProvider plain = custom;
    plain.provider = "plain";
    plain.settings_path = {"providers", "plain"};
    plain.declared = false;
    ConfigurableProvider account;
    account.provider = "norvale-account";
    account.settings_ns = "llm-norvale";
    ConfigurableProvider nowhere;
    nowhere.provider = "adapter";
    nowhere.settings_ns = "llm";
    providers_ = {maker, custom, plain, account, nowhere};
    settings_.writable = true;
    vek::wire::SettingsNamespaceView root;
    root.ns = "llm-norvale";
    root.revision = 7;
    root.value = json::parse(R"({"models": [{"id": "n1"}]})");
    vek::wire::SettingsNamespaceView llm;
    llm.ns = "llm";
    llm.revision = 3;
    llm.value = json::parse(R"({"providers": {"mine": {"baseURL": "http://x", "models": [{"id": "m1"}, "odd", {"id": 5}]},
                                               "plain": {"models": [{"id": "p1"}, {"id": "p1", "name": "again"}, {"id": "p2"}]},
                                               "bare": {}}})");
    settings_.namespaces = {root, llm};
  }
  std::variant<ModelDeleteChange, ModelFormProblem> build(std::string_view provider, std::string_view model) {
    return build_delete_model_change(providers_, settings_, provider, model);
  }
};

TEST_F(DeleteChange, OneOperationForTheHost) {
  auto root = std::get<ModelDeleteChange>(build("norvale", "n1"));
  EXPECT_EQ(root.ns, "llm-norvale");
  EXPECT_EQ(root.expected_revision, 7);
  EXPECT_EQ(root.ops, (std::vector<json>{json::parse(R"({"op": "set", "path": ["models"], "value": []})")}));
  // The last real entry of a declared custom provider: its whole object goes; odd elements stay
  // only while something else remains.
  auto custom = std::get<ModelDeleteChange>(build("mine", " m1 "));
  EXPECT_EQ(custom.ops[0], json::parse(R"({"op": "set", "path": ["providers", "mine", "models"], "value": ["odd", {"id": 5}]})"));
  auto plain = std::get<ModelDeleteChange>(build("plain", "p1"));  // both entries of p1 go
  EXPECT_EQ(plain.ops[0]["value"], json::parse(R"([{"id": "p2"}])"));
  settings_.namespaces[1].value["providers"]["mine"]["models"] = json::parse(R"([{"id": "m1"}])");
  const auto last = std::get<ModelDeleteChange>(build("mine", "m1"));
  EXPECT_EQ(last.ops[0], json::parse(R"({"op": "unset", "path": ["providers", "mine"]})"));
  EXPECT_TRUE(removes_provider(last));  // the confirmation names the provider too
  settings_.namespaces[1].value["providers"]["plain"]["models"] = json::parse(R"([{"id": "p2"}])");
  const auto kept = std::get<ModelDeleteChange>(build("plain", "p2"));
  EXPECT_EQ(kept.ops[0]["op"], "set");  // not declared: kept
  for (const auto& change : {root, custom, plain, kept}) EXPECT_FALSE(removes_provider(change));

  EXPECT_EQ(provider_model_rows(providers_, settings_, "mine").size(), 1u);
  EXPECT_TRUE(find_editable_provider(providers_, "norvale"));
  EXPECT_FALSE(find_editable_provider(providers_, "norvale-account"));
  EXPECT_FALSE(find_editable_provider(providers_, "adapter"));
}

TEST_F(DeleteChange, Problems) {
  const auto kind = [&](std::string_view provider, std::string_view model) {
    auto r = build(provider, model);
    return std::holds_alternative<ModelFormProblem>(r) ? std::get<ModelFormProblem>(r) : ModelFormProblem{};
  };
  EXPECT_EQ(kind("mine", "  "), (ModelFormProblem{K::NoStoredRow, ""}));
  EXPECT_EQ(kind("Mine", "m1"), (ModelFormProblem{K::ProviderNotEditable, ""}));
  EXPECT_EQ(kind("norvale-account", "n1"), (ModelFormProblem{K::ProviderNotEditable, ""}));
  EXPECT_EQ(kind("mine", "builtin"), (ModelFormProblem{K::NoStoredRow, ""}));
  providers_[1].settings_path = {"providers", "bare"};
  EXPECT_EQ(kind("mine", "m1"), (ModelFormProblem{K::NoStoredRow, ""}));
  settings_.writable = false;
  EXPECT_EQ(kind("norvale", "n1"), (ModelFormProblem{K::NamespaceNotWritable, "llm-norvale"}));
  EXPECT_TRUE(provider_model_rows(providers_, settings_, "norvale").empty());
}

}  // namespace
}  // namespace veknative::providers
