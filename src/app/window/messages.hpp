// Message kinds of the window frame, the menu bar, keyboard, links, splitters and the pointer: the
// kinds as constants (`kind::HostReconnect`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/message_payloads.hpp"

namespace veknative::app {

#define VEK_MSG0 VEK_DECLARE_MSG0
#define VEK_MSG VEK_DECLARE_MSG
#include "app/window/messages.def"
#undef VEK_MSG
#undef VEK_MSG0

}  // namespace veknative::app
