// The session header bar's popovers and its appearance switch (the branch panel it opens is the
// git feature's, the jobs and reminders panels the terminal's).
#include "app/handlers.hpp"

namespace veknative::app::handlers {

Task subagents_panel_toggle(App& app, Message&) {
  toggle_overlay(app.overlay, overlay::SubagentsPanel{app.cursor_position});  // over a dialog too
  return Task::none();
}

Task usage_popover_toggle(App& app, Message&) {
  if (toggle_overlay(app.overlay, overlay::UsagePopover{app.cursor_position})) app.close_branch_panel();
  return Task::none();
}

Task usage_popover_close(App& app, Message&) {
  close_overlay<overlay::UsagePopover>(app.overlay);
  return Task::none();
}

Task session_actions_menu_toggle(App& app, Message&) {
  close_overlay<overlay::ModelPicker>(app.overlay);
  app.close_branch_panel();
  toggle_overlay(app.overlay, overlay::SessionActionsMenu{app.cursor_position});
  return Task::none();
}

Task session_actions_menu_close(App& app, Message&) {
  close_overlay<overlay::SessionActionsMenu>(app.overlay);
  return Task::none();
}

Task appearance_toggled(App& app, Message&) {
  app.appearance = app.appearance == 1 ? 0 : 1;
  return Task::none();
}

Task modal_five_open(App& app, Message&) {
  close_overlay<overlay::ModelPicker>(app.overlay);
  app.close_branch_panel();
  app.overlay = overlay::Dialog{5};
  return Task::none();
}

}  // namespace veknative::app::handlers
