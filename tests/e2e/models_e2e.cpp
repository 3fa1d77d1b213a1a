// The models page in a real window under the virtual X server, against the fake Host, with the
// public catalogue in the user's cache folder: the new-model wizard opens, a provider is chosen, a
// key typed, two catalogue models picked and added. The fake Host must receive one settings change
// without the key and the key through credentials/set; the status line must say so. No request for
// the catalogue leaves the machine: its source points at a closed loopback port. A screenshot of
// each step goes to the folder.
//
//   e2e_models <fake_host program (unused: the fake runs in this process)> <screenshot folder>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/core/message_payloads.hpp"
#include "app/models/tasks.hpp"
#include "app/window/view_root.hpp"
#include "fakes/fake_host.hpp"
#include "models/form.hpp"
#include "toolkit/runtime.hpp"
#include "e2e/support/e2e_support.hpp"

namespace {

using namespace veknative;
using json = nlohmann::json;

constexpr const char* kKey = "sk-e2e-secret-4711";

const json kProviderValue = {{"providers", {{"acme", {{"models", json::array()}}}}}};

json script() {
  json namespace_view = {{"ns", "llm-pi-ai"}, {"value", kProviderValue}, {"revision", 9}};
  json mutated = namespace_view;
  mutated["revision"] = 10;
  json catalog = {{"default", {{"provider", "acme"}, {"model", "acme-large"}}},
                  {"groups", json::array({{{"id", "acme"},
                                           {"name", "Acme"},
                                           {"models", json::array({{{"id", "acme-large"}, {"name", "Acme Large"}}})}}})},
                  {"failures", json::array()}};
  return {{"rpc",
           {{"session/list", {{"value", {{"items", json::array()}}}}},
            {"session/modelCatalog", {{"value", catalog}}},
            {"llm/listProviders", {{"value", json::array({{{"id", "acme"}, {"name", "Acme"}}})}}},
            {"llm/listConfigurableProviders",
             {{"value", json::array({{{"provider", "acme"},
                                      {"displayName", "Acme"},
                                      {"settingsNs", "llm-pi-ai"},
                                      {"settingsPath", json::array({"providers", "acme"})},
                                      {"defaultBaseURL", "http://127.0.0.1:1/v1"}}})}}},
            {"settings/describe", {{"value", {{"writable", true}, {"namespaces", json::array({namespace_view})}}}}},
            {"settings/mutate", {{"value", mutated}}},
            {"credentials/describe", {{"value", {{"ACME_API_KEY", {{"configured", false}, {"writable", true}}}}}}},
            {"credentials/set", {{"value", json::object()}}}}}};
}

// A public catalogue with the provider, two current models and a deprecated one.
const char* kCatalogue = R"({"acme":{"id":"acme","name":"Acme","api":"http://127.0.0.1:1/v1",
  "npm":"@ai-sdk/openai-compatible","env":["ACME_API_KEY"],"models":{
  "acme-alpha":{"id":"acme-alpha","name":"Acme Alpha","limit":{"context":64000,"output":4096}},
  "acme-beta":{"id":"acme-beta","name":"Acme Beta","attachment":true},
  "acme-old":{"id":"acme-old","name":"Acme Old","status":"deprecated"}}}})";

int fail(const std::string& what) { return e2e::fail("models", what); }

