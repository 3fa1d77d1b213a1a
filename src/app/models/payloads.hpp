// Payload types of the models page's messages: endpoint tests, the public catalogue and the rows' edits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "providers/catalog.hpp"
#include "providers/endpoint_test.hpp"

namespace veknative::app {

struct TextAt {
  std::string text;
  std::uint64_t index = 0;
  friend bool operator==(const TextAt&, const TextAt&) = default;
};
// The end of one endpoint test: the model id it was started for and what it found.
struct ProbeOutcome {
  std::string model_id;
  providers::ModelProbeResult result;
  friend bool operator==(const ProbeOutcome&, const ProbeOutcome&) = default;
};
// The public model catalogue as a load delivered it; shared, never changed in place.
struct CatalogFetched {
  std::shared_ptr<const providers::PublicCatalog> catalog;
  bool from_cache = false;
  friend bool operator==(const CatalogFetched&, const CatalogFetched&) = default;
};
struct ProviderModel {
  std::string provider_id;
  std::string model_id;
  friend bool operator==(const ProviderModel&, const ProviderModel&) = default;
};

}  // namespace veknative::app
