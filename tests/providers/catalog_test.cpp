// The public model catalogue: the reader's rules, the cache file's place and use, the load with
// its failure texts against a scripted service, and the matching of Host providers.
#include <gtest/gtest.h>

#include <fstream>

#include "endpoints_fake.hpp"
#include "providers/catalog.hpp"
#include "providers/catalog_match.hpp"
#include "startup/env_guard.hpp"
#include "temp_folder.hpp"

namespace veknative::providers {
namespace {

namespace fs = std::filesystem;

TEST(CatalogReader, AcceptsWhatTheRulesAllow) {
  auto empty = parse_public_catalog(" {} \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto doc = parse_public_catalog(R"({
    "p": {"id": "p", "name": "P", "api": null, "npm": "@ai-sdk/openai", "env": ["P_KEY"], "extra": {"deep": [1, {"x": null}]},
          "ID": 5, "name2": "x",
          "models": {
            "m1": {"id": "m1", "attachment": true, "limit": {"context": 128000, "output": 0}, "unknown": [1, 2],
                   "modalities": {"input": ["text", "image"], "output": ["text"]}},
            "m2": {"limit": null, "modalities": null, "status": "deprecated"},
            "m1": {"name": "later model"}
          }},
    "bare": {},
    "p": {"name": "later provider", "models": {}}
  })");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->size(), 2u);
  EXPECT_EQ(doc->at("p").name, "later provider");  // a repeated provider key keeps the later one
  EXPECT_TRUE(doc->at("bare").models.empty());

  auto one = parse_public_catalog(R"({"p": {"env": ["A", "B"], "models": {
      "m": {"id": "m", "reasoning": true, "limit": {"context": 18446744073709551615, "input": 5},
            "modalities": {"input": ["image"]}},
      "n": {"name": "first"}, "n": {"name": "second"}}}})");
  ASSERT_TRUE(one) << one.error();
  const auto& p = one->at("p");
  EXPECT_EQ(p.env, (std::vector<std::string>{"A", "B"}));
  const auto& m = p.models.at("m");
  EXPECT_TRUE(m.reasoning);
  EXPECT_FALSE(m.attachment);
  EXPECT_EQ(m.limit->context, 18446744073709551615ull);
  EXPECT_EQ(m.limit->input, 5u);
  EXPECT_EQ(m.limit->output, std::nullopt);
  EXPECT_EQ(m.modalities->input, (std::vector<std::string>{"image"}));
  EXPECT_TRUE(m.modalities->output.empty());
  EXPECT_EQ(p.models.at("n").name, "second");
}

