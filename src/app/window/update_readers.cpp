// Readers (markdown and code), the diagram zoom, the picture viewer's results, and the pointer's
// selection grab, hover and press messages.
#include "app/window/update_readers.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/message_payloads.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/update.hpp"
#include "toolkit/core.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app::window {

Task sidebar_hover_set(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::HoverWorkspace);
  return Task::none();
}

Task sidebar_press_set(ReaderRoom& room, ReaderContext&, Message& m) {
  room.window.sidebar_pressed = m.get<kind::SidebarPressSet>();
  return Task::none();
}

Task transcript_scroll_to(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::ScrollTranscript);
  return Task::none();
}

Task transcript_context_set(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::SetTranscriptContext);
  return Task::none();
}

Task file_preview_toggle(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::ToggleFileSource);
  return Task::none();
}

Task markdown_reader_open(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::OpenMarkdownReader);
  return Task::none();
}

Task markdown_reader_close(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::CloseMarkdownReader);
  return Task::none();
}

Task code_copy(ReaderRoom& room, ReaderContext& context, Message& m) {
  if (copy_code_to_clipboard(room.window, room.status_line, context.zh, m.get<kind::CodeCopy>()) &&
      context.reader.code_reader)
    context.operation(ReaderOperation::MarkCodeCopied);
  return Task::none();
}

Task pointer_grab(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::GrabSelection);
  return Task::none();
}

Task pointer_pressed(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::DropSelection);
  return Task::none();
}

Task code_reader_open(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::OpenCodeReader);
  return Task::none();
}

Task code_reader_close(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::CloseCodeReader);
  return Task::none();
}

Task code_reader_source_toggle(ReaderRoom&, ReaderContext& context, Message&) {
  if (context.reader.code_reader) context.operation(ReaderOperation::ToggleCodeSource);
  return Task::none();
}

// Only a drawn diagram zooms, by whole steps between 0 and 8.
Task code_reader_zoom_step(ReaderRoom&, ReaderContext& context, Message& m) {
  if (!context.reader.diagram) return Task::none();
  const std::int64_t level = std::min<std::uint64_t>(context.reader.zoom_level, 8);
  context.operation(ReaderOperation::SetCodeZoom, std::clamp<std::int64_t>(level + m.get<kind::CodeReaderZoomStep>(), 0, 8));
  return Task::none();
}

Task code_reader_zoom_reset(ReaderRoom&, ReaderContext& context, Message&) {
  if (context.reader.code_reader) context.operation(ReaderOperation::SetCodeZoom, 2);
  return Task::none();
}

// Ctrl and the wheel zoom a drawn diagram: up zooms in.
Task wheel_scrolled(ReaderRoom& room, ReaderContext& context, Message& m) {
  const float lines = m.get<kind::WheelScrolled>();
  if (lines == 0.0f || !std::isfinite(lines)) return Task::none();
  if ((room.window.keyboard_modifiers & toolkit::kCtrl) && context.reader.diagram && !context.reader.diagram_source)
    context.operation(ReaderOperation::StepCodeZoom, lines < 0 ? 1 : -1);
  return Task::none();
}

Task picture_viewer_open(ReaderRoom&, ReaderContext& context, Message&) {
  if (context.reader.picture_to_show) context.operation(ReaderOperation::ShowPictureViewer);
  return Task::none();
}

Task picture_viewer_hide(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::HidePictureViewer);
  return Task::none();
}

Task picture_viewer_close(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::ClosePictureViewer);
  return Task::none();
}

Task picture_copy(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::CopyPicture);
  return Task::none();
}

Task picture_save(ReaderRoom&, ReaderContext& context, Message&) {
  context.operation(ReaderOperation::SavePicture);
  return Task::none();
}

Task picture_copied(ReaderRoom&, ReaderContext& context, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  const bool zh = context.zh;
  if (!error) {
    context.operation(ReaderOperation::SetPictureStatus, 0, std::string(ui::ui_text(zh, ui::text_key::Copied)));
  } else {
    context.operation(ReaderOperation::SetPictureStatus, 0,
                      ui::ui_text_fill(zh, ui::text_key::CouldntCopyImageReason, {{"reason", *error}}));
  }
  return Task::none();
}

Task picture_saved(ReaderRoom&, ReaderContext& context, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  const bool zh = context.zh;
  if (!r.failed) {
    context.operation(ReaderOperation::SetPictureStatus, 0, fmt::format("{} {}", ui::ui_text(zh, ui::text_key::Saved), r.text));
  } else if (!r.text.empty()) {
    context.operation(ReaderOperation::SetPictureStatus, 0,
                      ui::ui_text_fill(zh, ui::text_key::CouldntSaveImageReason, {{"reason", r.text}}));
  }
  return Task::none();
}

}  // namespace veknative::app::window
