// Handlers of the composer's tasks menu on the pickers record.
#include "app/pickers/update.hpp"

namespace veknative::app::pickers {

// The menu opens alone: the other features' popovers close when it opens, not when it closes.
Task tasks_menu_toggle(PickersSlice&, Context& ctx, Message&) {
  if (toggle_overlay(ctx.overlay, overlay::TasksMenu{ctx.facts.cursor})) ctx.effects.close_popovers();
  return Task::none();
}

Task tasks_menu_close(PickersSlice&, Context& ctx, Message&) {
  close_overlay<overlay::TasksMenu>(ctx.overlay);
  return Task::none();
}

}  // namespace veknative::app::pickers
