// The runners of the window's handlers: the layout, frame and header popovers, the keys, the links
// and the readers. Each builds its room from the App, gathers the facts of the features it reads
// and carries out the operations it asks for in order with the core's effects.
#include "app/window_runners.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/core/placed_operations.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/kit/input.hpp"
#include "app/pickers/messages.hpp"
#include "app/preview/display_power.hpp"
#include "app/preview/state.hpp"
#include "app/sessions/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/system_shortcuts.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/selection.hpp"
#include "app/transcript/state.hpp"
#include "app/window/messages.hpp"
#include "base/atomic_file.hpp"
#include "diagram/render.hpp"
#include "startup/preferences.hpp"

// The window frame's handlers run here: the room and the facts are gathered from the App, and the
// operations the handler asked for are carried out in order once it returns. The App's writing of
// the interface preferences and its opening of the file tree live here too.

namespace veknative::app {

namespace {

// The handler's own task, then the effects it put into `sink` and the operations it asked for,
// carried out in the order they were put in (`apply` carries out one operation). Many window
// handlers return nothing of their own, so the tasks are joined without the plain empty ones: a
// task an operation starts (a forwarded message's among them) comes back as it is, where a plain
// none beside it would mark the view changed.
template <class Ops, class Apply>
Task finish_window_handler(App& app, Task own, EffectSink& sink, Ops& operations, Apply&& apply) {
  if (operations.empty() && sink.effects().empty()) return own;
  std::vector<Task> tasks;
  tasks.push_back(std::move(own));
  carry_out_placed(
      sink.take(), operations, tasks, [&](std::vector<Effect> run) { return app.carry_out(std::move(run), Task::none()); },
      std::forward<Apply>(apply));
  std::erase_if(tasks, [](const Task& t) { return t.empty() && t.changes_view(); });
  if (tasks.empty()) return Task::none();
  if (tasks.size() == 1) return std::move(tasks.front());
  return Task::batch(std::move(tasks));
}

}  // namespace

void App::save_ui_preferences() {
  if (!preferences_ready) return;
  startup::Preferences p;
  p.crop = prefs.crop_shortcut;
  p.fullscreen = prefs.fullscreen_shortcut;
  p.sidebar_width = prefs.sidebar_width;
  p.right_panel_width = prefs.preview_pane_width;
  p.create_reasoning = prefs.composer_reasoning;
  p.no_gradients = prefs.no_gradients;
  p.keep_awake = static_cast<startup::KeepAwakeMode>(std::min<std::uint8_t>(prefs.keep_awake_mode, 2));
  // The App's configuration root is the settings folder that preferences.json lives in.
  auto written = base::atomic_write_file(config_root / "preferences.json", startup::preferences_to_json(p));
  if (!written.ok()) {
    settings.shortcut_notice = is_chinese(ui_language) ? fmt::format("无法保存快捷键设置：{}", written.error())
                                  : fmt::format("could not save shortcuts: {}", written.error());
  }
}

Task App::open_file_tree() {
  const auto& selected = session_model.selected_session_id;
  if (!selected) {
    session_model.status_line = is_chinese(ui_language) ? "请先打开会话" : "open a session first";
    return Task::none();
  }
  std::string root = ".";
  if (session_model.open_session && session_model.open_session->session_id == *selected &&
      session_model.open_session->cwd && !session_model.open_session->cwd->empty())
    root = *session_model.open_session->cwd;
  files.pane.open = 1;
  if (!files.pane.folder) files.pane.folder = root;
  return update(msg::FilePreviewListFolder(*files.pane.folder));
}

namespace handlers {

Task run_window_frame_handler(App& app, Message& message,
                              Task (*handler)(window::FrameRoom&, window::FrameContext&, Message&)) {
  auto& transcript = app.transcript;
  window::FrameFacts facts;
  facts.transcript = {transcript.transcript_offset, transcript.transcript_viewport_height, transcript.transcript_follow,
                      transcript.transcript_jump_pending, transcript.scroll_pending};
  facts.transcript_item_hovered = transcript.hovered_transcript_item.has_value();
  facts.markdown_reader_open = app.files.markdown_reader.has_value();
  facts.files_pane_open = app.files.pane.open != 0;
  window::FrameOperations operations;
  window::FrameContext context{facts, operations};
  window::FrameRoom room{app.window,         app.prefs,   app.ui_language, app.appearance, app.cursor_position,
                         app.window_size,    app.overlay, app.trajectory_view};
  Task task = handler(room, context, message);
  if (operations.size() == 0) return task;
  std::vector<Task> tasks;
  for (const auto& placed : operations) {
    switch (placed.operation) {
      case window::FrameOperation::SyncTerminalSize:
        app.sync_terminal_size();
        break;
      case window::FrameOperation::SavePreferences:
        app.save_ui_preferences();
        break;
      case window::FrameOperation::CloseBranchPanel:
        app.close_branch_panel();
        break;
      case window::FrameOperation::RunMenuCommand:
        tasks.push_back(app.update(menu_command_message(placed.number)));
        break;
      case window::FrameOperation::ToggleDisplayPower:
        toggle_display_power(app.preview, placed.number, app.session_model.status_line);
        break;
      case window::FrameOperation::ReleaseKeepAwake:
        app.preview.keep_awake.apply(false, app.services.clock->now());
        break;
      case window::FrameOperation::CloseMarkdownReader:
        app.files.markdown_reader.reset();
        break;
      case window::FrameOperation::CloseFilesPane:
        app.files.pane.open = 0;
        app.close_picture_viewer();
        break;
      case window::FrameOperation::OpenFileTree:
        tasks.push_back(app.open_file_tree());
        break;
      case window::FrameOperation::ClearFileTreeNotice:
        app.files.tree.notice.reset();
        break;
      case window::FrameOperation::StoreTranscriptFollow:
        transcript.transcript_offset = placed.follow.offset;
        transcript.transcript_viewport_height = placed.follow.viewport_height;
        transcript.transcript_follow = placed.follow.follow;
        transcript.transcript_jump_pending = placed.follow.jump_pending;
        transcript.scroll_pending = placed.follow.scroll_pending;
        break;
    }
  }
  if (tasks.empty()) return task;
  // A handler that left the work to an operation returns that operation's task as its own.
  if (tasks.size() == 1 && task.empty() && task.changes_view()) return std::move(tasks.front());
  tasks.insert(tasks.begin(), std::move(task));
  return Task::batch(std::move(tasks));
}

}  // namespace handlers
}  // namespace veknative::app

