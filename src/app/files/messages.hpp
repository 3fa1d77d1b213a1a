// Message kinds of the files pane, the explorer, the file preview and the readers: the kinds as
// constants (`kind::FilesPaneOpen`), their payload types and the `msg::` factories, expanded from
// messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/payload_names.hpp"
#include "app/core/notice.hpp"
#include "app/core/window_messages.hpp"
#include "app/files/pane_picture.hpp"
#include "base/result.hpp"
#include "toolkit/text/text_editor.hpp"

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/files/payloads.hpp, so that a change there rebuilds only those files.
struct ScopedPath;
struct FileMenuTarget;
struct DesktopCapabilities;
struct FileOpNotice;
struct FileDownloadTarget;
struct MarkdownDoc;
struct TrashReceipt;
// A delete's receipt, or why nothing went to the trash (worded when drawn).
using TrashOutcome = Result<TrashReceipt, NoticeText>;
}  // namespace veknative::app

#define VEK_FEATURE_MESSAGES "app/registry/kinds/files.def"
#include "app/core/feature_messages.inc"
