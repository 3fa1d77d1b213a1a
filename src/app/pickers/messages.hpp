// Message kinds of the model, reasoning and permission pickers and the plus menu: the kinds as
// constants (`kind::ModelPickerOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <optional>
#include <string>

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/pickers/payloads.hpp, so that a change there rebuilds only those files.
struct ModelChoice;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/pickers.def"
#include "app/core/feature_messages.inc"
