// The session chains other features ask for by message: a session or a search result opens, the
// new-session form opens and closes, a folder becomes a project, the search results go, and the
// rename dialog opens.
#include <algorithm>

#include "app/apps/messages.hpp"
#include "app/composer/messages.hpp"
#include "app/git/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/sessions/handlers.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "model/host_records.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app::sessions {

void close_new_session_form(SessionsSlice& sessions, OverlaySlot& overlay, EffectSink& effects) {
  sessions.new_session.reset();
  close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(overlay);
  effects.post(msg::FirstPromptDrop());
  sessions.pending_project_path.reset();
}

void add_project(ChainRoom& room, const std::string& folder, EffectSink& effects) {
  auto& sessions = room.sessions;
  if (auto found = find_workspace_for_path(room.host, folder)) {
    sessions.pending_project_path.reset();
    if (sessions.new_session) {
      sessions.new_session->workspace = found;
      sessions.new_session->pending_path.reset();
      if (sessions.new_session->creating && room.first_prompt_held) {
        effects.host(protocol::cmd::CreateSession{*found, std::nullopt, sessions.new_session->preset});
        effects.status(kept_in(ui::kEnglish, ui::text_key::CreatingSession));
        return;
      }
    }
    effects.status(ui::text_key::ProjectSelected);
    return;
  }
  if (room.host.connection == model::Connection::Connected) {
    const bool already = sessions.pending_project_path && *sessions.pending_project_path == folder;
    sessions.pending_project_path = folder;
    if (!already) effects.host(protocol::cmd::CreateWorkspace{folder});
    effects.status(ui::text_key::AddingProjectFolderWorkspaces, {{"folder", folder}});
    return;
  }
  sessions.pending_project_path.reset();
  effects.status(ui::text_key::ConnectHostBeforeAdding);
  if (sessions.new_session && sessions.new_session->creating) {
    sessions.new_session->creating = false;
    effects.post(msg::FirstPromptDrop());
  }
}

// The sidebar's open: the apps page, the new-session form and the session's popovers close, the
// composer's draft and the transcript follow the session.
Task session_show(ChainRoom& room, Context& context, Message& m) {
  const std::string& session_id = m.get<kind::SessionShow>();
  auto& effects = context.effects;
  effects.post(msg::AppsPageClose());
  close_new_session_form(room.sessions, context.overlay, effects);
  close_overlay<overlay::SubagentsPanel, overlay::UsagePopover, overlay::ModelPicker>(context.overlay);
  effects.post(msg::BranchPanelClose());
  effects.post(msg::PictureViewerClose());
  effects.post(msg::ComposerDraftFollow());  // once the session is selected
  // Selecting drops only the open session of another id: a late snapshot of the session that
  // was open before no longer matches the selection and is ignored by the session model.
  model::set_selected_session(room.host, session_id);
  effects.host(protocol::cmd::FollowSession{session_id});
  effects.status(opening_status(room.host, session_id));
  effects.post(msg::TranscriptSessionShow());
  return Task::unchanged();
}

// The new-session form opens, in `workspace_id` when it is listed; the Host is asked for the
// catalogues and presets it offers.
Task new_session_form_show(ChainRoom& room, Context& context, Message& m) {
  const auto& workspace_id = m.get<kind::NewSessionFormShow>();
  auto& effects = context.effects;
  effects.post(msg::ComposerFormDraft());
  effects.post(msg::AppsPageClose());
  close_overlay<overlay::Dialog>(context.overlay);
  effects.post(msg::TranscriptFormCover());
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ModelPicker, overlay::ReasoningPicker>(
      context.overlay);
  effects.post(msg::BranchPanelClose());

  room.sessions.new_session = new_session_form(room.sessions, room.host, workspace_id, room.prefs.composer_reasoning);
  effects.post(msg::FirstPromptDrop());
  room.sessions.pending_project_path.reset();

  const auto& host = room.host;
  if (!host.model_catalog) effects.host(protocol::cmd::LoadModelCatalog{});
  if (!host.permission_catalog) effects.host(protocol::cmd::LoadPermissionCatalog{});
  effects.host(protocol::cmd::LoadAgentPresets{});
  if (host.workspaces.empty()) effects.host(protocol::cmd::InitializeDefaultWorkspace{});
  effects.status(ui::text_key::NewSessionStatus);
  return Task::unchanged();
}

// A search result opens; the new-session form stays, and the composer keeps the form's draft.
Task found_session_show(ChainRoom& room, Context& context, Message& m) {
  const std::string& session_id = m.get<kind::FoundSessionShow>();
  // The draft follows once the session is selected.
  if (!room.sessions.new_session) context.effects.post(msg::ComposerDraftFollow());
  model::set_selected_session(room.host, session_id);
  context.effects.host(protocol::cmd::FollowSession{session_id});
  context.effects.status(opening_status(room.host, session_id));
  close_overlay<overlay::Dialog>(context.overlay);
  return Task::unchanged();
}

