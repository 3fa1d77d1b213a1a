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
using e2e::Probe;
using e2e::Shot;
using e2e::take;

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

  int step = 0;
  int result = 1;
  std::string last_failure = "timed out before the window connected";
  const auto started = std::chrono::steady_clock::now();

  toolkit::Program program = toolkit::program_of(a);
  auto app_update = program.update;
  auto send = [&](app::Message m) { return app_update(toolkit::Msg(std::move(m))); };
  program.update = [&](toolkit::Msg m) -> toolkit::Task {
    if (auto* shot = m.get<Shot>()) {
      e2e::save_shot(*shot, shots);
      if (step == 99) return toolkit::Task::exit();
      return {};
    }
    if (!m.get<Probe>()) return app_update(std::move(m));
    const auto& model = a.session_model;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      std::cerr << "models e2e: " << last_failure << " (step " << step << "); status: " << model.status_line << "\n";
      if (model.model_form && model.model_form->message) std::cerr << "  form: " << *model.model_form->message << "\n";
      return toolkit::Task::exit();
    }
    const auto* form = model.model_form ? &*model.model_form : nullptr;
    switch (step) {
      case 0:
        if (model.connection != 1) return {};
        step = 1;
        last_failure = "the wizard did not list the Host's provider with the cached catalogue";
        return send(app::msg::ModelFormOpen());
      case 1:
        if (!form || form->provider_rows.empty() || !model.settings || !a.models.catalog_cache) return {};
        if (form->catalog_status.kind != models::CatalogStatus::Kind::loaded || !form->catalog_status.from_cache) {
          last_failure = "the catalogue did not come from the cache file";
          return {};
        }
        step = 11;
        return take("models_choose.png");
      case 11:
        step = 2;
        last_failure = "the endpoint step did not open";
        return send(app::msg::ModelProviderChoose("acme"));
      case 2:
        if (!form || form->step != models::WizardStep::endpoint) return {};
        step = 21;
        return toolkit::Task::batch({send(app::msg::ModelApiKeyEdited(kKey)), take("models_endpoint.png")});
      case 21:
        step = 3;
        last_failure = "the models step did not list the catalogue's models";
        return send(app::msg::ModelWizardNext());
      case 3:
        if (!form || form->step != models::WizardStep::models || form->catalog_models.size() != 2) return {};
        step = 31;
        return toolkit::Task::batch({send(app::msg::ModelCatalogPick("acme-alpha")), send(app::msg::ModelCatalogPick("acme-beta"))});
      case 31:
        if (!form || models::picked_catalog_count(*form) != 2) return {};
        step = 4;
        return take("models_picked.png");
      case 4:
        step = 5;
        last_failure = "the fake Host saw no settings change and key";
        return send(app::msg::ModelsAdd());
      case 5: {
        const auto mutate = calls(host, "settings/mutate");
        const auto stored = calls(host, "credentials/set");
        if (mutate.empty() || stored.empty()) return {};
        if (mutate.back().dump().find(kKey) != std::string::npos) {
          last_failure = "the key travelled in settings/mutate";
          step = 98;
          return toolkit::Task::exit();
        }
        const json args = mutate.back().value("/payload/args"_json_pointer, json::object());
        const std::string ops = args.value("ops", json::array()).dump();
        if (args.value("ns", "") != "llm-pi-ai" || args.value("expectedRevision", 0.0) != 9 ||
            ops.find("acme-alpha") == std::string::npos || ops.find("acme-beta") == std::string::npos ||
            ops.find("\"apiKeyEnv\"") == std::string::npos) {
          last_failure = "the settings change was wrong: " + args.dump();
          return {};
        }
        const json set = stored.back().value("/payload/args"_json_pointer, json::object());
        if (set.value("ref", "") != "ACME_API_KEY" || set.value("value", "") != kKey) {
          last_failure = "credentials/set was wrong";
          return {};
        }
        if (model.status_line != "added 2 models — test them below" || !form || !form->done || form->busy) {
          last_failure = "the status after the Host's answer: " + model.status_line;
          return {};
        }
        if (model.status_line.find(kKey) != std::string::npos) {
          last_failure = "the key showed in the status line";
          step = 98;
          return toolkit::Task::exit();
        }
        result = 0;
        step = 99;
        return take("models_added.png");
      }
      default:
        return {};
    }
  };
  return e2e::run_and_report("models", program, std::move(boot), {1280, 820}, root, result, last_failure,
                             "chose a provider, typed a key, picked two catalogue models and added them");
}
