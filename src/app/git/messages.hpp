// Message kinds of the branch panel and the git error dialog: the kinds as constants
// (`kind::BranchPanelToggle`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/core/message_payloads.hpp"

namespace veknative::app {

#define VEK_MSG0 VEK_DECLARE_MSG0
#define VEK_MSG VEK_DECLARE_MSG
#include "app/git/messages.def"
#undef VEK_MSG
#undef VEK_MSG0

}  // namespace veknative::app
