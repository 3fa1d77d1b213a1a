// The new-model form on a small Host: the wizard's steps and guards, the custom provider draft,
// catalogue picks and typed rows, the settings changes (compared byte for byte), the model-row
// editor and the endpoint-test bookkeeping.
#include <gtest/gtest.h>

#include <functional>

#include "providers/form.hpp"

namespace veknative::providers {
namespace form_test {

using nlohmann::json;
using K = ModelFormProblem::Kind;

vek::wire::ConfigurableProvider provider(std::string id, std::string name, std::string ns,
                                         std::vector<std::string> path, bool declared = false) {
  vek::wire::ConfigurableProvider p;
  p.provider = std::move(id);
  p.display_name = std::move(name);
  p.settings_ns = std::move(ns);
  p.settings_path = std::move(path);
  p.declared = declared;
  return p;
}

// A root-namespace provider, two providers at settings paths (one declared, one signing in by
// itself) and the maker's account provider, which cannot be edited.
vek::wire::ProviderDirectory directory() {
  vek::wire::ProviderDirectory d;
  d.providers = {{"norvale", "Norvale"}, {"acme", "Acme"}};
  d.configurable = {
      provider("norvale", "Norvale", "llm-norvale", {}),
      provider("acme", "Acme", "llm-pi-ai", {"providers", "acme"}, true),
      provider("local", "Local", "llm-pi-ai", {"providers", "local"}),
      provider("norvale-account", "Account", "llm-account", {"x"}),
  };
  d.configurable[1].default_base_url = "https://default.acme.test/v1";
  d.configurable[2].native_auth = json(0);
  return d;
}

vek::wire::SettingsDescribeValue settings() {
  vek::wire::SettingsDescribeValue s;
  s.writable = true;
  vek::wire::SettingsNamespaceView root;
  root.ns = "llm-norvale";
  root.value = json::parse(R"({"models":[{"id":"n1","name":"N1","inputModalities":["text"]}]})");
  root.revision = 7;
  vek::wire::SettingsNamespaceView pi;
  pi.ns = "llm-pi-ai";
  pi.value = json::parse(R"({"providers":{
      "acme":{"baseURL":"https://acme.test/v1","models":[
          {"id":"a1","name":"A1","input":["text"],"contextWindow":1000,"maxTokens":100,"extra":true},
          {"id":"a2","name":"A2"}]},
      "local":{"api":"openai-completions","apiKeyEnv":"LOCAL_KEY","displayName":"Mine"},
      "taken":{}}})");
  pi.revision = 3;
  s.namespaces = {root, pi};
  return s;
}

CatalogSnapshot catalog() {
  PublicCatalog c;
  CatalogProvider acme;
  acme.id = "acme";
  acme.name = "Acme";
  acme.api = "https://api.acme.example/v1";
  acme.npm = "@ai-sdk/openai-compatible";
  CatalogModel beta;
  beta.id = "m-b";
  beta.name = "Beta";
  beta.modalities = CatalogModalities{{"text", "image"}, {"text"}};
  CatalogModel alpha;
  alpha.id = "m-a";
  alpha.name = "alpha";
  CatalogModel old;
  old.id = "m-old";
  old.name = "Old";
  old.status = "deprecated";
  acme.models = {{"m-b", beta}, {"m-a", alpha}, {"m-old", old}};
  c["acme"] = acme;
  return std::make_shared<const PublicCatalog>(std::move(c));
}

ModelFormState opened_form() {
  ModelFormState f = new_models_form();
  rebuild_provider_rows(f, directory());
  set_custom_provider_location(f, std::optional<std::string>("llm-pi-ai"), {" providers ", " "});
  return f;
}

