// The reply exports' handlers: a reply exported as Markdown, or as a PNG card or an HTML page where
// the save dialog says, and a file an export wrote shown in the desktop's file manager. They change
// no record of their own: the outcome goes onto the reply (the transcript's message), into the
// status line and, for a file written, into the Files views' notice, and the Host's commands and the save dialog go
// into the sink. Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/export/messages.hpp"

namespace veknative::model {
struct SessionModel;
}

#define VEK_EXPORT_HANDLERS(X) \
  X(ReplyExportMarkdown, reply_export_markdown) \
  X(ReplyExportPng, reply_export_png) \
  X(ReplyExportHtml, reply_export_html) \
  X(ReplyExportTargetChosen, reply_export_target_chosen) \
  X(ExportedFileReveal, exported_file_reveal) \
  X(ReplyExportWritten, reply_export_written)

namespace veknative::app::export_feature {

using toolkit::Task;

// What the handlers read: the open session's transcript and the card's look (the exporter and the
// Host's desktop are the context's); an export that wrote its file also says so in the Files
// views' notice.
struct ExportRoom {
  const model::SessionModel& host;
  bool light = false;
  std::uint16_t font_size = 14;
  std::optional<NoticeText>& files_notice;
};

#define VEK_DECLARE_EXPORT_HANDLER(Kind, fn) Task fn(ExportRoom& room, Context& context, Message& message);
VEK_EXPORT_HANDLERS(VEK_DECLARE_EXPORT_HANDLER)
#undef VEK_DECLARE_EXPORT_HANDLER

}  // namespace veknative::app::export_feature
