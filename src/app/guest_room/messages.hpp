// Message kinds of rooms joined as a guest and the collaboration panel: the kinds as constants
// (`kind::CollabHostSyncTick`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/collab_records.hpp"
#include "app/core/payload_names.hpp"
#include "app/core/notice.hpp"
#include "base/result.hpp"
#include "collab/guest_client/guest_client.hpp"
#include "collab/guest_client/guest_client_room.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/guest_room/payloads.hpp, so that a change there rebuilds only those files.
struct InviteEdit;
struct SavedRoomsWritten;
struct RoomAnswer;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/guest_room.def"
#include "app/core/feature_messages.inc"