Task new_session_form_close(ChainRoom& room, Context& context, Message&) {
  close_new_session_form(room.sessions, context.overlay, context.effects);
  return Task::unchanged();
}

Task project_add(ChainRoom& room, Context& context, Message& m) {
  add_project(room, m.get<kind::ProjectAdd>(), context.effects);
  return Task::unchanged();
}

Task session_search_results_clear(ChainRoom& room, Context&, Message&) {
  room.host.search_results.clear();
  ++room.host.revision;
  return Task::unchanged();
}

// The rename dialog opens on the selected session. A session just opened has no snapshot yet:
// its listed title is still the one to edit, in the words the sidebar shows it with.
Task rename_dialog_show(SessionsRoom& room, Context& context, Message&) {
  room.sessions.session_rename_text = localized_session_title(
      context.facts.language, room.host.selected_session_id.value_or(""), model::session_title(room.host));
  context.overlay = overlay::Dialog{DialogKind::SessionRename};
  // The old title is selected: typing replaces it.
  return toolkit::focus_select_all(kRenameInputId);
}

}  // namespace veknative::app::sessions

namespace veknative::app::sessions {

namespace {

// The session a start without one opens: the one remembered, else the first not archived.
void auto_select_session(ChainRoom& room, EffectSink& effects) {
  auto& sessions = room.sessions;
  auto& model = room.host;
  if (sessions.auto_selected || model.selected_session_id || model.connection != model::Connection::Connected ||
      !model.sessions_loaded)
    return;
  const auto& excluded = model.archived_session_ids;
  std::optional<std::string> pick;
  if (sessions.remembered_session) {
    for (const auto& s : model.sessions)
      if (s.session_id == *sessions.remembered_session) pick = s.session_id;
  }
  if (!pick) {
    for (const auto& s : model.sessions) {
      if (std::find(excluded.begin(), excluded.end(), s.session_id) == excluded.end()) {
        pick = s.session_id;
        break;
      }
    }
  }
  if (!pick) return;
  sessions.auto_selected = true;
  model::set_selected_session(model, *pick);
  if (!sessions.new_session) effects.post(msg::ComposerDraftFollow());
  effects.host(protocol::cmd::FollowSession{*pick});
}

}  // namespace

// What the sessions do when the session model changes: an open form keeps a valid workspace and
// preset, a session asked for before any workspace was listed is created, a start without a
// session opens one, the Host makes its default workspace when it lists none, the selected
// session's projections are asked for, and --auto-session creates the first session.
Task sessions_model_follow(ChainRoom& room, Context& context, Message&) {
  auto& sessions = room.sessions;
  auto& model = room.host;
  auto& effects = context.effects;
  const bool before = sessions.auto_selected;
  if (sessions.new_session) sync_new_session_draft(sessions, model);
  if (sessions.pending_new_session && !model.workspaces.empty()) {
    auto request = std::move(*sessions.pending_new_session);
    sessions.pending_new_session.reset();
    std::optional<std::string> workspace;
    if (request.workspace_id) workspace = keep_listed_workspace(*request.workspace_id, model.workspaces);
    if (!workspace) workspace = workspace_for_new_session(sessions, model);
    if (workspace) {
      create_session_in(sessions, model, context.facts.language, std::move(workspace), effects);
    } else {
      sessions.pending_new_session = PendingNewSession{};
    }
  }
  auto_select_session(room, effects);
  const bool connected = model.connection == model::Connection::Connected;
  if (connected && model.workspaces.empty() && !sessions.default_workspace_requested) {
    sessions.default_workspace_requested = true;
    effects.host(protocol::cmd::InitializeDefaultWorkspace{});
  }
  const auto& selected = model.selected_session_id;
  if (selected && (!sessions.projections_session || *sessions.projections_session != *selected)) {
    sessions.projections_session = *selected;
    effects.host(protocol::cmd::LoadProjections{*selected});
  }
  if (sessions.auto_session && !sessions.startup_session_requested && connected && model.sessions.empty() &&
      !model.workspaces.empty()) {
    sessions.startup_session_requested = true;
    effects.status(ui::text_key::CreatingStartupSession);
    protocol::cmd::CreateSession create;
    if (!sessions.startup_cwd) create.workspace_id = model.workspaces.front().workspace_id;
    create.cwd = sessions.startup_cwd;
    effects.host(std::move(create));
  }
  return sessions.auto_selected != before ? Task::none() : Task::unchanged();
}

}  // namespace veknative::app::sessions
