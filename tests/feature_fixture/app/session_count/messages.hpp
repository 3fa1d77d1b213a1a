// Message kinds of the session count page: the kinds as constants (`kind::SessionCountOpen`) and
// the `msg::` factories, expanded from messages.def beside it.
#pragma once

#define VEK_FEATURE_MESSAGES "app/registry/kinds/session_count.def"
#include "app/core/feature_messages.inc"
