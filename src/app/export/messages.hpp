// Message kinds of exporting a reply as Markdown, a PNG card or an HTML page: the kinds as
// constants (`kind::ReplyExportMarkdown`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>

#include "app/export/payloads.hpp"

#define VEK_FEATURE_MESSAGES "app/registry/kinds/export.def"
#include "app/core/feature_messages.inc"
