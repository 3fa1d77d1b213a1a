// Message kinds of the Host sessions page: the kinds as constants (`kind::HostSessionsLoad`) and
// the `msg::` factories, expanded from messages.def beside it.
#pragma once

#define VEK_FEATURE_MESSAGES "app/registry/kinds/host_sessions.def"
#include "app/core/feature_messages.inc"
