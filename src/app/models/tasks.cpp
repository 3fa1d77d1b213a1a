#include "app/models/tasks.hpp"

#include <utility>

#include "app/core/tasks.hpp"
#include "app/models/messages.hpp"
#include "app/models/payloads.hpp"
#include "providers/catalog.hpp"

namespace veknative::app::models_feature {

namespace {

Message catalog_failed(std::string text) {
  return msg::ModelCatalogLoaded(Result<CatalogFetched>(err(std::move(text))));
}

class PublicCatalogSource final : public ModelCatalogSource {
 public:
  explicit PublicCatalogSource(providers::CatalogSource source) : source_(std::move(source)) {}
  toolkit::Task download_task() override { return catalog_load_task(source_); }

 private:
  providers::CatalogSource source_;
};

}  // namespace

toolkit::Task catalog_load_task(providers::CatalogSource source) {
  return run_blocking(
      [source = std::move(source)]() -> Message {
        auto loaded = providers::fetch_public_catalog(source);
        if (!loaded) return catalog_failed(std::move(loaded).error());
        auto catalog = std::make_shared<const providers::PublicCatalog>(std::move(loaded->catalog));
        return msg::ModelCatalogLoaded(Result<CatalogFetched>(CatalogFetched{catalog, loaded->from_cache}));
      },
      "model catalogue task: {}", catalog_failed);
}

toolkit::Task endpoint_test_task(providers::ModelProbeTarget target, std::string model_id,
                                 providers::ProbeSettings settings) {
  auto failed = [model_id](std::string text) -> Message {
    providers::ModelProbeResult result;
    result.code = providers::ProbeCode::task_failed;
    result.text = std::move(text);
    return msg::ModelProbeResult(ProbeOutcome{model_id, std::move(result)});
  };
  return run_blocking(
      [target = std::move(target), model_id, settings]() -> Message {
        return msg::ModelProbeResult(ProbeOutcome{model_id, providers::run_endpoint_test(target, settings)});
      },
      "endpoint test task: {}", failed);
}

std::shared_ptr<ModelCatalogSource> make_model_catalog_source(providers::CatalogSource source) {
  return std::make_shared<PublicCatalogSource>(std::move(source));
}

std::shared_ptr<ModelCatalogSource> make_model_catalog_source() {
  return make_model_catalog_source(providers::public_catalog_source());
}

}  // namespace veknative::app::models_feature
