// Plugins of the apps surface, the session header bar's popovers and its appearance switch (the
// branch panel it opens is the git feature's, the jobs and reminders panels the terminal's).
#include <algorithm>

#include <fmt/format.h>

#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

namespace {

void set_status(App& app, std::string text) { app.session_model.status_line = std::move(text); }

bool linked(const App& app) { return app.host_link.has_value(); }

constexpr const char* kPluginAddInput = "plugin-add-input";

}  // namespace

Task plugins_refresh(App& app, Message&) {
  app.settings.plugin_panel.install_error.reset();
  app.session_model.plugins_error.reset();
  app.settings.plugins_requested = linked(app);
  if (!linked(app)) return Task::none();
  app.send(protocol::cmd::ListPlugins{});
  app.send(protocol::cmd::LoadSettings{});
  set_status(app, is_chinese(app.ui_language) ? "正在刷新插件…" : "refreshing plugins…");
  return Task::none();
}

Task plugin_enabled_set(App& app, Message& m) {
  const auto& p = m.get<MessageKind::PluginEnabledSet>();
  if (app.settings.plugin_panel.bundle_in_flight) return Task::none();
  if (!linked(app)) {
    if (app.session_model.plugins) {
      for (auto& bundle : *app.session_model.plugins)
        if (bundle.name == p.package) bundle.enabled = p.enabled;
    }
    return Task::none();
  }
  app.settings.plugin_panel.bundle_in_flight = p.package;
  app.session_model.plugins_error.reset();
  app.send(protocol::cmd::SetPluginEnabled{p.package, p.enabled});
  return Task::none();
}

Task plugin_add_toggle(App& app, Message&) {
  if (app.settings.plugin_panel.installing) return Task::none();
  app.settings.plugin_add_open = !app.settings.plugin_add_open;
  app.settings.plugin_panel.install_error.reset();
  if (app.settings.plugin_add_open) return toolkit::focus(kPluginAddInput);
  return Task::none();
}

Task plugin_install(App& app, Message&) {
  if (app.settings.plugin_panel.installing) return Task::none();
  std::string package = trim_ascii_space(app.settings.plugin_panel.install_spec);
  if (package.empty()) {
    app.settings.plugin_panel.install_error = is_chinese(app.ui_language) ? "请输入插件包名" : "Enter a plugin package name";
    return toolkit::focus(kPluginAddInput);
  }
  if (!linked(app)) {
    app.settings.plugin_panel.install_error = is_chinese(app.ui_language) ? "未连接" : "not connected";
    return Task::none();
  }
  app.settings.plugin_panel.installing = true;
  app.settings.plugin_panel.install_error.reset();
  app.settings.plugin_add_open = false;
  app.settings.plugin_panel.install_spec.clear();
  app.send(protocol::cmd::InstallPlugin{std::move(package)});
  set_status(app, is_chinese(app.ui_language) ? "正在安装插件…" : "installing plugin…");
  return Task::none();
}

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
