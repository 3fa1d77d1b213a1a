// Plugins of the apps surface, the session header bar's popovers, its appearance switch and the
// branch panel it opens, and the background jobs and scheduled reminders of the selected session.
#include <algorithm>

#include <fmt/format.h>

#include "app/handlers.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

namespace {

void set_status(App& app, std::string text) { app.session_model.status_line = std::move(text); }

std::string trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

bool linked(const App& app) { return app.host_link.has_value(); }

const std::optional<std::string>& active_session(const App& app) { return app.session_model.selected_session_id; }

constexpr const char* kPluginAddInput = "plugin-add-input";

}  // namespace

Task plugins_refresh(App& app, Message&) {
  app.plugin_panel.install_error.reset();
  app.session_model.plugins_error.reset();
  app.plugins_requested = linked(app);
  if (!linked(app)) return Task::none();
  app.send(protocol::cmd::ListPlugins{});
  app.send(protocol::cmd::LoadSettings{});
  set_status(app, app.ui_language ? "正在刷新插件…" : "refreshing plugins…");
  return Task::none();
}

Task plugin_enabled_set(App& app, Message& m) {
  const auto& p = m.get<MessageKind::PluginEnabledSet>();
  if (app.plugin_panel.bundle_in_flight) return Task::none();
  if (!linked(app)) {
    if (app.session_model.plugins) {
      for (auto& bundle : *app.session_model.plugins)
        if (bundle.name == p.package) bundle.enabled = p.enabled;
    }
    return Task::none();
  }
  app.plugin_panel.bundle_in_flight = p.package;
  app.session_model.plugins_error.reset();
  app.send(protocol::cmd::SetPluginEnabled{p.package, p.enabled});
  return Task::none();
}

Task experimental_plugins_show(App& app, Message&) {
  app.experimental_plugins_shown = true;
  return Task::none();
}

Task experimental_plugins_hide(App& app, Message&) {
  app.experimental_plugins_shown = false;
  return Task::none();
}

Task plugin_add_toggle(App& app, Message&) {
  if (app.plugin_panel.installing) return Task::none();
  app.plugin_add_open = !app.plugin_add_open;
  app.plugin_panel.install_error.reset();
  if (app.plugin_add_open) return toolkit::focus(kPluginAddInput);
  return Task::none();
}

Task plugin_add_edited(App& app, Message& m) {
  app.plugin_panel.install_spec = m.get<MessageKind::PluginAddEdited>();
  return Task::none();
}

Task plugin_install(App& app, Message&) {
  if (app.plugin_panel.installing) return Task::none();
  std::string package = trim(app.plugin_panel.install_spec);
  if (package.empty()) {
    app.plugin_panel.install_error = app.ui_language ? "请输入插件包名" : "Enter a plugin package name";
    return toolkit::focus(kPluginAddInput);
  }
  if (!linked(app)) {
    app.plugin_panel.install_error = app.ui_language ? "未连接" : "not connected";
    return Task::none();
  }
  app.plugin_panel.installing = true;
  app.plugin_panel.install_error.reset();
  app.plugin_add_open = false;
  app.plugin_panel.install_spec.clear();
  app.send(protocol::cmd::InstallPlugin{std::move(package)});
  set_status(app, app.ui_language ? "正在安装插件…" : "installing plugin…");
  return Task::none();
}

Task subagents_panel_toggle(App& app, Message&) {
  app.subagents_panel_open = !app.subagents_panel_open;
  app.subagents_panel_anchor = app.cursor_position;
  if (app.subagents_panel_open) {
    app.model_picker_open = 0;
    app.modal = 0;
  }
  return Task::none();
}

Task subagents_panel_close(App& app, Message&) {
  app.subagents_panel_open = false;
  return Task::none();
}

Task usage_popover_toggle(App& app, Message&) {
  app.usage_popover_open = !app.usage_popover_open;
  app.usage_popover_anchor = app.cursor_position;
  if (app.usage_popover_open) {
    app.model_picker_open = 0;
    app.close_branch_panel();
  }
  return Task::none();
}

Task usage_popover_close(App& app, Message&) {
  app.usage_popover_open = false;
  return Task::none();
}

Task session_actions_menu_toggle(App& app, Message&) {
  app.model_picker_open = 0;
  app.close_branch_panel();
  app.session_menu.reset();
  app.subagents_panel_open = false;
  app.usage_popover_open = false;
  auto& flags = app.view_flags;
  flags.session_actions_menu_open = !flags.session_actions_menu_open;
  flags.session_actions_menu_anchor = app.cursor_position;
  return Task::none();
}

