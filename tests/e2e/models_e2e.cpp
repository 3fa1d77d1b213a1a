// The models page in a real window under the virtual X server, started as `--new-model` starts it,
// against a fake Host that keeps the provider settings it is sent, with the public catalogue in
// the user's cache folder and the provider endpoints played by tests/fakes/model_endpoints.py.
// The walk presses the window's own controls where it draws them:
//   the wizard opens by itself; a provider is chosen, a key typed, two catalogue models picked and
//   added; one of them is tested against the endpoint fake; a stored row is edited, another
//   deleted after its confirmation; a custom provider is created end to end and its model tested;
//   a model is picked for the session.
// Every step is checked in the fake Host's record (the exact request bodies) or the endpoint
// fake's log, in the form and on the status line; the key must show in none of the Host's
// requests but credentials/set, nor in the status line or the log. No request for the catalogue
// leaves the machine: its source points at a closed loopback port. A picture of each step goes
// to the folder.
//
//   e2e_walks models <fake_host program (unused: the fake runs in this process)> <screenshot folder>
//              [en|zh] [light|dark]   (the walk's language and appearance; English, light without)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "windowed/app_window.hpp"
#include "app/models/state.hpp"
#include "app/models/messages.hpp"
#include "app/models/tasks.hpp"
#include "app/models/update.hpp"
#include "app/models/payloads.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/payloads.hpp"
#include "app/window/view_root.hpp"
#include "base/log.hpp"
#include "fakes/fake_host.hpp"
#include "providers/endpoints_fake.hpp"
#include "providers/form.hpp"
#include "startup/cli.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/window_clicks.hpp"
#include "e2e/support/walks.hpp"

namespace models_walk {

namespace models_e2e {

using namespace veknative;
using json = nlohmann::json;
namespace K = app::kind;

constexpr const char* kKey = "sk-e2e-secret-4711";
constexpr const char* kCustomKey = "sk-e2e-box-0815";

// A public catalogue with the provider, two current models and a deprecated one.
const char* kCatalogue = R"({"acme":{"id":"acme","name":"Acme","api":"http://127.0.0.1:1/v1",
  "npm":"@ai-sdk/openai-compatible","env":["ACME_API_KEY"],"models":{
  "acme-alpha":{"id":"acme-alpha","name":"Acme Alpha","limit":{"context":64000,"output":4096}},
  "acme-beta":{"id":"acme-beta","name":"Acme Beta","attachment":true},
  "acme-old":{"id":"acme-old","name":"Acme Old","status":"deprecated"}}}})";

// The Host's side of the walk: one settings namespace that settings/mutate changes (a stale
// revision is refused), the model catalogue read from it, and the credential store. The fake's
// handlers run on its own thread.
class ProviderHost {
 public:
  explicit ProviderHost(std::string base_url) : base_url_(std::move(base_url)) {
    value_ = {{"providers", {{"acme", {{"models", json::array({{{"id", "acme-large"}, {"name", "Acme Large"}}})}}}}}};
  }

  void serve(fakes::FakeHost& host) {
    using fakes::RpcReply;
    host.on_rpc("session/list", RpcReply::ok({{"items", json::array({{{"sessionId", "s-1"}, {"cwd", "/work/demo"}}})}}));
    host.on_rpc("llm/listProviders", RpcReply::ok(json::array({{{"id", "acme"}, {"name", "Acme"}}})));
    host.on_rpc("llm/listConfigurableProviders",
                RpcReply::ok(json::array({{{"provider", "acme"},
                                           {"displayName", "Acme"},
                                           {"settingsNs", "llm-pi-ai"},
                                           {"settingsPath", json::array({"providers", "acme"})},
                                           {"defaultBaseURL", base_url_}}})));
    host.on_rpc("settings/describe", [this](const json&) {
      std::lock_guard lock(mutex_);
      return RpcReply::ok({{"writable", true}, {"namespaces", json::array({view()})}});
    });
    host.on_rpc("settings/mutate", [this](const json& args) {
      std::lock_guard lock(mutex_);
      if (args.value("expectedRevision", -1.0) != revision_)
        return RpcReply::error("settings/stale_revision", "the settings changed meanwhile");
      for (const auto& op : args.value("ops", json::array())) apply(op);
      ++revision_;
      return RpcReply::ok(view());
    });
    host.on_rpc("session/modelCatalog", [this](const json&) {
      std::lock_guard lock(mutex_);
      return RpcReply::ok(catalog());
    });
    host.on_rpc("credentials/describe", [this](const json& args) {
      std::lock_guard lock(mutex_);
      json out = json::object();
      for (const auto& ref : args.value("refs", json::array()))
        out[ref.get<std::string>()] = {{"configured", stored_.count(ref.get<std::string>()) > 0}, {"writable", true}};
      return RpcReply::ok(out);
    });
    host.on_rpc("credentials/set", [this](const json& args) {
      std::lock_guard lock(mutex_);
      stored_.insert(args.value("ref", ""));
      return RpcReply::ok(json::object());
    });
    host.on_rpc("session/selectModel", [](const json& args) {
      const json request = args.value("request", json::object());
      return RpcReply::ok({{"selected", {{"provider", request.value("provider", "")}, {"model", request.value("model", "")}}}});
    });
  }