// The form at the endpoint step of a provider, its namespace loaded.
ModelFormState at_provider(const std::string& id) {
  ModelFormState f = opened_form();
  const auto s = settings();
  const json* value = nullptr;
  for (const auto& r : f.provider_rows)
    if (r.id == id)
      for (const auto& v : s.namespaces)
        if (v.ns == r.settings_ns) value = &v.value;
  EXPECT_EQ(open_provider_endpoint(f, id, value), std::nullopt) << id;
  return f;
}

TEST(ModelForm, FreshFormAndProviderRows) {
  const ModelFormState fresh = new_models_form();
  ASSERT_EQ(fresh.model_rows.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<BlankRow>(validate_model_row(fresh.model_rows[0])));
  EXPECT_EQ(fresh.step, WizardStep::choose);

  ModelFormState f = opened_form();
  std::vector<std::string> ids;
  for (const auto& r : f.provider_rows) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"acme", "norvale", "local", "norvale-account"}));
  EXPECT_EQ(f.custom_location_path, (std::vector<std::string>{"providers"}));
  // From the directory: beside the provider found under "providers", not inside its object.
  ModelFormState located = new_models_form();
  const auto dir = directory();
  set_custom_provider_location(located, &dir);
  EXPECT_EQ(located.custom_location_ns, "llm-pi-ai");
  EXPECT_EQ(located.custom_location_path, (std::vector<std::string>{"providers"}));

  // The selection survives a refresh that keeps its provider, and is reset when it vanishes.
  f = at_provider("local");
  rebuild_provider_rows(f, directory());
  ASSERT_NE(selected_row(f), nullptr);
  EXPECT_EQ(selected_row(f)->id, "local");
  auto without = directory();
  without.configurable.erase(without.configurable.begin() + 2);
  rebuild_provider_rows(f, without);
  EXPECT_EQ(selected_row(f), nullptr);
  EXPECT_EQ(f.step, WizardStep::choose);
  start_provider_draft(f);
  rebuild_provider_rows(f, without);
  EXPECT_EQ(f.step, WizardStep::endpoint);  // a draft keeps its step
}

TEST(ModelForm, OpeningAProviderReadsItsSettings) {
  ModelFormState f = at_provider("acme");
  EXPECT_EQ(f.base_url, "https://acme.test/v1");
  EXPECT_EQ(f.api_key_env, "ACME_API_KEY");
  EXPECT_EQ(f.existing_api, std::nullopt);
  EXPECT_EQ(f.step, WizardStep::endpoint);

  f = at_provider("local");
  EXPECT_EQ(f.api_key_env, "LOCAL_KEY");
  EXPECT_EQ(f.existing_api, "openai-completions");

  // Without the namespace: the default base URL and key name.
  f = opened_form();
  EXPECT_EQ(open_provider_endpoint(f, "acme", nullptr), std::nullopt);
  EXPECT_EQ(f.base_url, "https://default.acme.test/v1");
  EXPECT_EQ(f.api_key_env, "ACME_API_KEY");

  EXPECT_EQ(open_provider_endpoint(f, "norvale-account", nullptr), (ModelFormProblem{K::ProviderNotEditable, {}}));
  EXPECT_EQ(open_provider_endpoint(f, "nope", nullptr),
            (ModelFormProblem{K::CannotPrepare, "unknown provider route \"nope\""}));
}