// The window's key handlers get their room and the facts of the features they read here, and the
// App operations they ask for are carried out here, in order with the core's effects.

namespace veknative::app {

namespace {

// The composer's text is read only when a handler asks.
class ComposerQuestions final : public window::KeysQuestions {
 public:
  explicit ComposerQuestions(const ComposerSlice& composer) : composer_(composer) {}
  bool composer_has_content() const override {
    if (!composer_.composer_files.empty() || !composer_.composer_images.empty()) return true;
    const std::string text = composer_.composer_editor.text();
    return text.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
  }

 private:
  const ComposerSlice& composer_;
};

window::KeysFacts gather_keys_facts(const App& app) {
  window::KeysFacts facts;
  facts.capture_slot = app.settings.shortcut_capture_slot;
  facts.shortcuts_registered = app.settings.shortcuts_registered;
  facts.viewer_open = app.pictures.picture_viewer_open;
  const auto& pane = app.files.pane;
  facts.viewer_shows = app.pictures.viewer_linked || app.pictures.viewer_composer_image || pane.image || pane.image_key ||
                       pane.shown;
  const auto& reader = app.files.code_reader;
  facts.diagram_reader = reader && !reader->source && diagram::is_mermaid_language(reader->language);
  const auto& selection = app.transcript.transcript_selection;
  facts.transcript_selection = selection && selection->start != selection->current;
  facts.phone_auth_focus = app.relay.phone_auth_focus;
  facts.apps_page = app.apps.apps_page;
  facts.queue_editor = app.composer.queue_editor.has_value();
  facts.git_failure_dialog = app.git.git_failure_dialog.has_value();
  facts.file_tree_prompt = app.files.tree.scope && (app.files.tree.name_prompt || app.files.tree.pending_trash);
  facts.new_session_form = app.sessions.new_session.has_value();
  facts.new_session_locked = app.sessions.new_session && app.sessions.new_session->locked;
  facts.sidebar_search_open = app.sessions.sidebar_search_open;
  facts.rename_target = &app.sessions.workspace_rename_target;
  facts.rename_text = &app.sessions.workspace_rename_text;
  return facts;
}

}  // namespace

Task run_window_keys_handler(App& app, Message& message,
                             Task (*handler)(window::KeysRoom&, window::KeysContext&, Message&)) {
  using window::KeysOperation;
  const window::KeysFacts facts = gather_keys_facts(app);
  const ComposerQuestions questions(app.composer);
  EffectSink sink;
  std::vector<window::PlacedKeysOperation> operations;
  window::KeysContext context{is_chinese(app.ui_language), facts, questions, sink, operations, app.overlay};
  window::KeysRoom room{app.window, app.session_model, app.prefs};
  Task own = handler(room, context, message);
  auto apply = [&](const window::PlacedKeysOperation& placed, std::vector<Task>& out) {
    switch (placed.operation) {
      case KeysOperation::Forward:
        if (placed.message) out.push_back(app.update(std::move(*placed.message)));
        break;
      case KeysOperation::CloseTopmostOverlay:
        out.push_back(app.close_topmost_overlay());
        break;
      case KeysOperation::CopySelection:
        app.session_model.status_line =
            transcript::copy_selection(app.transcript, *app.window.clipboard, is_chinese(app.ui_language));
        break;
      case KeysOperation::StartCapture:
        app.settings.settings_section = 0;
        app.settings.settings_dropdown = 255;
        app.settings.shortcut_capture_slot = placed.slot;
        app.settings.shortcut_notice.reset();
        break;
      case KeysOperation::EndCapture:
        app.settings.shortcut_capture_slot = 2;
        app.settings.shortcut_notice.reset();
        break;
      case KeysOperation::CaptureNotice:
        app.settings.shortcut_notice = placed.text;
        break;
      case KeysOperation::RetryGlobalShortcuts:
        retry_global_shortcuts(app.settings, app.prefs, app.preferences_ready);
        break;
      case KeysOperation::SavePreferences:
        app.save_ui_preferences();
        break;
      case KeysOperation::ForgetRenameTarget:
        app.sessions.workspace_rename_target.reset();
        break;
      case KeysOperation::LeaveAppsPage:
        app.apps.apps_page = 255;
        break;
    }
  };
  return finish_window_handler(app, std::move(own), sink, operations, apply);
}

}  // namespace veknative::app