  json value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Another client's change of the namespace: only its revision moves on.
  void bump_revision() {
    std::lock_guard lock(mutex_);
    ++revision_;
  }

 private:
  json view() const { return {{"ns", "llm-pi-ai"}, {"value", value_}, {"revision", revision_}}; }

  // A "set" or "unset" at a path of object keys.
  void apply(const json& op) {
    const auto path = op.value("path", std::vector<std::string>{});
    if (path.empty()) return;
    json* at = &value_;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) at = &(*at)[path[i]];
    if (op.value("op", "") == "set")
      (*at)[path.back()] = op.value("value", json());
    else if (at->is_object())
      at->erase(path.back());
  }

  // The models of every provider in the namespace, as the Host lists them for a session.
  json catalog() const {
    json groups = json::array();
    const json providers = value_.value("providers", json::object());
    for (const auto& [id, provider] : providers.items()) {
      json models = json::array();
      for (const auto& m : provider.value("models", json::array()))
        models.push_back({{"id", m.value("id", "")}, {"name", m.value("name", m.value("id", ""))}});
      groups.push_back({{"id", id}, {"name", provider.value("displayName", id)}, {"models", models}});
    }
    return {{"default", {{"provider", "acme"}, {"model", "acme-large"}}}, {"groups", groups}, {"failures", json::array()}};
  }

  mutable std::mutex mutex_;
  std::string base_url_;
  json value_;
  double revision_ = 9;
  std::set<std::string> stored_;
};

int fail(const std::string& what) { return e2e::fail("models", what); }

// The arguments of every call of `method` the fake Host received, in order.
std::vector<json> calls(const fakes::FakeHost& host, const std::string& method) {
  std::vector<json> out;
  for (const auto& r : host.requests_to("/api/" + method)) out.push_back(r.json_body().value("/payload/args"_json_pointer, json()));
  return out;
}

// `got` must equal `want` exactly; otherwise the error names both.
bool same(const json& got, const json& want, const std::string& what, std::string& error) {
  if (got == want) return true;
  error = what + " was " + got.dump() + ", expected " + want.dump();
  return false;
}

}  // namespace models_e2e

