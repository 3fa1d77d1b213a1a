// Message kinds of the branch panel and the git error dialog: the kinds as constants
// (`kind::BranchPanelToggle`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <string>

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/git/payloads.hpp, so that a change there rebuilds only those files.
struct GitTaskOutcome;
struct ChangeSummaryAnswer;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/git.def"
#include "app/core/feature_messages.inc"