TEST(ModelForm, StepGuards) {
  ModelFormState f = opened_form();
  EXPECT_FALSE(wizard_can_continue(f));
  EXPECT_EQ(wizard_next_step(f), (ModelFormProblem{K::CannotPrepare, "no provider is selected"}));
  f.selected_provider = 3;  // the account provider
  EXPECT_FALSE(wizard_can_continue(f));
  EXPECT_EQ(wizard_next_step(f), (ModelFormProblem{K::ProviderNotEditable, {}}));
  f.selected_provider = 0;
  EXPECT_TRUE(wizard_can_continue(f));
  EXPECT_EQ(wizard_next_step(f), std::nullopt);
  EXPECT_EQ(f.step, WizardStep::endpoint);

  // The endpoint step needs a key unless the Host stores one or the provider signs in itself.
  EXPECT_TRUE(api_key_missing(f));
  EXPECT_FALSE(wizard_can_continue(f));
  EXPECT_EQ(wizard_next_step(f), (ModelFormProblem{K::KeyRequired, {}}));
  f.key_stored = KeyStoredState::not_stored;
  EXPECT_EQ(wizard_next_step(f), (ModelFormProblem{K::KeyRequired, {}}));
  f.key_stored = KeyStoredState::stored;
  EXPECT_TRUE(wizard_can_continue(f));
  f.busy = true;
  EXPECT_FALSE(wizard_can_continue(f));
  f.busy = false;
  EXPECT_EQ(wizard_next_step(f), std::nullopt);
  EXPECT_EQ(f.step, WizardStep::models);
  EXPECT_EQ(wizard_next_step(f), std::nullopt);
  EXPECT_EQ(f.step, WizardStep::models);

  ModelFormState native = at_provider("local");
  EXPECT_FALSE(api_key_missing(native));
  EXPECT_EQ(wizard_next_step(native), std::nullopt);

  // Back: models -> endpoint -> choose (the endpoint fields of a provider stay) -> closes.
  f.base_url = "https://kept.test";
  EXPECT_TRUE(wizard_step_back(f));
  EXPECT_TRUE(wizard_step_back(f));
  EXPECT_EQ(f.step, WizardStep::choose);
  EXPECT_FALSE(f.base_url.empty());
  EXPECT_FALSE(wizard_step_back(f));

  // Add needs a pick, no invalid typed row, and neither busy nor done.
  ModelFormState m = at_provider("acme");
  m.api_key = "sk";
  ASSERT_EQ(wizard_next_step(m), std::nullopt);
  EXPECT_FALSE(models_step_can_submit(m));
  m.model_rows[0] = {"typed", "", "", "", false};
  EXPECT_TRUE(models_step_can_submit(m));
  add_empty_model_row(m);
  m.model_rows[1] = {"bad", "", "0", "", false};
  EXPECT_FALSE(models_step_can_submit(m));
  remove_model_row(m, 1);
  m.done = true;
  EXPECT_FALSE(models_step_can_submit(m));
  EXPECT_FALSE(wizard_can_continue(m));  // at the models step Next is never enabled
}

