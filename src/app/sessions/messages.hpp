// Message kinds of sessions, the new-session form, workspaces, the sidebar and the session menus:
// the kinds as constants (`kind::SessionOpen`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <optional>
#include <string>

#include "app/core/payload_names.hpp"
#include "vek/wire/records/providers.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/sessions/payloads.hpp, so that a change there rebuilds only those files.
struct StagedReasoning;
struct SessionPin;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/sessions.def"
#include "app/core/feature_messages.inc"
