// Message kinds of sessions, the new-session form, workspaces, the sidebar and the session menus:
// the kinds as constants (`kind::SessionOpen`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <optional>
#include <string>

#include "app/core/message_payloads.hpp"
#include "app/sessions/payloads.hpp"
#include "vek/wire/records/providers.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/sessions.def"
#include "app/core/feature_messages.inc"
