// The window frame's handlers run here: the room and the facts are gathered from the App, and the
// operations the handler asked for are carried out in order once it returns. The App's writing of
// the interface preferences and its opening of the file tree live here too.
#include "app/window_frame_runner.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/preview/display_power.hpp"
#include "app/preview/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/window/input.hpp"
#include "base/atomic_file.hpp"
#include "startup/preferences.hpp"

namespace veknative::app {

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
