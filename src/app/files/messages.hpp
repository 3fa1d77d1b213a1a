// Message kinds of the files pane, the explorer, the file preview and the readers: the kinds as
// constants (`kind::FilesPaneOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/message_payloads.hpp"
#include "app/core/window_messages.hpp"
#include "app/files/pane_picture.hpp"
#include "app/files/payloads.hpp"
#include "toolkit/text/text_editor.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/files.def"
#include "app/core/feature_messages.inc"
