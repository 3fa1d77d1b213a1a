// Message kinds of the phone preview: its ticks, captured windows and pages, and display power: the
// kinds as constants (`kind::PreviewTick`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/message_payloads.hpp"
#include "app/preview/payloads.hpp"
#include "base/result.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/preview.def"
#include "app/core/feature_messages.inc"
