// Tick-driven, service and Host-link messages (the frame of the App), and the files pane and reply
// exports that the tick's media requests serve.
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_FRAME_HANDLERS(X)                             \
  X(RewindBeforeMessage, rewind_before_message)           \
  X(RewindAndEditMessage, rewind_and_edit_message)        \
  X(ReplyExportMarkdown, reply_export_markdown)           \
  X(ReplyExportPng, reply_export_png)                     \
  X(ReplyExportHtml, reply_export_html)                   \
  X(ReplyExportTargetChosen, reply_export_target_chosen)  \
  X(ExportedFileReveal, exported_file_reveal)

// Casting that reads several features' records: the service mode with the LAN gateway
// (cast_actions.cpp).
#define VEK_CAST_APP_HANDLERS(X)                    \
  X(CastServiceModeSet, cast_service_mode_set)