TEST(CatalogReader, TheFirstFaultRejectsTheWholeDocument) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"p": {"models": null}})", "invalid type: null, expected a map"},
      {R"({"p": {"env": null}})", "invalid type: null, expected a sequence"},
      {R"({"p": {"env": ["a", 1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"p": {"models": {"m": {"reasoning": null}}}})", "invalid type: null, expected a boolean"},
      {R"({"p": {"models": {"m": {"tool_call": "true"}}}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"p": {"models": {"m": {"limit": {"context": 1.5}}}}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"p": {"models": {"m": {"limit": {"context": 1e3}}}}})", "expected u64"},
      {R"({"p": {"models": {"m": {"limit": {"context": -1}}}}})", "invalid type: integer `-1`, expected u64"},
      {R"({"p": {"models": {"m": {"limit": {"context": "5"}}}}})", "expected u64"},
      {R"({"p": {"models": {"m": {"limit": 5}}}})", "expected struct CatalogLimit"},
      {R"({"p": {"models": {"m": {"modalities": []}}}})", "invalid type: sequence, expected struct CatalogModalities"},
      {R"({"p": {"models": {"m": 3}}})", "invalid type: integer `3`, expected struct CatalogModel"},
      {R"({"p": [1]})", "invalid type: sequence, expected struct CatalogProvider"},
      {R"({"p": {"id": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"p": {"name": "a", "name": "b"}})", "duplicate field `name`"},
      {R"({"p": {"models": {"m": {"id": "a", "id": "a"}}}})", "duplicate field `id`"},
      {R"([])", "invalid type: sequence, expected a map"},
      {R"("text")", "expected a map"},
      {R"({} x)", "syntax error"},
      {R"({"p": {})", "syntax error"},
      {std::string(R"({"p": {"x": )") + std::string(200, '[') + std::string(200, ']') + "}}", "recursion limit exceeded"},
  };
  for (const auto& [text, fault] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    auto r = parse_public_catalog(text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(fault), std::string::npos) << r.error();
  }
  auto placed = parse_public_catalog("{\n  \"p\": {\n    \"models\": null}}");
  ASSERT_FALSE(placed);
  EXPECT_NE(placed.error().find(" at line 3 column "), std::string::npos) << placed.error();

  // A fault is placed at the last byte of the value at fault, a number ending a line included, and
  // its text stays on one line whatever a string at fault holds; a fault of the JSON itself is
  // placed at its end too.
  const std::vector<std::pair<std::string, std::string>> places = {
      {"{} x", "syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input at line 1 column 4"},
      {"{\"p\": {\"id\": \"a\",\n \"name\": x}}",
       "syntax error while parsing value - invalid literal; last read: '\"name\": x' at line 2 column 10"},
      {"{\"p\": {\"models\": {\"m\": {\"limit\": {\"context\": 1.5\n}}}}}",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 48"},
      {"{\"p\": {\"id\": 5\n}}", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {"{\"p\": {\"id\": 5-}}", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {"{\"p\": {\"id\": 12,\n\"name\": \"n\"}}", "invalid type: integer `12`, expected a string at line 1 column 15"},
      {"{\"p\": {\"id\": \"i\"\n}, \"q\": {\"env\": [-7]}}", "invalid type: integer `-7`, expected a string at line 2 column 19"},
      {"{\"p\": {\"models\": {\"m\": {\"reasoning\": \"two\\nlines \\\"q\\\"\"}}}}",
       "invalid type: string \"two\\nlines \\\"q\\\"\", expected a boolean at line 1 column 55"},
  };
  for (const auto& [text, fault] : places) {
    SCOPED_TRACE(text);
    auto r = parse_public_catalog(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fault);
  }
}

TEST(CatalogCache, ItsPlaceFollowsTheEnvironment) {
  using vektest::EnvGuard;
  {
    EnvGuard env({{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}});
    EXPECT_EQ(models_dev_cache_path(), fs::path("/c/veknative/models-dev.json"));
  }
  {
    EnvGuard env({{"XDG_CACHE_HOME", "relative"}, {"HOME", "/h"}});
    EXPECT_EQ(models_dev_cache_path(), fs::path("/h/.cache/veknative/models-dev.json"));
  }
  {
    EnvGuard env({{"XDG_CACHE_HOME", std::nullopt}, {"HOME", ""}});
    EXPECT_EQ(models_dev_cache_path(), fs::path(".cache/veknative/models-dev.json"));
  }
  {
    EnvGuard env({{"XDG_CACHE_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_EQ(models_dev_cache_path(), std::nullopt);
    EXPECT_EQ(load_models_dev_cache(), std::nullopt);
    save_models_dev_cache("{}");  // nowhere to go: nothing happens
  }
}

class CatalogLoading : public ::testing::Test {
 protected:
  const std::string document_ = R"({"acme": {"name": "Acme", "models": {"a1": {"name": "A one"}}}})";
  vektest::ModelEndpoints fake_{document_};
  vektest::TempFolder cache_home_{"vek-cache-"};
  vektest::EnvGuard env_{{{"XDG_CACHE_HOME", cache_home_.string()}}};
  fs::path cache_file_ = cache_home_ / "veknative" / "models-dev.json";
  CatalogSource source(const std::string& which) const { return {fake_.url("/catalog/" + which), "test catalogue"}; }
  std::string cached() const {
    std::ifstream in(cache_file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(CatalogLoading, DownloadsOnceThenReadsTheCache) {
  auto first = fetch_public_catalog(source("good"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->from_cache);
  EXPECT_EQ(first->catalog.at("acme").models.at("a1").name, "A one");
  EXPECT_EQ(cached(), document_);  // byte for byte
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0]["headers"]["User-Agent"], "veknative/0.2.51");
  auto second = fetch_public_catalog(source("missing"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(fake_.requests().size(), 1u);  // a valid cache means no request at all
}

TEST_F(CatalogLoading, FailureTextsAndTheCacheAsAFallback) {
  EXPECT_EQ(fetch_public_catalog(source("missing")).error(), "test catalogue returned HTTP 404 Not Found");
  EXPECT_EQ(fetch_public_catalog(source("down")).error(), "test catalogue returned HTTP 503 Service Unavailable");
  auto broken = fetch_public_catalog(source("broken"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("test catalogue catalog is not valid JSON: ")) << broken.error();
  EXPECT_FALSE(fs::exists(cache_file_));  // a bad download is not kept
  // A broken cache with the service unreachable: the request's failure, not the cache's fault.
  fs::create_directories(cache_file_.parent_path());
  std::ofstream(cache_file_) << "{broken";
  auto unreachable = fetch_public_catalog({"http://127.0.0.1:1/api.json", "test catalogue"});
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("test catalogue request failed: ")) << unreachable.error();
  // A good download replaces the broken cache.
  ASSERT_TRUE(fetch_public_catalog(source("good")));
  EXPECT_EQ(cached(), document_);
}

TEST(CatalogMatching, HostProvidersFindTheirCatalogueEntries) {
  auto catalog = parse_public_catalog(R"({
    "norvale": {"name": "Norvale"},
    "my-provider": {"name": "Mine"},
    "zeta": {"name": "Zeta Cloud"},
    "blank": {"id": "", "name": "!!"},
    "coding": {}
  })");
  ASSERT_TRUE(catalog);
  const auto key_of = [&](std::string_view id, std::string_view label) {
    auto e = catalog_provider_for_route(*catalog, id, label);
    return e ? e->first : std::string("-");
  };
  EXPECT_EQ(normalize_catalog_key("My-Provider_2.x é"), "myprovider2x");
  EXPECT_EQ(key_of("zeta", "Norvale"), "zeta");                   // exact key first
  EXPECT_EQ(key_of("My_Provider", ""), "my-provider");            // normalised key
  EXPECT_EQ(key_of("norvale-account", ""), "norvale");            // a plan suffix
  EXPECT_EQ(key_of("norvale-token-plan-cn", ""), "norvale");
  EXPECT_EQ(key_of("norvale-Coding", ""), "-");                   // suffixes are case-sensitive
  EXPECT_EQ(key_of("-coding", ""), "coding");                     // not stripped: its own text
  EXPECT_EQ(key_of("zeta-cloud", ""), "zeta");                    // the display name
  EXPECT_EQ(key_of("something", "Zeta Cloud"), "zeta");           // the label
  EXPECT_EQ(key_of("something", "  "), "-");
  EXPECT_EQ(key_of("---", "!!"), "-");  // an entry whose display text normalises to nothing is passed over
  EXPECT_EQ(sorted_catalog_keys(*catalog), (std::vector<std::string>{"blank", "coding", "my-provider", "norvale", "zeta"}));
}

TEST(CatalogMatching, VisibleModelsAsRows) {
  auto catalog = parse_public_catalog(R"({"p": {"models": {
    "k-beta": {"name": "Beta", "limit": {"context": 0, "output": 0}},
    "k-alpha": {"name": "alpha", "attachment": false, "modalities": {"input": ["text", "image"]},
                "limit": {"input": 64000, "output": 4096}},
    "k-old": {"name": "Old", "status": "deprecated"},
    "k-loud": {"status": "Deprecated", "attachment": true},
    "k-same2": {"id": "z", "name": "Same"},
    "k-same1": {"id": "y", "name": "same"},
    "k-émile": {"name": "Émile"}
  }}, "gone": {"models": {"x": {"status": "deprecated"}}}})");
  ASSERT_TRUE(catalog) << catalog.error();
  const auto rows = catalog_models_visible(*catalog, "p");
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "k-loud", "same", "Same", "Émile"}));
  EXPECT_EQ(rows[0].context_window, 64000u);
  EXPECT_EQ(rows[0].max_tokens, 4096u);
  EXPECT_TRUE(rows[0].image_input);
  EXPECT_EQ(rows[1].context_window, 128000u);
  EXPECT_EQ(rows[1].max_tokens, 8192u);
  EXPECT_EQ(rows[1].input, (std::vector<std::string>{"text"}));
  EXPECT_EQ(rows[2].id, "k-loud");
  EXPECT_TRUE(rows[2].image_input);  // by its attachment
  EXPECT_TRUE(catalog_models_visible(*catalog, "gone").empty());
  EXPECT_TRUE(catalog_models_visible(*catalog, "nope").empty());
}

}  // namespace
}  // namespace veknative::providers
