// Handlers of the composer's menus that need only the pickers record: the tasks menu opened at the
// pointer (alone) and closed.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/pickers/messages.hpp"
#include "app/pickers/state.hpp"

namespace veknative::model {
struct SessionModel;
}

#define VEK_PICKERS_HANDLERS(X) \
  X(TasksMenuToggle, tasks_menu_toggle) \
  X(TasksMenuClose, tasks_menu_close) \
  X(PermissionPresetHold, permission_preset_hold) \
  X(PermissionPresetRelease, permission_preset_release)

namespace veknative::app::pickers {

using toolkit::Task;

#define VEK_DECLARE_PICKERS_HANDLER(Kind, fn) Task fn(PickersSlice& state, Context& context, Message& message);
VEK_PICKERS_HANDLERS(VEK_DECLARE_PICKERS_HANDLER)
#undef VEK_DECLARE_PICKERS_HANDLER

// The preset waiting for the Host, with the session model that confirms it.
struct FollowRoom {
  PickersSlice& pickers;
  const model::SessionModel& host;
};
#define VEK_PICKERS_FOLLOW_HANDLERS(X) X(PickersModelFollow, model_follow)
Task model_follow(FollowRoom& room, Context& context, Message& message);

}  // namespace veknative::app::pickers
