// Message kinds of update checks, downloads and installs, and the About dialog: the kinds as
// constants (`kind::UpdateCheckAuto`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/payload_names.hpp"
#include "app/core/update_records.hpp"
#include "base/result.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/self_update.def"
#include "app/core/feature_messages.inc"
