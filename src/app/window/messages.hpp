// Message kinds of the window frame, the menu bar, keyboard, links, splitters and the pointer: the
// kinds as constants (`kind::HostReconnect`), their payload types and the `msg::` factories,
// expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/payload_names.hpp"
#include "app/core/notice.hpp"
#include "app/core/window_messages.hpp"
#include "toolkit/runtime/event.hpp"
#include "vek/wire/rpc.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/window.def"
#include "app/core/feature_messages.inc"
