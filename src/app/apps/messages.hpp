// Message kinds of the apps launcher, its pages and the plugins: the kinds as constants
// (`kind::AppsOpenOverview`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/payload_names.hpp"
#include "app/core/named_values.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/apps.def"
#include "app/core/feature_messages.inc"
