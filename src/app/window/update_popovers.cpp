// The session header bar's popovers and its appearance switch (the branch panel it opens is the
// git feature's, the jobs and reminders panels the terminal's).
#include "app/handlers.hpp"

namespace veknative::app::handlers {

Task subagents_panel_toggle(App& app, Message&) {
  app.sessions.subagents_panel_open = !app.sessions.subagents_panel_open;
  app.sessions.subagents_panel_anchor = app.cursor_position;
  if (app.sessions.subagents_panel_open) {
    app.pickers.model_picker_open = 0;
    app.window.modal = 0;
  }
  return Task::none();
}

Task usage_popover_toggle(App& app, Message&) {
  app.sessions.usage_popover_open = !app.sessions.usage_popover_open;
  app.sessions.usage_popover_anchor = app.cursor_position;
  if (app.sessions.usage_popover_open) {
    app.pickers.model_picker_open = 0;
    app.close_branch_panel();
  }
  return Task::none();
}

Task usage_popover_close(App& app, Message&) {
  app.sessions.usage_popover_open = false;
  return Task::none();
}

Task session_actions_menu_toggle(App& app, Message&) {
  app.pickers.model_picker_open = 0;
  app.close_branch_panel();
  app.sessions.session_menu.reset();
  app.sessions.subagents_panel_open = false;
  app.sessions.usage_popover_open = false;
  auto& flags = app.window.view_flags;
  flags.session_actions_menu_open = !flags.session_actions_menu_open;
  flags.session_actions_menu_anchor = app.cursor_position;
  return Task::none();
}

Task session_actions_menu_close(App& app, Message&) {
  app.window.view_flags.session_actions_menu_open = false;
  return Task::none();
}

Task appearance_toggled(App& app, Message&) {
  app.appearance = app.appearance == 1 ? 0 : 1;
  return Task::none();
}

Task modal_five_open(App& app, Message&) {
  app.pickers.model_picker_open = 0;
  app.close_branch_panel();
  app.window.modal = 5;
  return Task::none();
}

}  // namespace veknative::app::handlers
