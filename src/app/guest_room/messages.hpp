// Message kinds of rooms joined as a guest and the collaboration panel: the kinds as constants
// (`kind::CollabHostSyncTick`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#define VEK_FEATURE_MESSAGES "app/guest_room/messages.def"
#include "app/core/feature_messages.inc"
