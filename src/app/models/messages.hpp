// Message kinds of the models page: the new-model wizard, the model rows and the catalogue: the
// kinds as constants (`kind::ModelFormOpen`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "vek/wire/records/providers.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/models/payloads.hpp, so that a change there rebuilds only those files.
struct TextAt;
struct ProbeOutcome;
struct CatalogFetched;
struct ProviderModel;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/models.def"
#include "app/core/feature_messages.inc"
