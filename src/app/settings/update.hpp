// Handlers of the settings window that need only its record: the experimental plugins shown or
// hidden and the plugin install field edited.
#pragma once

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/settings/state.hpp"

#define VEK_SETTINGS_HANDLERS(X)                            \
  X(ExperimentalPluginsShow, experimental_plugins_show)     \
  X(ExperimentalPluginsHide, experimental_plugins_hide)     \
  X(PluginAddEdited, plugin_add_edited)

namespace veknative::app::settings {

using toolkit::Task;

#define VEK_DECLARE_SETTINGS_HANDLER(Kind, fn) Task fn(SettingsSlice& state, Context& context, Message& message);
VEK_SETTINGS_HANDLERS(VEK_DECLARE_SETTINGS_HANDLER)
#undef VEK_DECLARE_SETTINGS_HANDLER

}  // namespace veknative::app::settings
