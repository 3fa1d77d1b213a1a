// Message kinds of the files pane, the explorer, the file preview and the readers: the kinds as
// constants (`kind::FilesPaneOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include "app/files/pane_picture.hpp"

#define VEK_FEATURE_MESSAGES "app/files/messages.def"
#include "app/core/feature_messages.inc"
