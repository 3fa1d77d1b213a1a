// The models page's handlers on their own records: the form after each message and the effects
// in order (Host commands, status lines, tasks), for the wizard, the custom provider, the
// model-row editor, deletions, the catalogue's arrival and the endpoint tests.
#include <gtest/gtest.h>

#include "app/models/handlers.hpp"
#include "app/models/messages.hpp"
#include "app/models/update.hpp"
#include "app/models/payloads.hpp"
#include "app_harness.hpp"
#include "slice_run.hpp"

namespace veknative::app {
namespace models_handlers_test {

using nlohmann::json;
namespace cmd = protocol::cmd;

vek::wire::ConfigurableProvider provider(std::string id, std::string ns, std::vector<std::string> path) {
  vek::wire::ConfigurableProvider p;
  p.provider = id;
  p.display_name = id;
  p.settings_ns = std::move(ns);
  p.settings_path = std::move(path);
  return p;
}

struct Page {
  ModelsSlice slice;
  model::SessionModel host;
  std::uint64_t added = 0;
  CoreFacts facts;
  testing::NoAnswers ask;
  AppServices services;
  EffectSink effects;
  OverlaySlot overlay;

  Page() {
    vek::wire::ProviderDirectory d;
    d.configurable = {provider("acme", "llm-pi-ai", {"providers", "acme"}),
                      provider("norvale-account", "llm-account", {"x"})};
    host.provider_directory = d;
    vek::wire::SettingsDescribeValue s;
    s.writable = true;
    vek::wire::SettingsNamespaceView view;
    view.ns = "llm-pi-ai";
    view.value = json::parse(R"({"providers":{"acme":{"baseURL":"http://127.0.0.1:1/v1","api":"openai-completions",)"
                             R"("models":[{"id":"a1","name":"A1","contextWindow":100,"maxTokens":10}]}}})");
    view.revision = 4;
    s.namespaces = {view};
    host.settings = s;
    host.credentials["ACME_API_KEY"] = vek::wire::CredentialInfo{false, true, std::nullopt};
  }
  void open() {
    slice.model_form = providers::new_models_form();
    providers::rebuild_provider_rows(*slice.model_form, *host.provider_directory);
    providers::set_custom_provider_location(*slice.model_form, &*host.provider_directory);
  }
  toolkit::Task send(Message m) {
    effects.take();
    models_feature::ModelsPage page{slice, host, added};
    Context c{facts, ask, services, effects, overlay};
    return models_feature::update(page, c, m);
  }
  providers::ModelFormState& form() { return *slice.model_form; }
  // The form's line and the rows' failure as the page words them.
  std::optional<std::string> message(ui::UiLanguage language = ui::kEnglish) const {
    const auto& m = slice.model_form->message;
    if (!m) return std::nullopt;
    return models_feature::problem_text(*m, language);
  }
  std::optional<std::string> row_error(ui::UiLanguage language = ui::kEnglish) const {
    if (!slice.model_row_error) return std::nullopt;
    return slice.model_row_error->render(language);
  }
  std::vector<protocol::HostCommand> commands() const { return effects.host_commands(); }
  std::vector<std::string> statuses(ui::UiLanguage language = ui::kEnglish) const {
    std::vector<std::string> out;
    for (const auto& e : effects.effects())
      if (const auto* s = std::get_if<effect::Status>(&e)) out.push_back(s->text.render(language));
    return out;
  }
  std::size_t tasks() const {
    std::size_t n = 0;
    for (const auto& e : effects.effects()) n += std::holds_alternative<toolkit::Task>(e);
    return n;
  }
};

TEST(ModelsPage, WizardToAddSendsOneChangeWithTheKeyOnlyAsCredential) {
  Page p;
  p.open();
  p.send(msg::ModelProviderChoose("acme"));
  EXPECT_EQ(p.form().step, providers::WizardStep::endpoint);
  EXPECT_EQ(p.form().key_stored, providers::KeyStoredState::not_stored);
  ASSERT_EQ(p.commands().size(), 1u);
  EXPECT_EQ(std::get<cmd::DescribeCredentials>(p.commands()[0]).refs, (std::vector<std::string>{"ACME_API_KEY"}));

  p.send(msg::ModelWizardNext());
  EXPECT_EQ(p.message(), "An API key is required for this provider");
  EXPECT_EQ(p.form().step, providers::WizardStep::endpoint);
  p.send(msg::ModelApiKeyEdited(" sk-secret-1 "));
  EXPECT_EQ(p.message(), "An API key is required for this provider");  // setters keep the message
  p.send(msg::ModelWizardNext());
  EXPECT_EQ(p.form().step, providers::WizardStep::models);
  EXPECT_EQ(p.message(), std::nullopt);

  p.send(msg::ModelsAdd());
  EXPECT_EQ(p.message(), "Select at least one model");
  EXPECT_TRUE(p.commands().empty());
  p.send(msg::ModelRowIdEdited(TextAt{"b1", 0}));
  p.send(msg::ModelRowAdd());
  p.send(msg::ModelRowIdEdited(TextAt{"b2", 1}));
  p.send(msg::ModelRowContextEdited(TextAt{"+42 ", 1}));
  p.send(msg::ModelRowIdEdited(TextAt{"ignored", 5}));
  ASSERT_EQ(p.form().model_rows.size(), 2u);
  p.send(msg::ModelsAdd());
  ASSERT_EQ(p.effects.effects().size(), 2u);
  const auto commands = p.commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto& add = std::get<cmd::AddModels>(commands[0]);
  EXPECT_EQ(add.ns, "llm-pi-ai");
  EXPECT_EQ(add.expected_revision, 4);
  EXPECT_EQ(add.credential_ref, "ACME_API_KEY");
  EXPECT_EQ(add.credential_secret, "sk-secret-1");
  EXPECT_EQ(json(add.ops).dump().find("sk-secret-1"), std::string::npos);
  EXPECT_EQ(p.statuses(), (std::vector<std::string>{"adding models…"}));
  EXPECT_TRUE(p.form().busy);
  EXPECT_EQ(p.added, 2u);

  p.send(msg::ModelsAdd());  // one change at a time
  EXPECT_TRUE(p.effects.effects().empty());
}

TEST(ModelsPage, GuardsAndTexts) {
  Page p;
  p.send(msg::ModelWizardNext());  // no form: nothing
  EXPECT_TRUE(p.effects.effects().empty());

  p.open();
  p.facts.language = ui::UiLanguage::Chinese;
  p.send(msg::ModelProviderChoose("norvale-account"));
  EXPECT_EQ(p.message(ui::UiLanguage::Chinese), "该服务商不支持编辑模型");
  EXPECT_EQ(p.message(), "This provider does not support model editing");  // worded when drawn
  EXPECT_EQ(models_feature::problem_text({providers::ModelFormProblem::Kind::NamespaceNotWritable, "llm-x"}, ui::UiLanguage::Chinese),
            "设置命名空间「llm-x」不可写");
  EXPECT_EQ(models_feature::problem_text({providers::ModelFormProblem::Kind::NamespaceNotWritable, "llm-x"}, ui::UiLanguage::English),
            "Settings namespace \"llm-x\" is not available for writing");
  EXPECT_EQ(models_feature::problem_text({providers::ModelFormProblem::Kind::CannotPrepare, "no provider is selected"},
                                         ui::UiLanguage::English),
            "Could not prepare the model settings edit: no provider is selected");

  // Add before the settings arrived asks for them and says so.
  p.facts.language = ui::UiLanguage::English;
  p.host.settings.reset();
  p.send(msg::ModelsAdd());
  ASSERT_EQ(p.commands().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<cmd::LoadSettings>(p.commands()[0]));
  EXPECT_EQ(p.message(), "settings are still loading");

  // Back at the first step closes the form, and so does Back once the change is applied.
  p.send(msg::ModelWizardBack());
  EXPECT_FALSE(p.slice.model_form);
  p.open();
  p.send(msg::ModelProviderChoose("acme"));
  p.form().done = true;
  p.send(msg::ModelWizardBack());
  EXPECT_FALSE(p.slice.model_form);
  p.open();
  p.send(msg::ModelFormClose());
  EXPECT_FALSE(p.slice.model_form);
  EXPECT_EQ(p.statuses(), (std::vector<std::string>{"new-model form closed"}));
}

TEST(ModelsPage, CustomProviderKeyNameFollowsTheRouteId) {
  Page p;
  p.open();
  p.form().custom_location_ns.reset();
  p.host.provider_directory->configurable.erase(p.host.provider_directory->configurable.begin());
  p.send(msg::ModelCustomProviderNew());
  ASSERT_TRUE(p.form().draft);
  EXPECT_EQ(p.message(), "This Host exposes no writable provider namespace for a custom provider");

  Page q;
  q.open();
  q.send(msg::ModelCustomProviderNew());
  EXPECT_EQ(q.message(), std::nullopt);
  q.send(msg::ModelRouteIdEdited("My GW"));
  EXPECT_EQ(q.form().draft->route_id, "My GW");
  EXPECT_EQ(q.form().api_key_env, "MY_GW_API_KEY");
  ASSERT_EQ(q.commands().size(), 1u);
  EXPECT_EQ(std::get<cmd::DescribeCredentials>(q.commands()[0]).refs, (std::vector<std::string>{"MY_GW_API_KEY"}));
  q.send(msg::ModelProtocolChosen("anthropic-messages"));
  q.send(msg::ModelProtocolChosen("grpc"));
  EXPECT_EQ(q.form().draft->api, providers::ProviderApi::anthropic_messages);
  q.send(msg::ModelBaseUrlEdited("ftp://x"));
  q.send(msg::ModelWizardNext());
  EXPECT_EQ(q.form().draft->route_id, "my-gw");
  EXPECT_EQ(q.form().api_key_env, "MY_GW_API_KEY");  // the same name: not asked again
  EXPECT_TRUE(q.commands().empty());
  EXPECT_EQ(q.message(), "The base URL must start with http:// or https://");
}

TEST(ModelsPage, StepsBackAndTheBusyForm) {
  Page p;
  p.open();
  p.send(msg::ModelCustomProviderNew());
  p.send(msg::ModelRouteIdEdited("box"));
  p.send(msg::ModelBaseUrlEdited("http://127.0.0.1:9/v1"));
  p.send(msg::ModelWizardNext());
  ASSERT_EQ(p.form().step, providers::WizardStep::models);

  // While a change is in flight Back and the protocol buttons are drawn disabled; the handler
  // refuses them too.
  p.form().busy = true;
  p.send(msg::ModelWizardBack());
  ASSERT_TRUE(p.slice.model_form);
  EXPECT_EQ(p.form().step, providers::WizardStep::models);
  p.send(msg::ModelProtocolChosen("openai-responses"));
  EXPECT_EQ(p.form().draft->api, providers::ProviderApi::openai_completions);
  p.form().busy = false;

  // Back walks to the endpoint step with the draft kept, then to the first step without it.
  p.send(msg::ModelWizardBack());
  EXPECT_EQ(p.form().step, providers::WizardStep::endpoint);
  ASSERT_TRUE(p.form().draft);
  EXPECT_EQ(p.form().draft->route_id, "box");
  p.send(msg::ModelWizardBack());
  EXPECT_EQ(p.form().step, providers::WizardStep::choose);
  EXPECT_FALSE(p.form().draft);
  // A chosen route then leads to its own endpoint step.
  p.send(msg::ModelProviderChoose("acme"));
  EXPECT_EQ(p.form().step, providers::WizardStep::endpoint);
  EXPECT_FALSE(p.form().draft);
  EXPECT_EQ(p.form().api_key_env, "ACME_API_KEY");
}

TEST(ModelsPage, CatalogueArrivesOnceAndReachesEveryForm) {
  Page p;
  auto counting = std::make_shared<testing::CountingCatalog>();
  p.services.catalog = counting;
  p.open();
  EXPECT_FALSE(models_feature::catalog_for_form(p.slice, p.slice.model_form, p.services).empty());
  EXPECT_TRUE(models_feature::catalog_for_form(p.slice, p.slice.model_form, p.services).empty());
  EXPECT_EQ(counting->asked, 1);
  EXPECT_TRUE(p.slice.catalog_loading);
  EXPECT_EQ(p.form().catalog_status.kind, providers::CatalogStatus::Kind::loading);

  auto catalog = std::make_shared<const providers::PublicCatalog>(providers::PublicCatalog{{"acme", {}}});
  p.send(msg::ModelCatalogLoaded(Result<CatalogFetched>({catalog, true})));
  EXPECT_FALSE(p.slice.catalog_loading);
  EXPECT_EQ(p.form().catalog_status, (providers::CatalogStatus{providers::CatalogStatus::Kind::loaded, true, {}}));
  EXPECT_EQ(p.form().catalog, catalog);

  // A failed reload keeps the catalogue held; a form opened later gets the kept copy at once.
  p.send(msg::ModelCatalogLoaded(Result<CatalogFetched>(err("models.dev: HTTP 503"))));
  EXPECT_EQ(p.slice.catalog_cache, catalog);
  EXPECT_EQ(p.slice.catalog_failure, "models.dev: HTTP 503");
  EXPECT_EQ(p.form().catalog_status.kind, providers::CatalogStatus::Kind::failed);
  p.open();
  EXPECT_TRUE(models_feature::catalog_for_form(p.slice, p.slice.model_form, p.services).empty());
  EXPECT_EQ(p.form().catalog, catalog);
  EXPECT_EQ(counting->asked, 1);
}

TEST(ModelsPage, EndpointTestsOneAtATimeAndLateResultsDropped) {
  Page p;
  p.open();
  p.send(msg::ModelProbeStart("m"));  // no provider chosen: nothing to test
  EXPECT_EQ(p.message(),
            "this provider has no protocol the client can test; check the profile protocol or test after saving");
  p.send(msg::ModelProviderChoose("acme"));
  p.send(msg::ModelApiKeyEdited("sk-probe"));
  auto task = p.send(msg::ModelProbeStart("m"));
  EXPECT_EQ(p.form().probing_model, "m");
  EXPECT_EQ(p.message(), std::nullopt);
  ASSERT_EQ(p.tasks(), 1u);
  auto probe = std::get<toolkit::Task>(p.effects.take()[0]);

  p.send(msg::ModelProbeStart("n"));  // another test is running
  EXPECT_TRUE(p.effects.effects().empty());
  EXPECT_EQ(p.form().probing_model, "m");

  // The test itself, against a closed loopback port.
  testing::TaskRunner runner;
  auto answers = runner.run(probe);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].kind(), kind::ModelProbeResult);
  const auto& outcome = answers[0].get<kind::ModelProbeResult>();
  EXPECT_EQ(outcome.model_id, "m");
  EXPECT_FALSE(outcome.result.ok);
  EXPECT_EQ(outcome.result.code, providers::ProbeCode::connect_failed);

