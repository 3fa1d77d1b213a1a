// The window's shared vocabulary: the kinds every feature's views and handlers may send whatever
// folder takes them (a link opened or copied, the backdrop pressed, a pointer grab, a code block
// opened or copied, the window's notice, the window's own life, quitting), as constants
// (`kind::LinkOpen`), payload types and `msg::` factories, expanded from window_messages.def
// beside it. The root view and the features that take them handle them; a feature includes this
// instead of the root view's messages.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/notice.hpp"
#include "app/core/payload_names.hpp"
#include "vek/wire/shared_text.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/core_window.def"
#include "app/core/feature_messages.inc"
