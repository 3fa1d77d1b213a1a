// Handlers of the sidebar's, the new-session form's and the session menus' messages.
#include <algorithm>

#include <fmt/format.h>

#include "app/core/shared_helpers.hpp"
#include "app/handlers.hpp"
#include "app/sessions/messages.hpp"
#include "app/slices.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/texts.hpp"

namespace veknative::app::handlers {

namespace {

template <MessageKind K>
const auto& payload(const Message& m) {
  return m.get<K>();
}

bool form_busy(const App& app) { return app.sessions.new_session && app.sessions.new_session->creating; }

std::string trim_text(const std::string& s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

Task pick_folder(App& app, bool for_form) {
  if (app.sessions.pending_project_path) {
    set_status(app, ui::text_key::AddingProjectWorkspaces);
    return Task::none();
  }
  if (for_form) {
    if (form_busy(app)) {
      set_status(app, is_chinese(app.ui_language) ? "会话正在创建，请稍候再选择目录"
                                      : "the session is being created; try again in a moment");
      return Task::none();
    }
    close_overlay<overlay::FormWorkspaceMenu>(app.overlay);
  }
  set_status(app, is_chinese(app.ui_language) ? "正在打开系统目录选择器…" : "opening the system folder picker…");
  return app.start_folder_picker(for_form);
}

void folder_cancelled(App& app) { set_status(app, is_chinese(app.ui_language) ? "已取消选择目录" : "directory selection cancelled"); }

void fork(App& app, const std::string& session_id) {
  if (app.request_fork(session_id, std::nullopt, std::nullopt)) set_status(app, ui::text_key::ForkingSession);
}

void archive(App& app, const std::string& session_id) {
  app.send(protocol::cmd::ArchiveSession{session_id, false});
  set_status(app, ui::text_key::ArchivingSession);
}

}  // namespace

Task session_open(App& app, Message& m) {
  app.open_session(payload<kind::SessionOpen>(m));
  return Task::none();
}

Task session_new(App& app, Message&) {
  app.open_new_session_form(std::nullopt);
  return Task::none();
}

Task session_new_in_workspace(App& app, Message& m) {
  app.open_new_session_form(payload<kind::SessionNewInWorkspace>(m));
  return Task::none();
}

Task session_new_cancel(App& app, Message&) {
  app.close_new_session_form();
  app.swap_composer_draft(app.session_model.selected_session_id);
  set_status(app, ui::text_key::NewSessionCancelled);
  return Task::none();
}

Task form_workspace_menu_toggle(App& app, Message&) {
  if (!app.sessions.new_session || app.sessions.new_session->creating) return Task::none();
  toggle_overlay(app.overlay, overlay::FormWorkspaceMenu{app.cursor_position});
  return Task::none();
}

Task form_agent_menu_toggle(App& app, Message&) {
  if (!app.sessions.new_session) return Task::none();
  toggle_overlay(app.overlay, overlay::FormAgentMenu{app.cursor_position});
  return Task::none();
}

Task form_workspace_pick(App& app, Message& m) {
  if (form_busy(app)) return Task::none();
  app.sessions.pending_project_path.reset();
  if (!app.sessions.new_session) return Task::none();
  const auto& id = payload<kind::SessionFormWorkspacePick>(m);
  const auto& list = app.session_model.workspaces;
  if (std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.workspace_id == id; })) {
    app.sessions.new_session->workspace = id;
    app.sessions.new_session->pending_path.reset();
  }
  close_overlay<overlay::FormWorkspaceMenu>(app.overlay);
  return Task::none();
}

Task form_agent_pick(App& app, Message& m) {
  if (!app.sessions.new_session) return Task::none();
  const auto& id = payload<kind::SessionFormAgentPick>(m);
  if (model::find_agent_preset(app.session_model, id)) app.sessions.new_session->preset = id;
  close_overlay<overlay::FormAgentMenu>(app.overlay);
  return Task::none();
}

Task form_folder_pick(App& app, Message&) { return pick_folder(app, true); }
Task workspace_add_pick(App& app, Message&) { return pick_folder(app, false); }

