// The window's link and reader handlers run here: the facts they read of other features are
// gathered before the call, and the operations the handler asks for (on the files' readers, the
// transcript, the pictures' viewer, the sidebar, the new-session form, the models' and the pickers'
// waiting choices, the branch panel and the Host the window is on) are carried out after it, in
// order with its effects.
#include "app/window_links_runner.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/core/placed_operations.hpp"
#include "app/composer/messages.hpp"
#include "app/files/messages.hpp"
#include "app/pickers/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "diagram/render.hpp"

namespace veknative::app::handlers {

namespace {

// Many handlers return nothing of their own: the handler's and the operations' tasks are joined
// without the empty ones, so that a task an operation starts comes back as it is.
Task join_window_tasks(std::vector<Task> tasks) {
  std::erase_if(tasks, [](const Task& t) { return t.empty() && t.changes_view(); });
  if (tasks.empty()) return Task::none();
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

window::ReaderFacts reader_facts(const App& app) {
  window::ReaderFacts facts;
  if (const auto& reader = app.files.code_reader) {
    facts.code_reader = true;
    facts.diagram = diagram::is_mermaid_language(reader->language);
    facts.diagram_source = reader->source;
    facts.zoom_level = reader->zoom_level;
  }
  facts.picture_to_show = app.files.pane.image.has_value() || app.pictures.viewer_composer_image.has_value();
  return facts;
}

// A grab's start begins the transcript's selection; a move carries on the selection of the same text.
void grab_selection(TranscriptSlice& transcript, const PointerGrab& grab) {
  if (grab.start) {
    transcript.transcript_selection = TranscriptSelection{grab.handle, grab.companion, grab.id, grab.value, grab.value};
    return;
  }
  if (transcript.transcript_selection && transcript.transcript_selection->id == grab.id)
    transcript.transcript_selection->current = grab.value;
}

void apply_reader_operation(App& app, Message& message, const window::PlacedReaderOperation& placed,
                            std::vector<Task>& out) {
  using Op = window::ReaderOperation;
  auto& files = app.files;
  auto& transcript = app.transcript;
  switch (placed.operation) {
    case Op::HoverWorkspace:
      app.sessions.hovered_workspace = message.get<kind::SidebarHoverSet>();
      break;
    case Op::ScrollTranscript:
      transcript.view_scroll_hint = message.get<kind::TranscriptScrollTo>();
      transcript.transcript_follow = false;
      transcript.scroll_pending = false;
      transcript.transcript_jump_pending = false;
      transcript.transcript_offset = 0.0f;
      break;
    case Op::SetTranscriptContext: {
      const auto& context = message.get<kind::TranscriptContextSet>();
      transcript.transcript_context = context.value;
      transcript.transcript_context_tag = context.tag;
      transcript.transcript_context_anchor = app.cursor_position;
      break;
    }
    case Op::ToggleFileSource:
      files.pane.source = !files.pane.source;
      break;
    case Op::OpenMarkdownReader: {
      const auto& doc = message.get<kind::MarkdownReaderOpen>();
      files.code_reader.reset();
      files.markdown_reader = MarkdownReader{doc.title, doc.markdown, toolkit::markdown::parse(doc.markdown)};
      files.pane.open = 0;
      break;
    }
    case Op::CloseMarkdownReader:
      files.markdown_reader.reset();
      break;
    case Op::MarkCodeCopied:
      if (files.code_reader) files.code_reader->copied = true;
      break;
    case Op::GrabSelection:
      grab_selection(transcript, message.get<kind::PointerGrab>());
      break;
    case Op::DropSelection:
      transcript.transcript_selection.reset();
      break;
    case Op::OpenCodeReader: {
      const auto& doc = message.get<kind::CodeReaderOpen>();
      files.markdown_reader.reset();
      app.close_picture_viewer();
      files.code_reader = CodeReader{doc.language, doc.code, 2, false, false};
      break;
    }
    case Op::CloseCodeReader:
      files.code_reader.reset();
      break;
    case Op::ToggleCodeSource:
      if (files.code_reader) files.code_reader->source = !files.code_reader->source;
      break;
    case Op::SetCodeZoom:
      if (files.code_reader) files.code_reader->zoom_level = static_cast<std::uint64_t>(placed.number);
      break;
    case Op::StepCodeZoom:
      out.push_back(app.update(msg::CodeReaderZoomStep(static_cast<std::int32_t>(placed.number))));
      break;
    case Op::ShowPictureViewer:
      app.pictures.viewer_composer_image.reset();
      app.pictures.picture_viewer_open = true;
      break;
    case Op::HidePictureViewer:
      app.pictures.picture_viewer_open = false;
      break;
    case Op::ClosePictureViewer:
      app.close_picture_viewer();
      break;
    case Op::CopyPicture:
      if (auto picture = app.viewer_picture()) out.push_back(copy_picture_to_clipboard(std::move(*picture)));
      break;
    case Op::SavePicture:
      if (auto picture = app.viewer_picture()) {
        std::string name = picture_save_name(*picture);
        out.push_back(save_picture_as(std::move(*picture), std::move(name)));
      }
      break;
    case Op::SetPictureStatus:
      app.pictures.picture_action_status = placed.text;
      break;
  }
}

window::LinkFacts link_facts(const App& app) {
  window::LinkFacts facts;
  if (const auto& selection = app.transcript.transcript_selection) facts.selection_collapsed = selection->start == selection->current;
  if (const auto& form = app.sessions.new_session) {
    facts.new_session_form = true;
    facts.form_model = form->model;
  }
  return facts;
}

void apply_link_operation(App& app, Message& message, const window::PlacedLinkOperation& placed, std::vector<Task>& out) {
  using Op = window::LinkOperation;
  switch (placed.operation) {
    case Op::DropSelection:
      app.transcript.transcript_selection.reset();
      break;
    case Op::OpenLocalLink:
      out.push_back(app.update(msg::FilePreviewOpenLink(placed.text)));
      break;
    case Op::SwitchToHost:
      if (placed.endpoint) app.switch_to_host(*placed.endpoint);
      break;
    case Op::CloseBranchPanel:
      app.close_branch_panel();
      break;
    case Op::StageFormReasoning:
      if (auto& form = app.sessions.new_session) {
        form->model = placed.model;
        form->staged_reasoning = message.get<kind::ReasoningPick>();
        form->staged_reasoning_set = true;
      }
      break;
    case Op::HoldModelSelection:
      app.models.pending_model_selection = placed.model;
      app.models.model_selection_wait = 0;
      break;
    case Op::ForgetProjections:
      app.sessions.projections_session.reset();
      break;
    case Op::AttachFiles:
      out.push_back(app.update(msg::AttachFilesPick()));
      break;
    case Op::OpenModelPicker:
      out.push_back(app.update(msg::ModelPickerOpen()));
      break;
    case Op::SetFormPermission:
      if (auto& form = app.sessions.new_session) form->permission = placed.text;
      break;
    case Op::HoldPermissionPreset:
      app.pickers.pending_permission_preset = placed.text;
      app.pickers.permission_preset_wait = 0;
      break;
  }
}

}  // namespace

Task run_window_link_handler(App& app, Message& message, Task (*handler)(window::LinkRoom&, window::LinkContext&, Message&)) {
  EffectSink unused;
  const Context core = app.context(unused);
  EffectSink sink;
  std::vector<window::PlacedLinkOperation> operations;
  window::LinkContext context{core.facts, link_facts(app), sink, app.overlay, operations};
  window::LinkRoom room{app.window, app.session_model};
  Task own = handler(room, context, message);
  if (operations.empty() && sink.effects().empty()) return own;
  std::vector<Task> tasks;
  tasks.push_back(std::move(own));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const window::PlacedLinkOperation& placed, std::vector<Task>& out) {
        apply_link_operation(app, message, placed, out);
      });
  return join_window_tasks(std::move(tasks));
}

Task run_window_reader_handler(App& app, Message& message,
                               Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&)) {
  // The wheel, the hover and the pointer's grab come often: they need no more than the language.
  EffectSink sink;
  std::vector<window::PlacedReaderOperation> operations;
  window::ReaderContext context{is_chinese(app.ui_language), reader_facts(app), sink, operations};
  window::ReaderRoom room{app.window, app.session_model.status_line};
  Task own = handler(room, context, message);
  if (operations.empty() && sink.effects().empty()) return own;
  std::vector<Task> tasks;
  tasks.push_back(std::move(own));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      [&](const window::PlacedReaderOperation& placed, std::vector<Task>& out) {
        apply_reader_operation(app, message, placed, out);
      });
  return join_window_tasks(std::move(tasks));
}

}  // namespace veknative::app::handlers
