// Handlers of the settings window on its own record.
#include "app/settings/update.hpp"

#include "app/core/message_payloads.hpp"
#include "base/log.hpp"

namespace veknative::app::settings {

Task experimental_plugins_show(SettingsSlice& s, Context&, Message&) {
  s.experimental_plugins_shown = true;
  return Task::none();
}

Task experimental_plugins_hide(SettingsSlice& s, Context&, Message&) {
  s.experimental_plugins_shown = false;
  return Task::none();
}

// An edit that arrives after the install field closed is dropped.
Task plugin_add_edited(SettingsSlice& s, Context&, Message& m) {
  if (!s.plugin_add_open) {
    base::logger("VEKNative::app")->debug("plugin install edit without an open field: dropped");
    return Task::none();
  }
  s.plugin_panel.install_spec = m.get<MessageKind::PluginAddEdited>();
  return Task::none();
}

}  // namespace veknative::app::settings
