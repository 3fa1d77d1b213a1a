// Handlers of the sidebar's, the new-session form's and the session menus' messages that also ask
// for App operations.
#include <algorithm>

#include "base/text.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/kit/input.hpp"
#include "app/sessions/handlers.hpp"
#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/texts.hpp"

namespace veknative::app::sessions {

namespace {

bool form_busy(const SessionsRoom& room) { return room.sessions.new_session && room.sessions.new_session->creating; }

void say(Context& context, ui::UiTextKey key, const ui::FillPairs& pairs = {}) { context.effects.status(key, pairs); }

Task pick_folder(SessionsRoom& room, Context& context, bool for_form) {
  if (room.sessions.pending_project_path) {
    say(context, ui::text_key::AddingProjectWorkspaces);
    return Task::none();
  }
  if (for_form) {
    if (form_busy(room)) {
      say(context, ui::text_key::SessionBeingCreatedTry);
      return Task::none();
    }
    close_overlay<overlay::FormWorkspaceMenu>(context.overlay);
  }
  say(context, ui::text_key::OpeningSystemFolderPicker);
  // Both pickers choose a project folder and say so in their title.
  std::string title(ui::ui_text(context.facts.language, ui::text_key::ChooseProjectDirectory));
  return choose_folder(
      [for_form](std::optional<std::string> folder) {
        return for_form ? msg::SessionFormFolderPicked(std::move(folder)) : msg::WorkspaceAddPicked(std::move(folder));
      },
      std::move(title));
}

void folder_cancelled(Context& context) { say(context, ui::text_key::DirectorySelectionCancelled); }

void archive_session(Context& context, const std::string& session_id) {
  context.effects.host(protocol::cmd::ArchiveSession{session_id, false});
  say(context, ui::text_key::ArchivingSession);
}

}  // namespace

Task session_open(SessionsRoom&, Context& context, Message& m) {
  context.effects.post(msg::SessionShow(m.get<kind::SessionOpen>()));
  return Task::none();
}

Task session_new(SessionsRoom&, Context& context, Message&) {
  context.effects.post(msg::NewSessionFormShow(std::nullopt));
  return Task::none();
}

Task session_new_in_workspace(SessionsRoom&, Context& context, Message& m) {
  context.effects.post(msg::NewSessionFormShow(m.get<kind::SessionNewInWorkspace>()));
  return Task::none();
}

Task session_new_cancel(SessionsRoom&, Context& context, Message&) {
  context.effects.post(msg::NewSessionFormClose());
  context.effects.post(msg::ComposerDraftFollow());
  say(context, ui::text_key::NewSessionCancelled);
  return Task::none();
}

Task form_workspace_menu_toggle(SessionsRoom& room, Context& context, Message&) {
  if (!room.sessions.new_session || room.sessions.new_session->creating) return Task::none();
  toggle_overlay(context.overlay, overlay::FormWorkspaceMenu{context.facts.cursor});
  return Task::none();
}

Task form_agent_menu_toggle(SessionsRoom& room, Context& context, Message&) {
  if (!room.sessions.new_session) return Task::none();
  toggle_overlay(context.overlay, overlay::FormAgentMenu{context.facts.cursor});
  return Task::none();
}

Task form_workspace_pick(SessionsRoom& room, Context& context, Message& m) {
  if (form_busy(room)) return Task::none();
  room.sessions.pending_project_path.reset();
  if (!room.sessions.new_session) return Task::none();
  const auto& id = m.get<kind::SessionFormWorkspacePick>();
  const auto& list = room.host.workspaces;
  if (std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.workspace_id == id; })) {
    room.sessions.new_session->workspace = id;
    room.sessions.new_session->pending_path.reset();
  }
  close_overlay<overlay::FormWorkspaceMenu>(context.overlay);
  return Task::none();
}

Task form_agent_pick(SessionsRoom& room, Context& context, Message& m) {
  if (!room.sessions.new_session) return Task::none();
  const auto& id = m.get<kind::SessionFormAgentPick>();
  if (model::find_agent_preset(room.host, id)) room.sessions.new_session->preset = id;
  close_overlay<overlay::FormAgentMenu>(context.overlay);
  return Task::none();
}

Task form_folder_pick(SessionsRoom& room, Context& context, Message&) { return pick_folder(room, context, true); }
Task workspace_add_pick(SessionsRoom& room, Context& context, Message&) { return pick_folder(room, context, false); }