Task session_actions_menu_close(App& app, Message&) {
  app.view_flags.session_actions_menu_open = false;
  return Task::none();
}

Task appearance_toggled(App& app, Message&) {
  app.appearance = app.appearance == 1 ? 0 : 1;
  return Task::none();
}

namespace {

// The branch list of the panel's folder, sorted by bytes with the current branch first, or the
// notice that stands in for it.
void list_local_branches(App& app) {
  const bool zh = app.ui_language;
  app.branch_list.clear();
  if (!app.git_workdir) {
    app.branch_list_error = std::string(ui::ui_text(zh, ui::UiTextKey::NoGitWorkspaceSession));
    return;
  }
  auto output = app.services.git->local_branch_names(*app.git_workdir);
  if (!output) {
    app.branch_list_error = output.error();
    return;
  }
  std::vector<std::string> names;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string name = trim(rest.substr(0, end));
    if (!name.empty()) names.push_back(std::move(name));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::stable_sort(names.begin(), names.end());
  if (names.empty()) {
    app.branch_list_error = std::string(ui::ui_text(zh, ui::UiTextKey::NoLocalBranches));
    return;
  }
  auto current = std::find(names.begin(), names.end(), app.current_branch_text);
  if (current != names.end()) std::rotate(names.begin(), current, current + 1);
  app.branch_list = std::move(names);
  app.branch_list_error.reset();
}

}  // namespace

Task branch_panel_toggle(App& app, Message&) {
  if (app.branch_panel_open) {
    app.close_branch_panel();
    return Task::none();
  }
  const std::optional<std::string> folder = app.current_working_folder();
  if (folder) {
    if (auto branch = app.services.git->current_branch(*folder); branch && !branch->empty()) app.current_branch_text = *branch;
  }
  app.git_workdir = folder;
  app.new_branch_input_open = false;
  app.new_branch_name.clear();
  app.branch_delete_pending.reset();
  app.branch_notice.reset();
  app.branch_list_error.reset();
  list_local_branches(app);
  // At the pointer; before the pointer was ever seen, near the window's top right corner.
  const toolkit::Point at = app.cursor_position;
  app.branch_panel_anchor = at.x > 0 || at.y > 0 ? at : toolkit::Point{app.window_size.width - 300, 64};
  app.branch_panel_open = 1;
  return Task::none();
}

Task modal_five_open(App& app, Message&) {
  app.model_picker_open = 0;
  app.close_branch_panel();
  app.modal = 5;
  return Task::none();
}

Task jobs_panel_toggle(App& app, Message&) {
  const bool was_open = app.open_jobs_at_start;
  app.open_jobs_at_start = !was_open;
  app.jobs_panel_anchor = app.cursor_position;
  if (was_open) {
    app.send(protocol::cmd::UnfollowJob{});
    return Task::none();
  }
  app.model_picker_open = 0;
  app.close_branch_panel();
  if (const auto& selected = active_session(app)) app.send(protocol::cmd::ListJobs{*selected});
  return Task::none();
}

Task jobs_panel_close(App& app, Message&) {
  if (app.open_jobs_at_start) app.send(protocol::cmd::UnfollowJob{});
  app.open_jobs_at_start = false;
  return Task::none();
}

Task jobs_refresh(App& app, Message&) {
  if (const auto& selected = active_session(app)) app.send(protocol::cmd::ListJobs{*selected});
  return Task::none();
}

Task schedules_toggle(App& app, Message&) {
  app.open_schedules_at_start = !app.open_schedules_at_start;
  const auto& selected = active_session(app);
  if (app.open_schedules_at_start && selected) {
    app.send(protocol::cmd::ListSchedules{*selected});
    app.send(protocol::cmd::LoadScheduleCatalog{});
  }
  return Task::none();
}

Task job_kill(App& app, Message& m) {
  if (const auto& selected = active_session(app))
    app.send(protocol::cmd::KillJob{*selected, m.get<MessageKind::JobKill>()});
  return Task::none();
}

Task job_follow(App& app, Message& m) {
  if (const auto& selected = active_session(app))
    app.send(protocol::cmd::FollowJob{*selected, m.get<MessageKind::JobFollow>()});
  return Task::none();
}

Task job_unfollow(App& app, Message&) {
  app.send(protocol::cmd::UnfollowJob{});
  return Task::none();
}

Task schedule_delete(App& app, Message& m) {
  const auto& selected = active_session(app);
  if (!selected) return Task::none();
  set_status(app, "deleting schedule…");
  app.send(protocol::cmd::DeleteSchedule{*selected, m.get<MessageKind::ScheduleDelete>()});
  return Task::none();
}

}  // namespace veknative::app::handlers
