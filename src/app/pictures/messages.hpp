// Message kinds of the picture viewer and attachment previews: the kinds as constants
// (`kind::AttachmentPreviewOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/payload_names.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/pictures/payloads.hpp, so that a change there rebuilds only those files.
struct PictureSaveOutcome;
struct PictureSaveTarget;
struct AttachmentPreview;
struct LinkedPicture;
struct PictureSource;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/pictures.def"
#include "app/core/feature_messages.inc"
