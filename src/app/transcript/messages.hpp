// Message kinds of the transcript: paging, scrolling, hover, item actions and rewinds: the kinds as
// constants (`kind::TranscriptLoadOlder`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/message_payloads.hpp"
#include "app/transcript/payloads.hpp"

#define VEK_FEATURE_MESSAGES "app/transcript/messages.def"
#include "app/core/feature_messages.inc"
