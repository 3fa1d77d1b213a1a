// Message kinds of the 33 ms tick that drives the window: the kinds as constants (`kind::Tick`),
// their payload types and the `msg::` factories, expanded from messages.def beside it. Include it
// to name or send one of these kinds.
#pragma once

#include <memory>

namespace veknative::app {
// A Host event carried by a message (app/core/host_event_box.hpp holds it): by pointer, so that
// the event's records stay out of the headers that name messages.
struct HostEventBox;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/core.def"
#include "app/core/feature_messages.inc"
