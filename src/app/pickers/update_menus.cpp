// Handlers of the composer's tasks menu and the permission preset waiting for the Host, on the
// pickers record.
#include "app/pickers/update.hpp"

#include <functional>
#include "app/core/services.hpp"

#include "app/pickers/messages.hpp"
#include "model/session_model.hpp"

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

// The preset chosen for the open session waits for the Host's confirmation.
Task permission_preset_hold(PickersSlice& p, Context& ctx, Message& m) {
  p.pending_permission_preset = m.get<kind::PermissionPresetHold>();
  p.permission_preset_deadline = ctx.services.clock->now() + kConfirmationWait;
  return Task::unchanged();
}

// The preset choice waits for the Host no longer (it refused it).
Task permission_preset_release(PickersSlice& p, Context&, Message&) {
  p.pending_permission_preset.reset();
  p.permission_preset_deadline.reset();
  return Task::unchanged();
}

// The session model changed: the preset waiting is let go once the session shows it, and a
// connected Host is asked for its permission catalogue once.
Task model_follow(FollowRoom& room, Context& ctx, Message&) {
  auto& p = room.pickers;
  const auto& model = room.host;
  const auto& selected = model.selected_session_id;
  const bool changed =
      selected && confirmed_by_host(
                      p.pending_permission_preset, p.permission_preset_deadline,
                      [&] { return model::read_permission_preset(model, *selected); }, std::equal_to<>{});
  if (model.connection == model::Connection::Connected && !model.permission_catalog && !p.presets_requested) {
    p.presets_requested = true;
    ctx.effects.host(protocol::cmd::LoadPermissionCatalog{});
  }
  return changed ? Task::none() : Task::unchanged();
}

}  // namespace veknative::app::pickers
