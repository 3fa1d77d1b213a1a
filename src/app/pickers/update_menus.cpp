// Handlers of the composer's tasks menu on the pickers record.
#include "app/pickers/update.hpp"

namespace veknative::app::pickers {

// The menu opens alone: the other features' popovers close when it opens, not when it closes.
Task tasks_menu_toggle(PickersSlice& p, Context& ctx, Message&) {
  if (!p.tasks_menu.open) ctx.effects.close_popovers();
  p.tasks_menu.open = !p.tasks_menu.open;
  p.tasks_menu.anchor = ctx.facts.cursor;
  return Task::none();
}

Task tasks_menu_close(PickersSlice& p, Context&, Message&) {
  p.tasks_menu.open = false;
  return Task::none();
}

}  // namespace veknative::app::pickers
