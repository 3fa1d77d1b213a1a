// What the Escape key closes: the first open overlay of a fixed priority list, topmost first.
#include "app/app.hpp"
#include "app/message_payloads.hpp"

namespace veknative::app {

Task App::close_topmost_overlay() {
  if (queue_editor) {
    queue_editor.reset();
    return Task::none();
  }
  if (picture_viewer_open) {
    // A previewed file only hides; a picture of the composer or of a message is closed.
    if (!viewer_composer_image && !viewer_linked) {
      picture_viewer_open = false;
    } else {
      close_picture_viewer();
    }
    return Task::none();
  }
  if (branch_panel_open) {
    close_branch_panel();
    return Task::none();
  }
  if (plus_menu.open || permission_picker.open) {
    plus_menu.open = false;
    permission_picker.open = false;
    return Task::none();
  }
  if (model_picker_open) {
    model_picker_open = 0;
    return Task::none();
  }
  if (reasoning_picker.open) {
    reasoning_picker.open = false;
    model_picker_open = 0;
    return Task::none();
  }
  if (tasks_menu.open) return update(msg::TasksMenuClose());
  if (subagents_panel_open) {
    subagents_panel_open = false;
    return Task::none();
  }
  if (usage_popover_open) {
    usage_popover_open = false;
    return Task::none();
  }
  if (session_menu) return update(msg::SessionMenuClose());
  if (workspace_menu) {
    workspace_menu.reset();
    return Task::none();
  }
  if (view_flags.session_actions_menu_open) {
    view_flags.session_actions_menu_open = false;
    return Task::none();
  }
  if (new_session && (new_session->workspace_menu.open || new_session->agent_menu.open)) {
    new_session->workspace_menu.open = false;
    new_session->agent_menu.open = false;
    return Task::none();
  }
  if (modal != 0) {
    modal = 0;
    return Task::none();
  }
  if (apps_page != 255) {
    apps_page = 255;
    return Task::none();
  }
  if (new_session) return update(msg::SessionNewCancel());
  return Task::none();
}

}  // namespace veknative::app