std::vector<json> calls(const fakes::FakeHost& host, const std::string& method) {
  std::vector<json> out;
  for (const auto& r : host.requests_to("/api/" + method)) out.push_back(r.json_body());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_models <fake_host> <screenshot folder>");
  const std::filesystem::path shots = argv[2];
  std::filesystem::create_directories(shots);
  const auto root = std::filesystem::temp_directory_path() / ("vek-models-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "cache" / "veknative");
  std::ofstream(root / "cache" / "veknative" / "models-dev.json") << kCatalogue;
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

  fakes::FakeHost host;
  if (auto e = host.load_script(script())) return fail("the fake Host script: " + *e);
  auto endpoint = vek::wire::parse_host_url(host.url());
  if (!endpoint) return fail("the fake Host gave no usable URL: " + host.url());

  QGuiApplication qapp(argc, argv);
  app::AppEnvironment env = e2e::isolated_environment(root);
  env.services.catalog = app::models_feature::make_model_catalog_source(
      models::CatalogSource{"http://127.0.0.1:1/api.json", "catalogue", std::nullopt});
  app::AppInputs inputs;
  inputs.host_endpoint = *endpoint;
  inputs.window_width = 1280;
  inputs.window_height = 820;
  auto [created, boot] = app::App::create(inputs, std::move(env));
  app::App& a = *created;
  a.root_view = app::view_root;

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  auto then_send = [&](auto make) { return [&, make](std::string&) { return send(make()); }; };
  const auto form = [&]() -> const models::ModelFormState* {
    return a.session_model.model_form ? &*a.session_model.model_form : nullptr;
  };
  // What the Host was asked when Add was pressed: the settings change without the key, the key
  // only to the credential store.
  auto check_added = [&](std::string& error) -> toolkit::Task {
    const auto mutate = calls(host, "settings/mutate");
    const auto stored = calls(host, "credentials/set");
    if (mutate.back().dump().find(kKey) != std::string::npos) {
      error = "the key travelled in settings/mutate";
      return {};
    }
    const json args = mutate.back().value("/payload/args"_json_pointer, json::object());
    const std::string ops = args.value("ops", json::array()).dump();
    if (args.value("ns", "") != "llm-pi-ai" || args.value("expectedRevision", 0.0) != 9 ||
        ops.find("acme-alpha") == std::string::npos || ops.find("acme-beta") == std::string::npos ||
        ops.find("\"apiKeyEnv\"") == std::string::npos) {
      error = "the settings change was wrong: " + args.dump();
      return {};
    }
    const json set = stored.back().value("/payload/args"_json_pointer, json::object());
    if (set.value("ref", "") != "ACME_API_KEY" || set.value("value", "") != kKey) error = "credentials/set was wrong";
    return {};
  };

  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect", [&] { return a.session_model.connection == 1; },
       then_send([] { return app::msg::ModelFormOpen(); })},
      {"models_choose.png", "the wizard did not list the Host's provider with the cached catalogue",
       [&] {
         const auto* f = form();
         return f && !f->provider_rows.empty() && a.session_model.settings && a.models.catalog_cache &&
                f->catalog_status.kind == models::CatalogStatus::Kind::loaded && f->catalog_status.from_cache;
       },
       then_send([] { return app::msg::ModelProviderChoose("acme"); })},
      {"", "the endpoint step did not open", [&] { return form() && form()->step == models::WizardStep::endpoint; },
       then_send([] { return app::msg::ModelApiKeyEdited(kKey); })},
      {"models_endpoint.png", "the typed key did not reach the form", [&] { return form() && form()->api_key == kKey; },
       then_send([] { return app::msg::ModelWizardNext(); })},
      {"", "the models step did not list the catalogue's models",
       [&] { return form() && form()->step == models::WizardStep::models && form()->catalog_models.size() == 2; },
       [&](std::string&) {
         return toolkit::Task::batch({send(app::msg::ModelCatalogPick("acme-alpha")), send(app::msg::ModelCatalogPick("acme-beta"))});
       }},
      {"models_picked.png", "the two catalogue models were not picked",
       [&] { return form() && models::picked_catalog_count(*form()) == 2; }, then_send([] { return app::msg::ModelsAdd(); })},
      {"models_added.png", "the Host's answer did not end the add with \"added 2 models — test them below\"",
       [&] {
         const auto* f = form();
         return !calls(host, "settings/mutate").empty() && !calls(host, "credentials/set").empty() && f && f->done &&
                !f->busy && a.session_model.status_line == "added 2 models — test them below";
       },
       check_added},
  };
  e2e::StageWalk walk(stages, shots, std::chrono::seconds(60));
  if (std::string failure = e2e::run_walk(program, std::move(boot), walk, {1280, 820}); !failure.empty()) {
    if (const auto* f = form(); f && f->message) failure += "; form: " + *f->message;
    return fail(failure + "; status: " + a.session_model.status_line);
  }
  if (a.session_model.status_line.find(kKey) != std::string::npos) return fail("the key showed in the status line");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::cout << "models e2e: chose a provider, typed a key, picked two catalogue models and added them\n";
  return 0;
}
