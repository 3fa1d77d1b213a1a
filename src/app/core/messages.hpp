// Message kinds of the 33 ms tick that drives the window: the kinds as constants (`kind::Tick`),
// their payload types and the `msg::` factories, expanded from messages.def beside it. Include it
// to name or send one of these kinds.
#pragma once

#define VEK_FEATURE_MESSAGES "app/core/messages.def"
#include "app/core/feature_messages.inc"