int run(int argc, char** argv) {
  using namespace models_e2e;
  if (argc < 3) return fail("usage: e2e_walks models <fake_host> <screenshot folder> [en|zh] [light|dark]");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = e2e::walk_root("models");
  std::filesystem::create_directories(root / "cache" / "veknative");
  std::ofstream(root / "cache" / "veknative" / "models-dev.json") << kCatalogue;
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  // The whole walk logs at debug level into a file of its own, as --log-file does.
  const auto log_path = root / "walk.log";
  ::setenv("SPDLOG_LEVEL", "debug", 1);
  base::init_logging(base::LogSetup{log_path, false});

  auto cli = startup::parse_cli({"--new-model", "--session", "s-1"});
  if (!cli) return fail("the command line did not parse");
  const ui::UiLanguage language = argc > 3 && std::string(argv[3]) == "zh" ? ui::UiLanguage::Chinese : ui::UiLanguage::English;
  const bool light = !(argc > 4 && std::string(argv[4]) == "dark");
  const std::string tail = std::string(language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (light ? "_light" : "_dark") + ".png";

  vektest::ModelEndpoints endpoints;
  fakes::FakeHost host;
  ProviderHost provider_host(endpoints.url("/ok/v1"));
  provider_host.serve(host);
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) return fail("the fake Host gave no usable URL: " + host.url());

  QGuiApplication qapp(argc, argv);
  app::AppEnvironment env = e2e::isolated_environment(root);
  env.services.catalog = app::models_feature::make_model_catalog_source(
      providers::CatalogSource{"http://127.0.0.1:1/api.json", "catalogue", std::nullopt});
  app::AppInputs inputs = windowed::app_inputs_from_cli(cli->options, *endpoint);
  inputs.window_width = 1280;
  inputs.window_height = 900;
  auto [created, boot] = app::App::create(inputs, std::move(env));
  app::App& a = *created;
  a.root_view = app::view_root;
  a.ui_language = language;
  a.appearance = light ? 1 : 0;

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  auto typing = [&](std::vector<app::Message> ms) {
    return [&, ms](std::string&) {
      std::vector<toolkit::Task> tasks;
      for (const auto& m : ms) tasks.push_back(send(m));
      return toolkit::Task::batch(std::move(tasks));
    };
  };
  const auto form = [&]() -> const providers::ModelFormState* {
    return a.models.model_form ? &*a.models.model_form : nullptr;
  };
  // The controls lie in the settings window's page, right of its section list; the smallest of
  // them is larger than the 8 px grid the search presses.
  const auto click = [&](app::Message wanted, std::string what) {
    return e2e::click_on(
        a, [wanted](const app::Message& m) { return m == wanted; }, [] { return QRect(330, 130, 800, 760); },
        std::move(what), 8);
  };
  const auto status_is = [&](const std::string& text) { return a.session_model.status_line == text; };
  const auto probed = [&](const std::string& id) {
    const auto* f = form();
    const auto* r = f ? providers::model_probe_result(*f, id) : nullptr;
    return r && !f->probing_model;
  };
  // The last request the endpoint fake logged: its path, and its key header and version header.
  const auto endpoint_request = [&](const std::string& path, const std::string& key_header, const std::string& key_value,
                                    const std::string& model, std::string& error) {
    const auto log = endpoints.requests();
    if (log.empty()) {
      error = "the endpoint fake received nothing";
      return;
    }
    const json& r = log.back();
    const json headers = r.value("headers", json::object());
    const json body = json::parse(r.value("body", "null"), nullptr, false);
    if (r.value("path", "") != path || headers.value(key_header, "") != key_value ||
        headers.value("User-Agent", "") != "veknative/0.2.51" || body.value("model", "") != model)
      error = "the endpoint test sent " + r.dump();
    else if (key_header == "x-api-key" && headers.value("anthropic-version", "").empty())
      error = "the messages request had no version header: " + r.dump();
  };
  const auto no_key_in_settings = [&](std::string& error) {
    for (const auto& args : calls(host, "settings/mutate"))
      if (args.dump().find(kKey) != std::string::npos || args.dump().find(kCustomKey) != std::string::npos)
        error = "a key travelled in settings/mutate: " + args.dump();
  };

  const app::Message alpha_edit = app::msg::ModelRowEdit(app::ProviderModel{"acme", "acme-alpha"});
  std::vector<e2e::Stage> stages = {
      // --new-model: the wizard opens by itself once the window is connected.
      {"models_choose" + tail, "the wizard did not open with the Host's provider and the cached catalogue",
       [&] {
         const auto* f = form();
         return a.session_model.connection == model::Connection::Connected && f && !f->provider_rows.empty() && a.session_model.settings &&
                a.models.catalog_cache && f->catalog_status.kind == providers::CatalogStatus::Kind::loaded &&
                f->catalog_status.from_cache && app::open_dialog(a.overlay) == app::DialogKind::Settings;
       },
       click(app::msg::ModelProviderChoose("acme"), "Select button of the provider")},
      {"", "the endpoint step did not open", [&] { return form() && form()->step == providers::WizardStep::endpoint; },
       typing({app::msg::ModelApiKeyEdited(kKey)})},
      {"models_endpoint" + tail, "the typed key did not reach the form", [&] { return form() && form()->api_key == kKey; },
       click(app::msg::ModelWizardNext(), "Next button")},
      {"", "the models step did not list the catalogue's two current models",
       [&] { return form() && form()->step == providers::WizardStep::models && form()->catalog_models.size() == 2; },
       click(app::msg::ModelCatalogPick("acme-alpha"), "pick of Acme Alpha")},
      {"", "Acme Alpha was not picked", [&] { return form() && providers::picked_catalog_count(*form()) == 1; },
       click(app::msg::ModelCatalogPick("acme-beta"), "pick of Acme Beta")},
      {"models_picked" + tail, "the two catalogue models were not picked",
       [&] { return form() && providers::picked_catalog_count(*form()) == 2; }, click(app::msg::ModelsAdd(), "Add button")},
      {"models_added" + tail, "the add did not end with \"added 2 models — test them below\"",
       [&] {
         const auto* f = form();
         return !calls(host, "credentials/set").empty() && f && f->done && !f->busy &&
                status_is("added 2 models — test them below");
       },
       [&](std::string& error) {
         const auto mutate = calls(host, "settings/mutate");
         no_key_in_settings(error);
         if (!error.empty()) return toolkit::Task{};
         same(mutate.at(0),
              json::parse(R"({"expectedRevision":9,"ns":"llm-pi-ai","ops":[)"
                          R"({"op":"set","path":["providers","acme","models"],"value":[{"id":"acme-large","name":"Acme Large"},)"
                          R"({"contextWindow":64000,"id":"acme-alpha","input":["text"],"maxTokens":4096,"name":"Acme Alpha"},)"
                          R"({"contextWindow":128000,"id":"acme-beta","input":["text"],"maxTokens":8192,"name":"Acme Beta"}]},)"
                          R"({"op":"set","path":["providers","acme","apiKeyEnv"],"value":"ACME_API_KEY"},)"
                          R"({"op":"set","path":["providers","acme","baseURL"],"value":")" + endpoints.url("/ok/v1") + R"("}]})"),
              "the settings change", error) &&
             same(calls(host, "credentials/set").at(0), {{"ref", "ACME_API_KEY"}, {"value", kKey}}, "credentials/set", error);
         return toolkit::Task{};
       }},
      // The endpoint test of an added model, straight against the provider.
      {"", "the Test button of Acme Alpha did not show", [&] { return form() != nullptr; },
       click(app::msg::ModelProbeStart("acme-alpha"), "Test button of Acme Alpha")},
      {"models_tested" + tail, "the endpoint test of Acme Alpha did not end", [&] { return probed("acme-alpha"); },
       [&](std::string& error) {
         const auto* r = providers::model_probe_result(*form(), "acme-alpha");
         if (!r->ok || r->text != "pong from the model") error = "the endpoint test said " + r->text;
         if (error.empty())
           endpoint_request("/ok/v1/chat/completions", "Authorization", std::string("Bearer ") + kKey, "acme-alpha", error);
         return toolkit::Task{};
       }},
      {"", "the tested result stayed", [&] { return true; }, click(app::msg::ModelFormClose(), "Close button")},
      // The page's list, from the Host's new catalogue: edit a stored row.
      {"models_list" + tail, "the page did not list the added models",
       [&] {
         const auto& c = a.session_model.model_catalog;
         return !form() && c && !c->groups.empty() && c->groups[0].models.size() == 3;
       },
       click(alpha_edit, "Edit button of Acme Alpha")},
      {"", "the row editor did not open", [&] { return form() && form()->editing && a.session_model.settings; },
       typing({app::msg::ModelEditNameEdited("Acme Alpha Plus"), app::msg::ModelEditContextEdited(" 96000 ")})},
      // Another writer changes the settings first: the save is refused as stale, the form says so
      // and is free again, and the Host's settings keep the row as it was.
      {"models_edit" + tail, "the edited fields did not reach the editor",
       [&] { return form() && form()->editing->row.name == "Acme Alpha Plus"; },
       [&](std::string& error) {
         provider_host.bump_revision();
         return click(app::msg::ModelRowSave(), "Save button")(error);
       }},
      {"models_edit_stale" + tail, "the stale save was not refused in the form",
       [&] { return calls(host, "settings/mutate").size() == 2 && form() && !form()->busy && form()->message; },
       [&](std::string& error) {
         const std::string said = app::models_feature::problem_text(*form()->message, ui::kEnglish);
         // In the user's words with the Host's message; the Host's code stays off the form.
         if (said != "the model could not be added: the settings changed meanwhile") error = "the form said " + said;
         if (provider_host.value().dump().find("Acme Alpha Plus") != std::string::npos) error = "the refused edit was stored";
         return error.empty() ? click(app::msg::ModelFormClose(), "Close button")(error) : toolkit::Task{};
       }},
      // Opened again, the editor reads the settings afresh and the save goes through.
      {"", "the refused editor did not close", [&] { return !form(); }, click(alpha_edit, "Edit button of Acme Alpha")},
      {"", "the editor did not read the new revision",
       [&] {
         const auto& s = a.session_model.settings;
         return form() && form()->editing && s && !s->namespaces.empty() && s->namespaces[0].revision == 11;
       },
       typing({app::msg::ModelEditNameEdited("Acme Alpha Plus"), app::msg::ModelEditContextEdited(" 96000 ")})},
      {"", "the edited fields did not reach the editor again",
       [&] { return form() && form()->editing->row.name == "Acme Alpha Plus"; }, click(app::msg::ModelRowSave(), "Save button")},
      {"", "the edit was not saved",
       [&] { return calls(host, "settings/mutate").size() == 3 && form() && !form()->busy && status_is("model row updated"); },
       [&](std::string& error) {
         same(calls(host, "settings/mutate").at(2),
              json::parse(R"({"expectedRevision":11,"ns":"llm-pi-ai","ops":[{"op":"set","path":["providers","acme","models"],)"
                          R"("value":[{"id":"acme-large","name":"Acme Large"},)"
                          R"({"contextWindow":96000,"id":"acme-alpha","input":["text"],"maxTokens":4096,"name":"Acme Alpha Plus"},)"
                          R"({"contextWindow":128000,"id":"acme-beta","input":["text"],"maxTokens":8192,"name":"Acme Beta"}]}]})"),
              "the edit's settings change", error);
         return send(app::msg::ModelFormClose());
       }},
      // Delete a row, after its confirmation.
      {"", "the editor did not close", [&] { return !form(); },
       click(app::msg::ModelDeleteAsk(app::ProviderModel{"acme", "acme-beta"}), "Delete button of Acme Beta")},
      {"models_delete_confirm" + tail, "the deletion did not ask for confirmation",
       [&] { return a.models.model_delete_pending == std::pair<std::string, std::string>{"acme", "acme-beta"}; },
       click(app::msg::ModelDeleteConfirm(), "confirming Delete button")},
      {"models_deleted" + tail, "the row was not deleted",
       [&] {
         return calls(host, "settings/mutate").size() == 4 && !a.models.model_row_busy &&
                status_is("model deleted: acme/acme-beta");
       },
       [&](std::string& error) {
         same(calls(host, "settings/mutate").at(3),
              json::parse(R"({"expectedRevision":12,"ns":"llm-pi-ai","ops":[{"op":"set","path":["providers","acme","models"],)"
                          R"("value":[{"id":"acme-large","name":"Acme Large"},)"
                          R"({"contextWindow":96000,"id":"acme-alpha","input":["text"],"maxTokens":4096,"name":"Acme Alpha Plus"}]}]})"),
              "the deletion's settings change", error);
         return toolkit::Task{};
       }},
      // A custom provider end to end.
      {"", "the deleted row stayed on the page",
       [&] { return a.session_model.model_catalog && a.session_model.model_catalog->groups[0].models.size() == 2; },
       click(app::msg::ModelFormOpen(), "New model button")},
      {"", "the wizard did not open again", [&] { return form() && form()->step == providers::WizardStep::choose; },
       click(app::msg::ModelCustomProviderNew(), "Custom provider button")},
      {"models_custom_draft" + tail, "the custom provider draft did not start", [&] { return form() && form()->draft; },
       typing({app::msg::ModelRouteIdEdited("Local Box"), app::msg::ModelDisplayNameEdited("Local Box"),
               app::msg::ModelBaseUrlEdited(endpoints.url("/ok")), app::msg::ModelApiKeyEdited(kCustomKey)})},
      {"", "the draft's fields did not reach the form", [&] { return form() && form()->api_key == kCustomKey; },
       click(app::msg::ModelProtocolChosen("anthropic-messages"), "Anthropic Messages protocol")},
      {"models_custom" + tail, "the protocol was not chosen",
       [&] { return form()->draft->api == providers::ProviderApi::anthropic_messages; },
       click(app::msg::ModelWizardNext(), "Next button")},
      {"", "the custom provider's models step did not open", [&] { return form()->step == providers::WizardStep::models; },
       typing({app::msg::ModelRowIdEdited(app::TextAt{"box-1", 0}), app::msg::ModelRowNameEdited(app::TextAt{"Box One", 0})})},
      {"", "the typed row did not reach the form", [&] { return form()->model_rows.at(0).id == "box-1"; },
       click(app::msg::ModelProbeStart("box-1"), "Test button of the typed row")},
      {"models_custom_tested" + tail, "the endpoint test of the typed row did not end", [&] { return probed("box-1"); },
       [&](std::string& error) {
         const auto* r = providers::model_probe_result(*form(), "box-1");
         if (!r->ok) error = "the endpoint test said " + r->text;
         if (error.empty()) endpoint_request("/ok/v1/messages", "x-api-key", kCustomKey, "box-1", error);
         return toolkit::Task{};
       }},
      {"", "the tested custom form went away", [&] { return form() != nullptr; }, click(app::msg::ModelsAdd(), "Add button")},
      {"models_custom_added" + tail, "the custom provider was not added",
       [&] {
         return calls(host, "credentials/set").size() == 2 && form() && form()->done && !form()->busy &&
                status_is("added 1 model — test it below");
       },
       [&](std::string& error) {
         no_key_in_settings(error);
         if (!error.empty()) return toolkit::Task{};
         const json args = calls(host, "settings/mutate").at(4);
         same(args.value("expectedRevision", 0.0), 13, "the custom provider's revision", error) &&
             same(args.value("ops", json::array()),
                  json::parse(R"([{"op":"set","path":["providers","local-box"],"value":{"api":"anthropic-messages",)"
                              R"("apiKeyEnv":"LOCAL_BOX_API_KEY","baseURL":")" + endpoints.url("/ok") +
                              R"(","displayName":"Local Box","models":[{"contextWindow":128000,"id":"box-1",)"
                              R"("input":["text"],"maxTokens":8192,"name":"Box One"}]}}])"),
                  "the custom provider's settings change", error) &&
             same(calls(host, "credentials/set").at(1), {{"ref", "LOCAL_BOX_API_KEY"}, {"value", kCustomKey}},
                  "the custom provider's credentials/set", error);
         return send(app::msg::ModelFormClose());
       }},
      // Pick a model for the session from the page.
      {"", "the page did not list the custom provider",
       [&] { return !form() && a.session_model.model_catalog && a.session_model.model_catalog->groups.size() == 2; },
       click(app::msg::ModelSelect(app::ModelChoice{"local-box", "box-1", std::nullopt}), "Select button of Box One")},
      {"", "the Host's choice for the session did not come back",
       [&] { return a.session_model.status_line.rfind("model local-box / box-1 selected for", 0) == 0; },
       [&](std::string& error) {
         same(calls(host, "session/selectModel").at(0),
              {{"request", {{"model", "box-1"}, {"provider", "local-box"}, {"sessionId", "s-1"}}}}, "session/selectModel", error);
         return toolkit::Task{};
       }},
  };
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(30));
  const auto size = toolkit::Size{static_cast<float>(inputs.window_width), static_cast<float>(inputs.window_height)};
  if (std::string failure = e2e::run_walk(program, std::move(boot), walk, size); !failure.empty()) {
    if (const auto* f = form(); f && f->message) failure += "; form: " + app::models_feature::problem_text(*f->message, ui::kEnglish);
    return fail(failure + "; status: " + a.session_model.status_line);
  }
  // Neither key shows anywhere but in credentials/set: not the status line, not another request.
  for (const char* key : {kKey, kCustomKey}) {
    if (a.session_model.status_line.find(key) != std::string::npos) return fail("a key showed in the status line");
    for (const auto& r : host.requests())
      if (r.body.find(key) != std::string::npos && r.path() != "/api/credentials/set")
        return fail("a key travelled to " + r.path());
  }
  // Nor in the debug log.
  base::logger("VEKNative")->flush();  // one sink for every logger
  std::stringstream log;
  log << std::ifstream(log_path).rdbuf();
  if (log.str().empty()) return fail("the walk wrote no log");
  for (const char* key : {kKey, kCustomKey})
    if (log.str().find(key) != std::string::npos) return fail("a key showed in the debug log");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "models e2e: added catalogue models with a key, tested one, edited and deleted rows, added a custom "
               "provider and tested it, picked a model for the session\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("models", run);

}  // namespace models_walk
