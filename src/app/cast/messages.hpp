// Message kinds of casting: the display choice, the remote control, the pending offer and the cast
// centre: the kinds as constants (`kind::PictureCastCurrent`), their payload types and the `msg::`
// factories, expanded from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/cast/picture_offer.hpp"
#include "app/core/payload_names.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/cast/payloads.hpp, so that a change there rebuilds only those files.
struct CastFileFacts;
struct CastFilesWritten;  // app/core/cast_road.hpp
struct CastGrantOutcome;
struct CastModeSave;  // app/core/services.hpp
struct PointD;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/cast.def"
#include "app/core/feature_messages.inc"