// The window's link and reader handlers run here: the facts they read of other features are
// gathered before the call, and the operations the handler asks for (on the files' readers, the
// transcript, the pictures' viewer, the sidebar, the new-session form, the models' and the pickers'
// waiting choices, the branch panel and the Host the window is on) are carried out after it, in
// order with its effects.

namespace veknative::app::handlers {

namespace {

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
  return finish_window_handler(app, handler(room, context, message), sink, operations,
                               [&](const window::PlacedLinkOperation& placed, std::vector<Task>& out) {
                                 apply_link_operation(app, message, placed, out);
                               });
}

Task run_window_reader_handler(App& app, Message& message,
                               Task (*handler)(window::ReaderRoom&, window::ReaderContext&, Message&)) {
  // The wheel, the hover and the pointer's grab come often: they need no more than the language.
  EffectSink sink;
  std::vector<window::PlacedReaderOperation> operations;
  window::ReaderContext context{is_chinese(app.ui_language), reader_facts(app), sink, operations};
  window::ReaderRoom room{app.window, app.session_model.status_line};
  return finish_window_handler(app, handler(room, context, message), sink, operations,
                               [&](const window::PlacedReaderOperation& placed, std::vector<Task>& out) {
                                 apply_reader_operation(app, message, placed, out);
                               });
}

}  // namespace veknative::app::handlers
