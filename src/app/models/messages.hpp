// Message kinds of the models page: the new-model wizard, the model rows and the catalogue: the
// kinds as constants (`kind::ModelFormOpen`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/models/payloads.hpp"
#include "base/result.hpp"
#include "vek/wire/records/providers.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/models.def"
#include "app/core/feature_messages.inc"
