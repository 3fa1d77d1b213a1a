// Message kinds of the branch panel and the git error dialog: the kinds as constants
// (`kind::BranchPanelToggle`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <string>

#include "app/git/payloads.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/git.def"
#include "app/core/feature_messages.inc"
