// Message kinds of the composer, its attachments and drops, the prompt queue, approvals and
// questions: the kinds as constants (`kind::ComposerEdit`), their payload types and the `msg::`
// factories, expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/message_payloads.hpp"

namespace veknative::app {

#define VEK_MSG0 VEK_DECLARE_MSG0
#define VEK_MSG VEK_DECLARE_MSG
#include "app/composer/messages.def"
#undef VEK_MSG
#undef VEK_MSG0

}  // namespace veknative::app