  p.send(msg::ModelProbeResult(ProbeOutcome{"other", {"late", 1, true, std::nullopt}}));
  EXPECT_EQ(p.form().probing_model, "m");
  EXPECT_TRUE(p.form().probe_results.empty());
  p.send(answers[0]);
  EXPECT_EQ(p.form().probing_model, std::nullopt);
  ASSERT_NE(providers::model_probe_result(p.form(), "m"), nullptr);

  // A result that arrives after the form was replaced is dropped.
  p.send(msg::ModelProbeStart("m"));
  p.open();
  p.send(answers[0]);
  EXPECT_TRUE(p.form().probe_results.empty());
}

TEST(ModelsPage, DeleteAndEditConfiguredRows) {
  Page p;
  p.send(msg::ModelDeleteAsk(ProviderModel{"norvale-account", "x"}));
  EXPECT_FALSE(p.slice.model_delete_pending);
  p.send(msg::ModelDeleteAsk(ProviderModel{"acme", "a1"}));
  p.send(msg::ModelDeleteCancel());
  EXPECT_FALSE(p.slice.model_delete_pending);
  p.send(msg::ModelDeleteAsk(ProviderModel{"acme", "builtin"}));
  p.send(msg::ModelDeleteConfirm());
  EXPECT_FALSE(p.slice.model_delete_pending);
  EXPECT_TRUE(p.commands().empty());
  EXPECT_EQ(p.row_error(),
            "This model has no stored row in the provider profile, so it cannot be removed; it comes from the "
            "adapter's built-in catalog");
  p.send(msg::ModelDeleteAsk(ProviderModel{"acme", " a1 "}));
  EXPECT_EQ(p.row_error(), std::nullopt);  // a new ask clears the last failure
  p.send(msg::ModelDeleteConfirm());
  const auto deletes = p.commands();
  ASSERT_EQ(deletes.size(), 1u);
  const auto& del = std::get<cmd::DeleteModel>(deletes[0]);
  EXPECT_EQ(json(del.ops).dump(), R"([{"op":"set","path":["providers","acme","models"],"value":[]}])");
  EXPECT_EQ(del.model, "a1");
  EXPECT_EQ(p.statuses(), (std::vector<std::string>{"deleting model…"}));
  EXPECT_TRUE(p.slice.model_row_busy);
  EXPECT_EQ(p.row_error(), std::nullopt);
  // While that deletion runs, another is not armed, and no row opens for editing.
  p.send(msg::ModelDeleteAsk(ProviderModel{"acme", "a1"}));
  EXPECT_FALSE(p.slice.model_delete_pending);
  p.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  EXPECT_FALSE(p.slice.model_form);
  EXPECT_TRUE(p.commands().empty());
  p.slice.model_row_busy = false;  // the deletion has been answered

  // A row the profile does not store is named on the page, and nothing opens.
  p.send(msg::ModelRowEdit(ProviderModel{"acme", "builtin"}));
  EXPECT_FALSE(p.slice.model_form);
  EXPECT_EQ(p.row_error(),
            "This model has no stored row in the provider profile, so it cannot be removed; it comes from the "
            "adapter's built-in catalog");

  p.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  EXPECT_EQ(p.row_error(), std::nullopt);
  ASSERT_TRUE(p.slice.model_form);
  ASSERT_TRUE(p.form().editing);
  EXPECT_EQ(p.statuses(), (std::vector<std::string>{"editing model row…"}));
  // Like the page's other progress lines, in English in a Chinese window too.
  EXPECT_EQ(p.statuses(ui::kChinese), (std::vector<std::string>{"editing model row…"}));
  // Nothing changed yet: nothing is sent, and no field is blamed (the editor's note says so).
  p.send(msg::ModelRowSave());
  EXPECT_EQ(p.message(), std::nullopt);
  EXPECT_TRUE(p.commands().empty());
  p.send(msg::ModelEditContextEdited(" 2000 "));
  p.send(msg::ModelEditNameEdited("Renamed"));
  p.send(msg::ModelRowSave());
  const auto updates = p.commands();
  ASSERT_EQ(updates.size(), 1u);
  const auto& upd = std::get<cmd::UpdateModel>(updates[0]);
  EXPECT_EQ(upd.previous_id, "a1");
  EXPECT_EQ(upd.model, "a1");
  EXPECT_EQ(json(upd.ops).dump(), R"([{"op":"set","path":["providers","acme","models"],"value":[{"contextWindow":2000,)"
                                  R"("id":"a1","input":["text"],"maxTokens":10,"name":"Renamed"}]}])");
  EXPECT_TRUE(p.form().busy);
  EXPECT_EQ(p.statuses(), (std::vector<std::string>{"saving model row…"}));

  Page early;
  early.host.provider_directory.reset();
  early.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  EXPECT_FALSE(early.slice.model_form);
  EXPECT_EQ(early.statuses(), (std::vector<std::string>{"loading the provider directory…"}));
  // With the directory but not yet the settings: they are asked for, and the user is told to retry.
  Page unsettled;
  unsettled.host.settings.reset();
  unsettled.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  EXPECT_FALSE(unsettled.slice.model_form);
  ASSERT_EQ(unsettled.commands().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<cmd::LoadSettings>(unsettled.commands()[0]));
  EXPECT_EQ(unsettled.statuses(), (std::vector<std::string>{"loading settings; try again once they arrive"}));
}

