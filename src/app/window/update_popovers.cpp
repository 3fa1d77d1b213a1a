// The session header bar's popovers and its appearance switch (the branch panel it opens is the
// git feature's, the jobs and reminders panels the terminal's). A popover that opens closes the
// branch panel once it is open in the slot.
#include "app/git/messages.hpp"
#include "app/settings/messages.hpp"
#include "app/window/frame_update.hpp"

namespace veknative::app::window {

Task subagents_panel_toggle(FrameRoom& room, FrameContext&, Message&) {
  toggle_overlay(room.overlay, overlay::SubagentsPanel{room.cursor});  // over a dialog too
  return Task::none();
}

Task usage_popover_toggle(FrameRoom& room, FrameContext& context, Message&) {
  if (toggle_overlay(room.overlay, overlay::UsagePopover{room.cursor})) context.effects.post(msg::BranchPanelClose());
  return Task::none();
}

Task usage_popover_close(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::UsagePopover>(room.overlay);
  return Task::none();
}

Task session_actions_menu_toggle(FrameRoom& room, FrameContext& context, Message&) {
  close_overlay<overlay::ModelPicker>(room.overlay);
  context.effects.post(msg::BranchPanelClose());
  toggle_overlay(room.overlay, overlay::SessionActionsMenu{room.cursor});
  return Task::none();
}

Task session_actions_menu_close(FrameRoom& room, FrameContext&, Message&) {
  close_overlay<overlay::SessionActionsMenu>(room.overlay);
  return Task::none();
}

Task appearance_toggled(FrameRoom& room, FrameContext& context, Message&) {
  room.appearance = room.appearance == 1 ? 0 : 1;
  room.prefs.look_chosen = true;
  context.effects.post(msg::PreferencesSave(PrefsChange::WindowLook));
  return Task::none();
}

Task modal_five_open(FrameRoom& room, FrameContext& context, Message&) {
  close_overlay<overlay::ModelPicker>(room.overlay);
  context.effects.post(msg::BranchPanelClose());
  room.overlay = overlay::Dialog{DialogKind::Attachments};
  return Task::none();
}

}  // namespace veknative::app::window
