// Message kinds of exporting a reply as Markdown, a PNG card or an HTML page: the kinds as
// constants (`kind::ReplyExportMarkdown`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/export/payloads.hpp, so that a change there rebuilds only those files.
struct ReplyExportTarget;
struct ReplyExportFile;
struct ExportedFile;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/export.def"
#include "app/core/feature_messages.inc"
