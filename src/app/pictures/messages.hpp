// Message kinds of the picture viewer and attachment previews: the kinds as constants
// (`kind::AttachmentPreviewOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/message_payloads.hpp"
#include "app/pictures/payloads.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/pictures.def"
#include "app/core/feature_messages.inc"
