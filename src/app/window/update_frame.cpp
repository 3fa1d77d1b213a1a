// The window frame's messages: the menu bar, the window operations, the chat and trajectory
// views, the transcript's follow-the-end scrolling, the panel toggles and the display power toggle.
#include <algorithm>

#include <fmt/format.h>

#include "app/files/messages.hpp"
#include "app/handlers.hpp"
#include "app/preview/messages.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"

namespace veknative::app {

namespace {

// Every popover and row menu that a menu of the menu bar covers.
void close_popovers(App& app) {
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ReasoningPicker, overlay::ModelPicker,
                overlay::TasksMenu, overlay::SubagentsPanel, overlay::UsagePopover, overlay::SessionActionsMenu,
                overlay::SessionMenu, overlay::WorkspaceMenu, overlay::LinkPrompt, overlay::FileMenu>(app.overlay);
}

toolkit::ResizeEdge resize_edge(std::uint8_t direction) {
  using E = toolkit::ResizeEdge;
  switch (direction) {
    case 0: return E::North;
    case 1: return E::South;
    case 2: return E::East;
    case 3: return E::West;
    case 4: return E::NorthEast;
    case 5: return E::NorthWest;
    case 6: return E::SouthEast;
    default: return E::SouthWest;
  }
}

constexpr const char* kTranscriptView = "transcript-view";

Task scroll_transcript_to(float offset) { return toolkit::scroll_to(kTranscriptView, toolkit::Point{0.0f, offset}); }

}  // namespace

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

Task display_power_toggle(App& app, Message& message) {
  toggle_display_power(app.preview, message.get<kind::DisplayPowerToggle>(), app.session_model.status_line);
  return Task::none();
}

Task menu_toggle(App& app, Message& m) {
  const auto index = m.get<kind::MenuToggle>();
  app.close_branch_panel();
  close_popovers(app);
  if (open_title_menu(app.overlay) == index) {
    app.overlay.reset();
  } else {
    app.overlay = overlay::TitleMenu{index, app.cursor_position};
  }
  return Task::none();
}

Task menu_action(App& app, Message& m) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return app.update(menu_command_message(m.get<kind::MenuAction>()));
}

Task window_drag(App& app, Message&) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return toolkit::window::drag();
}

Task window_resize_drag(App& app, Message& m) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return toolkit::window::resize(resize_edge(m.get<kind::WindowResizeDrag>()));
}

Task window_minimize(App& app, Message&) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return toolkit::window::minimize();
}

Task window_zoom(App& app, Message&) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  app.window.window_maximized = !app.window.window_maximized;
  return toolkit::window::toggle_maximize();
}

Task window_maximized_reported(App& app, Message& m) {
  app.window.window_maximized = m.get<kind::WindowMaximizedReported>() == 1;
  return Task::none();
}

Task window_close(App& app, Message&) {
  close_overlay<overlay::TitleMenu>(app.overlay);
  return toolkit::window::close();
}

Task app_quit(App& app, Message&) {
  // Released before the process ends, also when the holder's drop never runs.
  app.prefs.keep_awake_mode = 0;
  app.preview.keep_awake.apply(false, app.services.clock->now());
  return Task::exit();
}

Task chat_view_show(App& app, Message&) {
  app.trajectory_view = false;
  return Task::none();
}

Task trajectory_view_show(App& app, Message&) {
  app.trajectory_view = true;
  app.files.markdown_reader.reset();
  return Task::none();
}

Task transcript_scrolled(App& app, Message& m) {
  const auto& r = m.get<kind::TranscriptScrolled>();
  const float previous = app.transcript.transcript_offset;
  app.transcript.transcript_offset = r.offset;
  app.transcript.transcript_viewport_height = std::max(r.viewport_height, 1.0f);
  const float distance = std::max(r.content_height - app.transcript.transcript_viewport_height - r.offset, 0.0f);
  const bool was_following = app.transcript.transcript_follow;
  if (app.transcript.transcript_jump_pending) {
    if (distance > 0.5f) app.transcript.transcript_jump_pending = false;
    app.transcript.transcript_follow = distance <= 24.0f;
    if (was_following && !app.transcript.transcript_follow) return scroll_transcript_to(r.offset);
    return Task::none();
  }
  if (app.transcript.transcript_viewport_height + 1.0f >= r.content_height || distance <= 24.0f) app.transcript.transcript_follow = true;
  if (r.offset + 0.5f < previous) {
    app.transcript.transcript_follow = false;
    if (was_following) {
      app.transcript.transcript_jump_pending = false;
      app.transcript.scroll_pending = false;
      return scroll_transcript_to(r.offset);
    }
  }
  return Task::none();
}

Task transcript_jump_to_end(App& app, Message&) {
  app.transcript.transcript_follow = true;
  app.transcript.transcript_jump_pending = true;
  app.transcript.transcript_offset = 0.0f;
  return toolkit::snap_to(kTranscriptView, 1.0f);
}

Task language_toggle(App& app, Message&) {
  app.ui_language = ui_language_for(!is_chinese(app.ui_language));
  app.files.tree.notice.reset();  // a confirmation in the other language goes with it
  return Task::none();
}

Task file_tree_toggle(App& app, Message&) {
  if (app.files.markdown_reader) {
    app.files.markdown_reader.reset();
    return Task::none();
  }
  if (app.files.pane.open) {
    app.files.pane.open = 0;
    app.close_picture_viewer();
    return Task::none();
  }
  if (!app.transcript.hovered_transcript_item) return app.open_file_tree();
  return Task::none();
}

}  // namespace handlers
}  // namespace veknative::app