// A stored row without limits saves after an edit and stays without them (a blank limit is no
// limit, and blanking a stored one removes it); a field that stops the save is the one named.
TEST(ModelsPage, BlankLimitsSaveAsNoLimitAndTheWrongFieldIsNamed) {
  Page p;
  p.host.settings->namespaces[0].value["providers"]["acme"]["models"] =
      json::parse(R"([{"id":"a1","name":"A1","extra":1}])");
  p.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  ASSERT_TRUE(p.slice.model_form && p.form().editing);
  EXPECT_EQ(p.form().editing->context_text, "");
  p.send(msg::ModelEditNameEdited("Alpha"));
  EXPECT_TRUE(providers::models_step_can_submit(p.form()));
  p.send(msg::ModelRowSave());
  auto updates = p.commands();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(json(std::get<cmd::UpdateModel>(updates[0]).ops).dump(),
            R"([{"op":"set","path":["providers","acme","models"],"value":[{"extra":1,"id":"a1","input":["text"],"name":"Alpha"}]}])");

  struct Case {
    const char* what;
    const char* id;
    const char* context;
    const char* output;
    const char* named;
  };
  const Case cases[] = {
      {"blank id", " ", "", "", "Enter the model id"},
      {"context not a count", "a1", "64k", "", "The context window must be a whole number above 0, or blank for no limit"},
      {"output of zero", "a1", "", "0", "The output limit must be a whole number above 0, or blank for no limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page q;
    q.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
    q.send(msg::ModelEditIdEdited(c.id));
    q.send(msg::ModelEditContextEdited(c.context));
    q.send(msg::ModelEditOutputEdited(c.output));
    EXPECT_EQ(q.form().editing->context_text, c.context);  // the field keeps what was typed
    q.send(msg::ModelRowSave());
    EXPECT_TRUE(q.commands().empty());
    EXPECT_EQ(q.message(), c.named);
  }

  // A stored limit blanked goes from the entry; the other stays.
  Page r;
  r.send(msg::ModelRowEdit(ProviderModel{"acme", "a1"}));
  EXPECT_EQ(r.form().editing->context_text, "100");
  r.send(msg::ModelEditContextEdited(""));
  r.send(msg::ModelRowSave());
  updates = r.commands();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(json(std::get<cmd::UpdateModel>(updates[0]).ops).dump(),
            R"([{"op":"set","path":["providers","acme","models"],"value":[{"id":"a1","input":["text"],"maxTokens":10,"name":"A1"}]}])");
}

// Deletions at the edges say what stopped them on the page: a provider the program may not edit,
// and a confirmation before the Host's records arrived, which stays armed for the next press.
TEST(ModelsPage, DeletesAtTheEdgesSayWhy) {
  Page p;
  p.send(msg::ModelDeleteAsk(ProviderModel{"norvale-account", "x"}));
  EXPECT_FALSE(p.slice.model_delete_pending);
  EXPECT_EQ(p.row_error(), "This provider does not expose editable model settings");

  struct Case {
    const char* name;
    bool directory, settings;
    std::vector<std::string> commands;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"no settings", true, false, {"LoadSettings"}, "loading settings; try again once they arrive"},
      {"no directory", false, true, {"ListProviders"}, "loading the provider directory…"},
      {"neither", false, false, {"ListProviders", "LoadSettings"}, "loading the provider directory…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page q;
    q.send(msg::ModelDeleteAsk(ProviderModel{"acme", "a1"}));
    const auto directory = q.host.provider_directory;
    const auto settings = q.host.settings;
    if (!c.directory) q.host.provider_directory.reset();
    if (!c.settings) q.host.settings.reset();
    q.send(msg::ModelDeleteConfirm());
    std::vector<std::string> names;
    for (const auto& command : q.commands()) names.emplace_back(protocol::command_name(command));
    EXPECT_EQ(names, c.commands);
    EXPECT_EQ(q.row_error(), c.said);
    EXPECT_EQ(q.statuses(), (std::vector<std::string>{c.said}));
    ASSERT_TRUE(q.slice.model_delete_pending);  // still armed
    q.host.provider_directory = directory;
    q.host.settings = settings;
    q.send(msg::ModelDeleteConfirm());
    ASSERT_EQ(q.commands().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::DeleteModel>(q.commands()[0]));
    EXPECT_FALSE(q.row_error());
  }
}

}  // namespace models_handlers_test
}  // namespace veknative::app
