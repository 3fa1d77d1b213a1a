// The public model catalogue at its real size, about 3 MB: the strict read of the document (time,
// and the memory the read catalogue holds), matching every Host provider to it and
// listing its visible models, and the fold into a new-model form with the models step drawn. Then
// one frame of the models step of a provider with 500 catalogue models: a pick toggled, the
// settings window built and drawn (target: at most 8 ms a frame).
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QImage>

#include "app/models/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "app/models/state.hpp"
#include "app/settings/state.hpp"
#include "common/bench_app.hpp"
#include "providers/catalog.hpp"
#include "providers/catalog_match.hpp"
#include "providers/form.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette_fwd.hpp"

namespace {

using namespace veknative;

// `providers` providers of `models` models each, with the fields the real document carries. Written
// as text, so that building it leaves no large tree behind to hide the read's own peak.
std::string catalogue_document(int providers, int models) {
  std::string doc = "{";
  for (int p = 0; p < providers; ++p) {
    const std::string key = "provider-" + std::to_string(p), n = std::to_string(p);
    doc += (p ? ",\"" : "\"") + key + "\":{\"id\":\"" + key + "\",\"name\":\"Provider " + n +
           "\",\"api\":\"https://api.provider-" + n + ".example/v1\",\"npm\":\"@ai-sdk/openai-compatible\"," +
           "\"env\":[\"PROVIDER_" + n + "_API_KEY\"],\"doc\":\"https://docs.provider-" + n +
           ".example/models\",\"models\":{";
    for (int m = 0; m < models; ++m) {
      const std::string id = key + "/model-" + std::to_string(m), k = std::to_string(m);
      doc += (m ? ",\"" : "\"") + id + "\":{\"id\":\"" + id + "\",\"name\":\"Model " + k + " of provider " + n +
             "\",\"description\":\"A general model for chat, code and tools; release " + std::to_string(m % 7) +
             "\",\"attachment\":" + (m % 3 == 0 ? "true" : "false") +
             ",\"reasoning\":" + (m % 2 == 0 ? "true" : "false") +
             ",\"tool_call\":true,\"temperature\":true,\"release_date\":\"2025-0" + std::to_string(1 + m % 9) +
             "-15\",\"modalities\":{\"input\":[\"text\",\"image\"],\"output\":[\"text\"]},\"cost\":{\"input\":" +
             std::to_string(m) + ".5,\"output\":" + std::to_string(m + 1) +
             ".5},\"limit\":{\"context\":" + std::to_string(128000 + 1000 * m) + ",\"output\":8192},\"status\":\"" +
             (m % 25 == 0 ? "deprecated" : "active") + "\"}";
    }
    doc += "}}";
  }
  return doc + "}";
}

const std::string& three_megabytes() {
  static const std::string doc = catalogue_document(80, 90);
  return doc;
}

// The bytes the allocator has handed out and not had back.
double allocated_mb() { return static_cast<double>(::mallinfo2().uordblks) / 1e6; }

void BM_CatalogueRead(benchmark::State& state) {
  const std::string& doc = three_megabytes();
  for (auto _ : state) {
    auto catalog = providers::parse_public_catalog(doc);
    if (!catalog) state.SkipWithError(catalog.error().c_str());
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["document_MB"] = static_cast<double>(doc.size()) / 1e6;
  // What one read catalogue holds, beside the document.
  const double before = allocated_mb();
  auto held = providers::parse_public_catalog(doc);
  state.counters["catalogue_held_MB"] = allocated_mb() - before;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CatalogueRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every provider of the catalogue matched by a Host id of another spelling, and its models listed.
void BM_CatalogueMatchAndList(benchmark::State& state) {
  auto catalog = providers::parse_public_catalog(three_megabytes());
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int p = 0; p < 80; ++p) {
      auto found = providers::catalog_provider_for_route(*catalog, "Provider_" + std::to_string(p) + "-api-key", "");
      if (!found) state.SkipWithError("a provider did not match");
      rows += providers::catalog_models_visible(*catalog, found->first).size();
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CatalogueMatchAndList)->Unit(benchmark::kMillisecond)->UseRealTime();

vek::wire::ProviderDirectory directory_of(const std::string& id) {
  vek::wire::ConfigurableProvider p;
  p.provider = id;
  p.display_name = id;
  p.settings_ns = "llm-pi-ai";
  p.settings_path = {"providers", id};
  p.default_base_url = "http://127.0.0.1:9/v1";
  vek::wire::ProviderDirectory d;
  d.configurable = {p};
  return d;
}

// The App with the settings window on a new-model form for `provider`, on its models step.
void open_models_step(app::App& a, const providers::CatalogSnapshot& catalog, const std::string& provider,
                      benchmark::State& state) {
  a.session_model.provider_directory = directory_of(provider);
  auto form = providers::new_models_form();
  providers::rebuild_provider_rows(form, *a.session_model.provider_directory);
  providers::apply_models_dev_catalog(form, {catalog, true, {}});
  if (providers::open_provider_endpoint(form, provider, nullptr)) state.SkipWithError("the provider did not open");
  form.api_key = "k";
  if (providers::wizard_next_step(form)) state.SkipWithError("the models step did not open");
  a.models.model_form = std::move(form);
  a.overlay = app::overlay::Dialog{app::DialogKind::Settings};
  a.settings.settings_section = 3;
}

// Read, fold into a form on the models step, and the settings window built and drawn once.
void BM_CatalogueReadFoldAndView(benchmark::State& state) {
  bench::gui();
  bench::BenchApp b("vek-models-bench-fold");
  const toolkit::Theme theme = ui::app_theme(1);
  for (auto _ : state) {
    auto read = providers::parse_public_catalog(three_megabytes());
    auto catalog = std::make_shared<const providers::PublicCatalog>(std::move(*read));
    open_models_step(*b.a, catalog, "provider-7", state);
    benchmark::DoNotOptimize(toolkit::render_to_image(app::view_settings(*b.a), {1040, 784}, 1, theme));
  }
}
BENCHMARK(BM_CatalogueReadFoldAndView)->Unit(benchmark::kMillisecond)->UseRealTime();

// In the running window: the pick's message through the App's update, the view built again (the
// cards that did not change are kept with their layout) and the frame drawn.
void BM_ModelsStep500(benchmark::State& state) {
  bench::gui();
  bench::BenchApp b("vek-models-bench-step");
  auto read = providers::parse_public_catalog(catalogue_document(1, 521));
  auto catalog = std::make_shared<const providers::PublicCatalog>(std::move(*read));
  open_models_step(*b.a, catalog, "provider-0", state);
  b.a->root_view = app::view_root;
  state.counters["models"] = static_cast<double>(b.a->models.model_form->catalog_models.size());
  const std::string picked = b.a->models.model_form->catalog_models.at(3).id;
  toolkit::Runtime rt(toolkit::program_of(*b.a));
  rt.resize({1280, 860}, 1);
  rt.start();
  rt.process_messages();
  benchmark::DoNotOptimize(rt.render());  // the first frame shapes every visible text once
  for (auto _ : state) {
    rt.send(app::root::M(app::msg::ModelCatalogPick(picked)));
    rt.process_messages();
    QImage frame = rt.render();
    benchmark::DoNotOptimize(frame);
  }
  if (static_cast<std::int64_t>(b.a->models.model_form->picked_catalog_models.count(picked)) != state.iterations() % 2)
    state.SkipWithError("the picks did not reach the form");
}
BENCHMARK(BM_ModelsStep500)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