Task form_folder_picked(SessionsRoom& room, Context& context, Message& m) {
  const auto& folder = m.get<kind::SessionFormFolderPicked>();
  if (!folder) {
    folder_cancelled(context);
    return Task::none();
  }
  if (!room.sessions.new_session || room.sessions.new_session->creating) return Task::none();
  if (auto found = find_workspace_for_path(room.host, *folder)) {
    room.sessions.pending_project_path.reset();
    auto& form = *room.sessions.new_session;
    form.workspace = found;
    form.pending_path.reset();
    close_overlay<overlay::FormWorkspaceMenu>(context.overlay);
    std::string name;
    for (const auto& w : room.host.workspaces)
      if (w.workspace_id == *found) name = w.title;
    say(context, ui::text_key::ProjectName, {{"name", name}});
    return Task::none();
  }
  auto& form = *room.sessions.new_session;
  form.pending_path = *folder;
  form.workspace.reset();
  close_overlay<overlay::FormWorkspaceMenu>(context.overlay);
  context.effects.post(msg::ProjectAdd(*folder));
  return Task::none();
}

Task workspace_add_picked(SessionsRoom& room, Context& context, Message& m) {
  const auto& folder = m.get<kind::WorkspaceAddPicked>();
  if (!folder) {
    folder_cancelled(context);
    return Task::none();
  }
  if (room.sessions.pending_project_path) {
    say(context, ui::text_key::AddingProjectWorkspaces);
    return Task::none();
  }
  say(context, ui::text_key::RegisteringWorkspaceFolder, {{"folder", *folder}});
  context.effects.host(protocol::cmd::CreateWorkspace{*folder});
  return Task::none();
}

Task session_search_input(SessionsRoom& room, Context& context, Message& m) {
  search_sessions(room.sessions, m.get<kind::SessionSearchInput>(), context.effects);
  return Task::none();
}

Task session_search_open(SessionsRoom&, Context& context, Message& m) {
  context.effects.post(msg::FoundSessionShow(m.get<kind::SessionSearchOpen>()));
  return Task::none();
}

Task workspace_rename_start(SessionsRoom& room, Context& context, Message& m) {
  const auto& id = m.get<kind::WorkspaceRenameStart>();
  close_overlay<overlay::WorkspaceMenu>(context.overlay);
  context.effects.post(msg::AppsPageClose());
  room.sessions.workspace_rename_target = id;
  room.sessions.workspace_rename_text.clear();
  for (const auto& w : room.host.workspaces)
    if (w.workspace_id == id) room.sessions.workspace_rename_text = w.title;
  context.overlay = overlay::Dialog{DialogKind::WorkspaceRename};
  return toolkit::focus_select_all(kRenameInputId);
}

// From a session row's menu the menu's session is the one renamed: it is opened first. The
// dialog's text is read once the selection is final, so the dialog opens after the open.
Task rename_start(SessionsRoom& room, Context& context, Message&) {
  std::string id;
  bool open_first = false;
  if (const auto* menu = overlay_as<overlay::SessionMenu>(context.overlay)) {
    id = menu->id;
    context.overlay.reset();
    open_first = room.host.selected_session_id != id;
  }
  if (open_first) context.effects.post(msg::SessionOpen(std::move(id)));
  context.effects.post(msg::RenameDialogShow());
  return Task::none();
}

Task rename_submit(SessionsRoom& room, Context& context, Message&) {
  const auto& selected = room.host.selected_session_id;
  if (!selected) return Task::none();
  std::string title = std::string(base::trim_ascii(room.sessions.session_rename_text));
  if (title.empty()) {
    say(context, ui::text_key::RenameNeedsNonEmpty);
    return Task::none();
  }
  context.effects.host(protocol::cmd::RenameSession{*selected, std::move(title)});
  close_overlay<overlay::Dialog>(context.overlay);
  return Task::none();
}

Task session_fork(SessionsRoom& room, Context& context, Message&) {
  if (const auto& selected = room.host.selected_session_id) context.effects.post(msg::SessionForkRequest(*selected));
  return Task::none();
}

Task archive_open_session(SessionsRoom& room, Context& context, Message&) {
  if (const auto& selected = room.host.selected_session_id) archive_session(context, *selected);
  return Task::none();
}

Task session_menu_fork(SessionsRoom&, Context& context, Message& m) {
  close_overlay<overlay::SessionMenu>(context.overlay);
  context.effects.post(msg::SessionForkRequest(m.get<kind::SessionMenuFork>()));
  return Task::none();
}

Task session_menu_actions(SessionsRoom&, Context& context, Message& m) {
  context.overlay = overlay::SessionActionsMenu{context.facts.cursor};
  context.effects.post(msg::SessionOpen(m.get<kind::SessionMenuActions>()));
  return Task::none();
}

Task session_menu_archive(SessionsRoom&, Context& context, Message& m) {
  close_overlay<overlay::SessionMenu>(context.overlay);
  archive_session(context, m.get<kind::SessionMenuArchive>());
  return Task::none();
}

}  // namespace veknative::app::sessions