TEST(ModelForm, CustomProviderDraftChecks) {
  ModelFormState f = opened_form();
  start_provider_draft(f);
  EXPECT_EQ(f.step, WizardStep::endpoint);
  EXPECT_EQ(draft_route_problem(f), std::nullopt);
  EXPECT_EQ(draft_base_url_problem(f), std::nullopt);
  EXPECT_EQ(validate_provider_draft(f), (ModelFormProblem{K::RouteIdInvalid, {}}));

  struct Url {
    const char* text;
    bool passes;
  };
  for (const auto& [text, passes] : std::vector<Url>{{"", false},
                                                    {"  /", false},
                                                    {"HTTP://X", false},
                                                    {"ftp://x", false},
                                                    {"https://", false},
                                                    {"http:////", false},
                                                    {"http://a", true},
                                                    {" https://h.test/v1/ ", true}})
    EXPECT_EQ(base_url_passes(text), passes) << text;

  struct Route {
    std::string typed;
    std::optional<K> problem;
  };
  for (const auto& [typed, problem] : std::vector<Route>{{"../x", std::nullopt},
                                                         {"—", K::RouteIdInvalid},
                                                         {"Qwen3 8.27B", std::nullopt},
                                                         {std::string(300, 'a'), std::nullopt},
                                                         {"ACME", K::RouteIdTaken},
                                                         {"   ", std::nullopt}}) {
    f.draft->route_id = typed;
    const auto shown = draft_route_problem(f);
    EXPECT_EQ(shown ? std::optional<K>(shown->kind) : std::nullopt, problem) << typed;
  }

  // The preview: the id the provider would be saved under when it differs from what was typed.
  auto rows = directory();
  rows.configurable.push_back(provider("acme-2", "Acme 2", "llm-pi-ai", {"providers", "acme-2"}));
  rebuild_provider_rows(f, rows);
  f.draft->route_id = "";
  f.draft->display_name = "Acme";
  EXPECT_EQ(draft_route_preview(f), "acme-3");
  f.draft->route_id = "fresh";
  EXPECT_EQ(draft_route_preview(f), std::nullopt);
  f.draft->route_id = "FRESH";
  EXPECT_EQ(draft_route_preview(f), "fresh");

  // Next normalises the route id; the base URL is checked only then.
  f.draft->route_id = "Qwen3 8.27B";
  EXPECT_EQ(wizard_next_step(f), (ModelFormProblem{K::BaseUrlInvalid, {}}));
  EXPECT_EQ(f.draft->route_id, "qwen3-8-27b");
  EXPECT_EQ(f.api_key_env, "QWEN3_8_27B_API_KEY");
  f.draft->base_url = "http://127.0.0.1:9/v1";
  EXPECT_EQ(wizard_next_step(f), std::nullopt);
  EXPECT_EQ(f.step, WizardStep::models);

  // Back from the endpoint step drops the draft and its fields.
  f.step = WizardStep::endpoint;
  EXPECT_TRUE(wizard_step_back(f));
  EXPECT_FALSE(f.draft);
  EXPECT_TRUE(f.base_url.empty());
  EXPECT_TRUE(f.api_key_env.empty());

  ModelFormState nowhere = new_models_form();
  start_provider_draft(nowhere);
  nowhere.draft->route_id = "x";
  EXPECT_EQ(validate_provider_draft(nowhere), (ModelFormProblem{K::NoCustomLocation, {}}));
}

TEST(ModelForm, CatalogueModelsAndTypedRows) {
  ModelFormState f = at_provider("acme");
  f.base_url.clear();
  apply_models_dev_catalog(f, {catalog(), true, {}});
  EXPECT_EQ(f.catalog_status, (CatalogStatus{CatalogStatus::Kind::loaded, true, {}}));
  EXPECT_EQ(f.catalog_provider_key, "acme");
  ASSERT_EQ(f.catalog_models.size(), 2u);  // the deprecated model is hidden
  EXPECT_EQ(f.catalog_models[0].id, "m-a");
  EXPECT_EQ(f.base_url, "https://api.acme.example/v1");  // filled in only while blank
  f.base_url = "https://typed.test";
  rebuild_catalog_models(f);
  EXPECT_EQ(f.base_url, "https://typed.test");

  f.catalog_search = "BET";
  EXPECT_EQ(catalog_model_choices(f), (std::vector<std::size_t>{1}));
  toggle_catalog_model(f, "m-b");
  toggle_catalog_model(f, "m-a");
  toggle_catalog_model(f, "m-a");
  toggle_catalog_model(f, "elsewhere");
  EXPECT_EQ(picked_catalog_count(f), 1u);
  f.model_rows = {{"m-b", "typed twice", "", "", false}, {"t1", "", "", "", false}, {"t1", "later", "", "", false}};
  const auto rows = picked_model_rows(f);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Beta");
  EXPECT_EQ(rows[0].input, (std::vector<std::string>{"text", "image"}));
  EXPECT_EQ(rows[1], (ModelRow{"t1", "t1", {"text"}, 128000, 8192}));

  const ModelFormProblem kept{ModelFormProblem::Kind::HostSaid, "kept"};
  f.message = kept;
  remove_model_row(f, 3);
  EXPECT_EQ(f.model_rows.size(), 3u);
  EXPECT_EQ(f.message, kept);
  apply_models_dev_catalog(f, {nullptr, false, "models.dev: HTTP 503"});
  EXPECT_EQ(f.message, kept);
  EXPECT_EQ(f.catalog_status.kind, CatalogStatus::Kind::failed);
  EXPECT_TRUE(f.catalog_models.empty());
}

