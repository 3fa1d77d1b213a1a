// The models page's background work: the public catalogue's load (cache file first) and one
// endpoint test; each answers with its one message.
#pragma once

#include <memory>
#include <string>

#include "app/core/services.hpp"
#include "providers/catalog.hpp"
#include "providers/endpoint_test.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app::models_feature {

// The load of the catalogue from its source (ModelCatalogLoaded).
toolkit::Task catalog_load_task(providers::CatalogSource source);
// The endpoint test of one model (ModelProbeResult); the key never leaves the task.
toolkit::Task endpoint_test_task(providers::ModelProbeTarget target, std::string model_id,
                                 providers::ProbeSettings settings = {});

// The window's catalogue source: the public catalogue's own address, or the one a test gives.
std::shared_ptr<ModelCatalogSource> make_model_catalog_source(providers::CatalogSource source);
std::shared_ptr<ModelCatalogSource> make_model_catalog_source();

}  // namespace veknative::app::models_feature
