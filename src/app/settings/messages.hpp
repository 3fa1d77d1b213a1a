// Message kinds of the settings window: general choices, namespaces, raw JSON and cloud settings:
// the kinds as constants (`kind::KeepAwakeModeSet`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/notice.hpp"
#include "app/core/ui_prefs.hpp"

#define VEK_FEATURE_MESSAGES "app/settings/messages.def"
#include "app/core/feature_messages.inc"
