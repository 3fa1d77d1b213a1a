// Readers (markdown and code), the diagram zoom, the picture viewer's results, and the pointer's
// selection grab, hover and press messages.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/files/messages.hpp"
#include "app/handlers.hpp"
#include "app/pictures/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "diagram/render.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace {

bool diagram_reader(const App& app) {
  return app.files.code_reader && diagram::is_mermaid_language(app.files.code_reader->language);
}

}  // namespace

void App::pointer_grab(const PointerGrab& grab) {
  if (grab.start) {
    transcript.transcript_selection = TranscriptSelection{grab.handle, grab.companion, grab.id, grab.value, grab.value};
    return;
  }
  if (transcript.transcript_selection && transcript.transcript_selection->id == grab.id) transcript.transcript_selection->current = grab.value;
}

namespace handlers {

Task sidebar_hover_set(App& app, Message& m) {
  app.sessions.hovered_workspace = m.get<kind::SidebarHoverSet>();
  return Task::none();
}

Task sidebar_press_set(App& app, Message& m) {
  app.window.sidebar_pressed = m.get<kind::SidebarPressSet>();
  return Task::none();
}

Task transcript_scroll_to(App& app, Message& m) {
  app.transcript.view_scroll_hint = m.get<kind::TranscriptScrollTo>();
  app.transcript.transcript_follow = false;
  app.transcript.scroll_pending = false;
  app.transcript.transcript_jump_pending = false;
  app.transcript.transcript_offset = 0.0f;
  return Task::none();
}

Task transcript_context_set(App& app, Message& m) {
  const auto& context = m.get<kind::TranscriptContextSet>();
  app.transcript.transcript_context = context.value;
  app.transcript.transcript_context_tag = context.tag;
  app.transcript.transcript_context_anchor = app.cursor_position;
  return Task::none();
}

Task file_preview_toggle(App& app, Message&) {
  app.files.pane.source = !app.files.pane.source;
  return Task::none();
}

Task markdown_reader_open(App& app, Message& m) {
  const auto& doc = m.get<kind::MarkdownReaderOpen>();
  app.files.code_reader.reset();
  app.files.markdown_reader = MarkdownReader{doc.title, doc.markdown, toolkit::markdown::parse(doc.markdown)};
  app.files.pane.open = 0;
  return Task::none();
}

Task markdown_reader_close(App& app, Message&) {
  app.files.markdown_reader.reset();
  return Task::none();
}

Task code_copy(App& app, Message& m) {
  if (app.copy_code_to_clipboard(m.get<kind::CodeCopy>()) && app.files.code_reader) app.files.code_reader->copied = true;
  return Task::none();
}

Task pointer_grab(App& app, Message& m) {
  app.pointer_grab(m.get<kind::PointerGrab>());
  return Task::none();
}

Task pointer_pressed(App& app, Message&) {
  app.transcript.transcript_selection.reset();
  return Task::none();
}

Task code_reader_open(App& app, Message& m) {
  const auto& doc = m.get<kind::CodeReaderOpen>();
  app.files.markdown_reader.reset();
  app.close_picture_viewer();
  app.files.code_reader = CodeReader{doc.language, doc.code, 2, false, false};
  return Task::none();
}

Task code_reader_close(App& app, Message&) {
  app.files.code_reader.reset();
  return Task::none();
}

Task code_reader_source_toggle(App& app, Message&) {
  if (app.files.code_reader) app.files.code_reader->source = !app.files.code_reader->source;
  return Task::none();
}

Task code_reader_zoom_step(App& app, Message& m) {
  if (!diagram_reader(app)) return Task::none();
  const std::int64_t level = std::min<std::uint64_t>(app.files.code_reader->zoom_level, 8);
  app.files.code_reader->zoom_level =
      static_cast<std::uint64_t>(std::clamp<std::int64_t>(level + m.get<kind::CodeReaderZoomStep>(), 0, 8));
  return Task::none();
}

Task code_reader_zoom_reset(App& app, Message&) {
  if (app.files.code_reader) app.files.code_reader->zoom_level = 2;
  return Task::none();
}

Task wheel_scrolled(App& app, Message& m) {
  const float lines = m.get<kind::WheelScrolled>();
  if (lines == 0.0f || !std::isfinite(lines)) return Task::none();
  if ((app.window.keyboard_modifiers & toolkit::kCtrl) && diagram_reader(app) && !app.files.code_reader->source)
    return app.update(msg::CodeReaderZoomStep(lines < 0 ? 1 : -1));
  return Task::none();
}

Task picture_viewer_open(App& app, Message&) {
  if (!app.files.pane.image && !app.pictures.viewer_composer_image) return Task::none();
  app.pictures.viewer_composer_image.reset();
  app.pictures.picture_viewer_open = true;
  return Task::none();
}

Task picture_viewer_hide(App& app, Message&) {
  app.pictures.picture_viewer_open = false;
  return Task::none();
}

Task picture_viewer_close(App& app, Message&) {
  app.close_picture_viewer();
  return Task::none();
}

Task picture_copy(App& app, Message&) {
  auto picture = app.viewer_picture();
  if (!picture) return Task::none();
  return copy_picture_to_clipboard(std::move(*picture));
}

Task picture_save(App& app, Message&) {
  auto picture = app.viewer_picture();
  if (!picture) return Task::none();
  std::string name = picture_save_name(*picture);
  return save_picture_as(std::move(*picture), std::move(name));
}

Task picture_copied(App& app, Message& m) {
  const auto& error = m.get<kind::PictureCopied>();
  const bool zh = is_chinese(app.ui_language);
  if (!error) {
    app.pictures.picture_action_status = std::string(ui::ui_text(zh, ui::text_key::Copied));
  } else {
    app.pictures.picture_action_status = ui::ui_text_fill(zh, ui::text_key::CouldntCopyImageReason, {{"reason", *error}});
  }
  return Task::none();
}

Task picture_saved(App& app, Message& m) {
  const auto& r = m.get<kind::PictureSaved>();
  const bool zh = is_chinese(app.ui_language);
  if (!r.failed) {
    app.pictures.picture_action_status = fmt::format("{} {}", ui::ui_text(zh, ui::text_key::Saved), r.text);
  } else if (!r.text.empty()) {
    app.pictures.picture_action_status = ui::ui_text_fill(zh, ui::text_key::CouldntSaveImageReason, {{"reason", r.text}});
  }
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