TEST(ModelForm, AddChangeForARootNamespaceProvider) {
  ModelFormState f = at_provider("norvale");
  f.api_key = "  sk-root  ";
  f.base_url = " https://n.test/v1 ";
  f.model_rows = {{"n1", "N1 again", "", "", true}, {"n2", "", "64000", "+42 ", false}};
  auto built = build_add_models_change(f, settings());
  ASSERT_TRUE(std::holds_alternative<ModelSettingsChange>(built));
  const auto& c = std::get<ModelSettingsChange>(built);
  EXPECT_EQ(c.ns, "llm-norvale");
  EXPECT_EQ(c.revision, 7);
  EXPECT_EQ(c.added, 1u);
  EXPECT_EQ(json(c.ops).dump(),
            R"([{"op":"set","path":["models"],"value":[{"contextWindow":128000,"id":"n1","inputModalities":["text","image"],)"
            R"("maxTokens":8192,"name":"N1 again"},{"contextWindow":64000,"id":"n2","inputModalities":["text"],)"
            R"("maxTokens":42,"name":"n2"}]},{"op":"set","path":["apiKeyEnv"],"value":"NORVALE_API_KEY"},)"
            R"({"op":"set","path":["baseURL"],"value":"https://n.test/v1"}])");
  EXPECT_EQ(c.secret, (std::pair<std::string, std::string>{"NORVALE_API_KEY", "sk-root"}));
  EXPECT_EQ(json(c.ops).dump().find("sk-root"), std::string::npos);
}

TEST(ModelForm, AddChangeForASettingsPathProvider) {
  ModelFormState f = at_provider("acme");
  f.model_rows = {{"a3", "", "", "", false}};
  auto built = build_add_models_change(f, settings());
  ASSERT_TRUE(std::holds_alternative<ModelSettingsChange>(built));
  auto c = std::get<ModelSettingsChange>(built);
  // No key typed: no key name, no secret; the stored base URL is not written again; the declared
  // provider lacks a display name, so it gets one.
  EXPECT_EQ(json(c.ops).dump(),
            R"([{"op":"set","path":["providers","acme","models"],"value":[{"contextWindow":1000,"extra":true,"id":"a1",)"
            R"("input":["text"],"maxTokens":100,"name":"A1"},{"id":"a2","name":"A2"},{"contextWindow":128000,"id":"a3",)"
            R"("input":["text"],"maxTokens":8192,"name":"a3"}]},{"op":"set","path":["providers","acme","displayName"],)"
            R"("value":"Acme"}])");
  EXPECT_FALSE(c.secret);
  EXPECT_EQ(c.revision, 3);

  // A stored key name is used as it is, and no op names it.
  ModelFormState local = at_provider("local");
  local.api_key = "sk-l";
  local.model_rows = {{"l1", "", "", "", false}};
  c = std::get<ModelSettingsChange>(build_add_models_change(local, settings()));
  EXPECT_EQ(json(c.ops).dump(),
            R"([{"op":"set","path":["providers","local","models"],"value":[{"contextWindow":128000,"id":"l1",)"
            R"("input":["text"],"maxTokens":8192,"name":"l1"}]}])");
  EXPECT_EQ(c.secret, (std::pair<std::string, std::string>{"LOCAL_KEY", "sk-l"}));

  struct Fails {
    const char* what;
    std::function<void(ModelFormState&, vek::wire::SettingsDescribeValue&)> change;
    ModelFormProblem problem;
  };
  for (const auto& row : std::vector<Fails>{
           {"not writable", [](auto&, auto& s) { s.writable = false; }, {K::NamespaceNotWritable, "llm-pi-ai"}},
           {"typed row invalid", [](auto& f, auto&) { f.model_rows.push_back({"x", "", "-1", "", false}); },
            {K::InvalidTypedRow, {}}},
           {"nothing picked", [](auto& f, auto&) { f.model_rows = {{}}; }, {K::NothingPicked, {}}},
           {"no selection", [](auto& f, auto&) { f.selected_provider.reset(); },
            {K::CannotPrepare, "no provider is selected"}}}) {
    ModelFormState g = f;
    auto s = settings();
    row.change(g, s);
    auto failed = build_add_models_change(g, s);
    ASSERT_TRUE(std::holds_alternative<ModelFormProblem>(failed)) << row.what;
    EXPECT_EQ(std::get<ModelFormProblem>(failed), row.problem) << row.what;
  }
}

TEST(ModelForm, AddChangeForACustomProvider) {
  ModelFormState f = opened_form();
  start_provider_draft(f);
  f.draft->route_id = "My Gateway";
  f.draft->base_url = " http://127.0.0.1:8080/v1/ ";
  f.draft->api = ProviderApi::anthropic_messages;
  f.api_key = "sk-c";
  f.model_rows = {{"g1", "G One", "", "", true}};
  auto built = build_add_models_change(f, settings());
  ASSERT_TRUE(std::holds_alternative<ModelSettingsChange>(built));
  const auto& c = std::get<ModelSettingsChange>(built);
  EXPECT_EQ(c.ns, "llm-pi-ai");
  EXPECT_EQ(c.added, 1u);
  EXPECT_EQ(json(c.ops).dump(),
            R"([{"op":"set","path":["providers","my-gateway"],"value":{"api":"anthropic-messages",)"
            R"("apiKeyEnv":"MY_GATEWAY_API_KEY","baseURL":"http://127.0.0.1:8080/v1/","displayName":"my-gateway",)"
            R"("models":[{"contextWindow":128000,"id":"g1","input":["text","image"],"maxTokens":8192,"name":"G One"}]}}])");
  EXPECT_EQ(c.secret, (std::pair<std::string, std::string>{"MY_GATEWAY_API_KEY", "sk-c"}));

  // A key of the providers object that is no provider row is taken as well.
  f.draft->route_id = "taken";
  EXPECT_EQ(std::get<ModelFormProblem>(build_add_models_change(f, settings())), (ModelFormProblem{K::RouteIdTaken, {}}));
  f.api_key.clear();
  f.draft->route_id = "keyless";
  const auto keyless = std::get<ModelSettingsChange>(build_add_models_change(f, settings()));
  EXPECT_EQ(json(keyless.ops).dump().find("apiKeyEnv"), std::string::npos);
  EXPECT_FALSE(keyless.secret);
}

TEST(ModelForm, ModelRowEditor) {
  const auto s = settings();
  const json stored = s.namespaces[1].value["providers"]["acme"]["models"][0];
  ModelFormState f = open_model_row_editor(directory(), "acme", "a1", stored);
  EXPECT_EQ(f.step, WizardStep::models);
  EXPECT_EQ(f.base_url, "https://default.acme.test/v1");
  EXPECT_EQ(f.editing->row, (ModelRowEdit{"a1", "A1", 1000, 100, false}));
  EXPECT_FALSE(editing_row_changed(f, stored));
  EXPECT_TRUE(models_step_can_submit(f));

  EXPECT_EQ(model_row_edit_from_json(json::parse(R"({"contextWindow":1.5,"maxTokens":-3})")).context_window, 0u);
  EXPECT_FALSE(model_row_edit_from_json(json::parse(R"({"input":"image","inputModalities":["image"]})")).image_input);
  EXPECT_TRUE(model_row_edit_from_json(json::parse(R"({"inputModalities":["image"]})")).image_input);
  EXPECT_EQ(parse_edit_count(" 64000 "), 64000u);
  EXPECT_EQ(parse_edit_count("64k"), 0u);

  // Saving keeps the entry's other members; a cleared name becomes the id.
  f.editing->row.name = " ";
  f.editing->row.image_input = true;
  EXPECT_TRUE(editing_row_changed(f, stored));
  auto built = build_save_model_row_change(f, directory(), s);
  ASSERT_TRUE(std::holds_alternative<ModelRowSaveChange>(built));
  const auto& c = std::get<ModelRowSaveChange>(built);
  EXPECT_EQ(json(c.ops).dump(),
            R"([{"op":"set","path":["providers","acme","models"],"value":[{"contextWindow":1000,"extra":true,"id":"a1",)"
            R"("input":["text","image"],"maxTokens":100,"name":"a1"},{"id":"a2","name":"A2"}]}])");
  EXPECT_EQ(c.revision, 3);

  f.editing->row.id = "a2";
  EXPECT_EQ(std::get<ModelFormProblem>(build_save_model_row_change(f, directory(), s)),
            (ModelFormProblem{K::DuplicateModelId, {}}));
  f.editing->stored_model_id = "gone";
  EXPECT_EQ(std::get<ModelFormProblem>(build_save_model_row_change(f, directory(), s)),
            (ModelFormProblem{K::NoStoredRow, {}}));
  f.editing->context_text = "64k";
  EXPECT_EQ(std::get<ModelFormProblem>(build_save_model_row_change(f, directory(), s)),
            (ModelFormProblem{K::ContextWindowInvalid, {}}));
}

TEST(ModelForm, EndpointTestBookkeeping) {
  ModelFormState f = at_provider("acme");
  f.api_key = " sk ";
  EXPECT_EQ(model_probe_target(f, "m"), std::nullopt);  // no protocol known without the catalogue
  apply_models_dev_catalog(f, {catalog(), false, {}});
  auto target = model_probe_target(f, " m ");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->base_url, "https://acme.test/v1");
  EXPECT_EQ(target->api_key, "sk");
  EXPECT_EQ(target->model_id, "m");
  EXPECT_EQ(target->protocols, (std::vector<ProbeProtocol>{ProbeProtocol::chat_completions}));

  // A key stored on the Host cannot be used; typing one can.
  f.api_key.clear();
  f.key_stored = KeyStoredState::stored;
  EXPECT_EQ(model_probe_target(f, "m"), std::nullopt);
  f.key_stored = KeyStoredState::not_stored;
  EXPECT_TRUE(model_probe_target(f, "m"));

  ModelFormState local = at_provider("local");
  EXPECT_EQ(model_probe_target(local, "m"), std::nullopt);  // no base URL
  local.base_url = "http://127.0.0.1:1/v1";
  EXPECT_EQ(model_probe_target(local, "m")->protocols, (std::vector<ProbeProtocol>{ProbeProtocol::chat_completions}));
  local.existing_api = "bedrock";
  EXPECT_EQ(model_probe_target(local, "m"), std::nullopt);
  ModelFormState root = at_provider("norvale");
  root.api_key = "sk";
  EXPECT_EQ(model_probe_target(root, "n1"), std::nullopt);

  begin_model_probe(f, " m ");
  EXPECT_EQ(f.probing_model, "m");
  record_model_probe_result(f, "other", {"late", 1, true, std::nullopt});
  EXPECT_EQ(f.probing_model, "m");
  record_model_probe_result(f, "m", {"pong", 12, true, ProbeProtocol::chat_completions});
  EXPECT_EQ(f.probing_model, std::nullopt);
  ASSERT_NE(model_probe_result(f, "m"), nullptr);
  EXPECT_EQ(model_probe_result(f, "m")->text, "pong");
  begin_model_probe(f, "m");
  EXPECT_EQ(model_probe_result(f, "m"), nullptr);  // running, not the stale result
}

}  // namespace form_test
}  // namespace veknative::providers