Task form_folder_picked(App& app, Message& m) {
  const auto& folder = payload<kind::SessionFormFolderPicked>(m);
  if (!folder) {
    folder_cancelled(app);
    return Task::none();
  }
  if (!app.sessions.new_session || app.sessions.new_session->creating) return Task::none();
  if (auto found = find_workspace_for_path(app, *folder)) {
    app.sessions.pending_project_path.reset();
    auto& form = *app.sessions.new_session;
    form.workspace = found;
    form.pending_path.reset();
    close_overlay<overlay::FormWorkspaceMenu>(app.overlay);
    std::string name;
    for (const auto& w : app.session_model.workspaces)
      if (w.workspace_id == *found) name = w.title;
    set_status(app, ui::text_key::ProjectName, {{"name", name}});
    return Task::none();
  }
  auto& form = *app.sessions.new_session;
  form.pending_path = *folder;
  form.workspace.reset();
  close_overlay<overlay::FormWorkspaceMenu>(app.overlay);
  app.add_project(*folder);
  return Task::none();
}

Task workspace_add_picked(App& app, Message& m) {
  const auto& folder = payload<kind::WorkspaceAddPicked>(m);
  if (!folder) {
    folder_cancelled(app);
    return Task::none();
  }
  if (app.sessions.pending_project_path) {
    set_status(app, ui::text_key::AddingProjectWorkspaces);
    return Task::none();
  }
  set_status(app, ui::text_key::RegisteringWorkspaceFolder, {{"folder", *folder}});
  app.send(protocol::cmd::CreateWorkspace{*folder});
  return Task::none();
}

Task session_search_input(App& app, Message& m) {
  app.search_sessions(payload<kind::SessionSearchInput>(m));
  return Task::none();
}

Task session_search_open(App& app, Message& m) {
  app.open_found_session(payload<kind::SessionSearchOpen>(m));
  return Task::none();
}

Task workspace_rename_start(App& app, Message& m) {
  const auto& id = payload<kind::WorkspaceRenameStart>(m);
  close_overlay<overlay::WorkspaceMenu>(app.overlay);
  app.apps.apps_page = 255;
  app.sessions.workspace_rename_target = id;
  app.sessions.workspace_rename_text.clear();
  for (const auto& w : app.session_model.workspaces)
    if (w.workspace_id == id) app.sessions.workspace_rename_text = w.title;
  app.overlay = overlay::Dialog{6};
  return toolkit::focus(kRenameInputId);
}

Task rename_start(App& app, Message&) {
  // From a session row's menu the menu's session is the one renamed: it is opened first.
  Task open = Task::none();
  if (const auto* menu = overlay_as<overlay::SessionMenu>(app.overlay)) {
    const std::string id = menu->id;
    app.overlay.reset();
    if (app.session_model.selected_session_id != id) open = app.update(msg::SessionOpen(id));
  }
  // A session just opened has no snapshot yet: its listed title is still the one to edit, in the
  // words the sidebar shows it with.
  app.sessions.session_rename_text =
      localized_session_title(is_chinese(app.ui_language), app.session_model.selected_session_id.value_or(""),
                              model::session_title(app.session_model));
  app.overlay = overlay::Dialog{1};
  return Task::batch({std::move(open), toolkit::focus(kRenameInputId)});
}

Task rename_submit(App& app, Message&) {
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return Task::none();
  std::string title = trim_text(app.sessions.session_rename_text);
  if (title.empty()) {
    set_status(app, ui::text_key::RenameNeedsNonEmpty);
    return Task::none();
  }
  app.send(protocol::cmd::RenameSession{*selected, std::move(title)});
  close_overlay<overlay::Dialog>(app.overlay);
  return Task::none();
}

Task session_fork(App& app, Message&) {
  if (const auto& selected = app.session_model.selected_session_id) fork(app, *selected);
  return Task::none();
}

Task archive_open_session(App& app, Message&) {
  if (const auto& selected = app.session_model.selected_session_id) archive(app, *selected);
  return Task::none();
}

Task session_menu_fork(App& app, Message& m) {
  close_overlay<overlay::SessionMenu>(app.overlay);
  fork(app, payload<kind::SessionMenuFork>(m));
  return Task::none();
}

Task session_menu_actions(App& app, Message& m) {
  app.overlay = overlay::SessionActionsMenu{app.cursor_position};
  return app.update(msg::SessionOpen(payload<kind::SessionMenuActions>(m)));
}

Task session_menu_archive(App& app, Message& m) {
  close_overlay<overlay::SessionMenu>(app.overlay);
  archive(app, payload<kind::SessionMenuArchive>(m));
  return Task::none();
}

}  // namespace veknative::app::handlers
