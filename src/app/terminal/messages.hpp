// Message kinds of the terminal pane, background jobs and scheduled reminders: the kinds as
// constants (`kind::TerminalPaneToggle`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <string>

#define VEK_FEATURE_MESSAGES "app/registry/kinds/terminal.def"
#include "app/core/feature_messages.inc"
