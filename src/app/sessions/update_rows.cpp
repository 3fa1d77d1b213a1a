// Handlers of the sidebar's rows and of the session and workspace menus on the sessions record.
#include "app/core/message_payloads.hpp"
#include "app/sessions/update.hpp"

#include "app/sessions/messages.hpp"
#include "app/sessions/view_sidebar.hpp"
#include "app/sessions/payloads.hpp"
#include "base/log.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/sessions.hpp"

namespace veknative::app::sessions {

namespace {

template <MessageKind K>
const auto& payload(const Message& m) {
  return m.get<K>();
}

}  // namespace

Task session_hover(SessionsSlice& s, Context&, Message& m) {
  s.hovered_session = payload<kind::SessionHover>(m);
  return Task::none();
}

// A hover that ends for a row no longer hovered changes nothing.
Task session_hover_end(SessionsSlice& s, Context&, Message& m) {
  if (s.hovered_session == payload<kind::SessionHoverEnd>(m)) s.hovered_session.reset();
  return Task::none();
}

Task row_hover_end(SessionsSlice& s, Context&, Message& m) {
  if (s.hovered_workspace == payload<kind::RowHoverEnd>(m)) s.hovered_workspace.reset();
  return Task::none();
}

Task sidebar_flag_toggle(SessionsSlice& s, Context&, Message&) {
  s.sidebar_flag = !s.sidebar_flag;
  return Task::none();
}

Task rename_input(SessionsSlice& s, Context&, Message& m) {
  s.session_rename_text = payload<kind::RenameInput>(m);
  return Task::none();
}

// A menu opens at the pointer, alone: it takes the overlay slot from the other row menu, and the
// other features' popovers close.
Task session_menu_open(SessionsSlice&, Context& ctx, Message& m) {
  ctx.effects.close_popovers();
  ctx.overlay = overlay::SessionMenu{payload<kind::SessionMenuOpen>(m), ctx.facts.cursor};
  return Task::none();
}

Task workspace_menu_open(SessionsSlice&, Context& ctx, Message& m) {
  ctx.effects.close_popovers();
  ctx.overlay = overlay::WorkspaceMenu{payload<kind::WorkspaceMenuOpen>(m), ctx.facts.cursor};
  return Task::none();
}

Task session_menu_close(SessionsSlice&, Context& ctx, Message&) {
  close_overlay<overlay::SessionMenu>(ctx.overlay);
  return Task::none();
}

Task session_menu_pin(SessionsSlice&, Context& ctx, Message& m) {
  close_overlay<overlay::SessionMenu>(ctx.overlay);
  const auto& p = payload<kind::SessionMenuPin>(m);
  if (p.pinned) {
    ctx.effects.host(protocol::cmd::PinSession{p.session_id});
  } else {
    ctx.effects.host(protocol::cmd::UnpinSession{p.session_id});
  }
  return Task::none();
}

Task archive_restore(SessionsSlice&, Context& ctx, Message& m) {
  ctx.effects.host(protocol::cmd::UnarchiveSession{payload<kind::ArchiveRestore>(m)});
  ctx.effects.status(ui::text_key::RestoringSession);
  return Task::none();
}

Task workspace_menu_close(SessionsSlice&, Context& ctx, Message&) {
  close_overlay<overlay::WorkspaceMenu>(ctx.overlay);
  return Task::none();
}

// An edit that arrives after the rename dialog went is dropped.
Task workspace_rename_edited(SessionsSlice& s, Context&, Message& m) {
  if (!s.workspace_rename_target) {
    base::logger("VEKNative::app")->debug("workspace rename edit without an open rename: dropped");
    return Task::none();
  }
  s.workspace_rename_text = payload<kind::WorkspaceRenameEdited>(m);
  return Task::none();
}

Task sidebar_search_toggle(SessionsSlice& s, Context&, Message&) {
  s.sidebar_search_open = !s.sidebar_search_open;
  // A closed search keeps its query and results: opened again, it shows what it found.
  if (s.sidebar_search_open) return toolkit::focus(kSidebarSearchId);
  return Task::none();
}

Task sidebar_sort_toggle(SessionsSlice& s, Context& ctx, Message&) {
  s.sidebar_sort_by_title = !s.sidebar_sort_by_title;
  ctx.effects.status(s.sidebar_sort_by_title ? ui::text_key::SidebarSortTitle : ui::text_key::SidebarSortUpdated);
  return Task::none();
}

// The sidebar's list scrolled: the view is built again only when the rows it builds change.
Task sidebar_scrolled(SessionsSlice& s, Context&, Message& m) {
  const ScrollReport& r = m.get<kind::SidebarScrolled>();
  const float offset = std::max(r.offset, 0.0f), viewport = std::max(r.viewport_height, 0.0f);
  const bool same = views::sidebar_scroll_step(offset) == views::sidebar_scroll_step(s.sidebar_scroll_offset) &&
                    viewport == s.sidebar_scroll_viewport;
  s.sidebar_scroll_offset = offset;
  s.sidebar_scroll_viewport = viewport;
  return same ? Task::unchanged() : Task::none();
}

Task subagents_panel_close(SessionsSlice&, Context& ctx, Message&) {
  close_overlay<overlay::SubagentsPanel>(ctx.overlay);
  return Task::none();
}

// Folds a sidebar group (a workspace id, or "other" for the ungrouped sessions) or unfolds it.
// The reasoning effort picked for the session being prepared, with the model it goes with.
Task form_reasoning_stage(SessionsSlice& s, Context&, Message& m) {
  if (auto& form = s.new_session) {
    const auto& staged = m.get<kind::SessionFormReasoningStage>();
    form->model = staged.model;
    form->staged_reasoning = staged.effort;
    form->staged_reasoning_set = true;
  }
  return Task::unchanged();
}

Task form_permission_set(SessionsSlice& s, Context&, Message& m) {
  if (auto& form = s.new_session) form->permission = m.get<kind::SessionFormPermissionSet>();
  return Task::unchanged();
}

// The open session's projections are read again (after the commands sent before this message).
Task projections_forget(SessionsSlice& s, Context& c, Message&) {
  s.projections_session.reset();
  if (const auto& selected = c.facts.selected_session) {
    s.projections_session = *selected;
    c.effects.host(protocol::cmd::LoadProjections{*selected});
  }
  return Task::unchanged();
}

// The projections that load next are the named session's.
Task projections_request(SessionsSlice& s, Context&, Message& m) {
  s.projections_session = m.get<kind::ProjectionsRequest>();
  return Task::unchanged();
}

// The new-session form's session is being created: a second send waits for it.
Task form_creating(SessionsSlice& s, Context&, Message&) {
  if (auto& form = s.new_session) form->creating = true;
  return Task::unchanged();
}

// The workspace being renamed is forgotten (the rename was committed or given up).
Task workspace_rename_forget(SessionsSlice& s, Context&, Message&) {
  s.workspace_rename_target.reset();
  return Task::unchanged();
}

// The workspace under the pointer in the sidebar.
Task sidebar_hover_set(SessionsSlice& s, Context&, Message& m) {
  s.hovered_workspace = m.get<kind::SidebarHoverSet>();
  return Task::none();
}

// The model picker's choice for the session being prepared, with its reasoning level.
Task form_model_stage(SessionsSlice& s, Context&, Message& m) {
  if (auto& form = s.new_session) {
    const auto& selection = m.get<kind::SessionFormModelStage>();
    form->model = selection;
    form->staged_reasoning = selection.reasoning_effort;
    form->staged_reasoning_set = selection.reasoning_effort.has_value();
  }
  return Task::unchanged();
}

// The reasoning level preset for new sessions changed: the open form takes it unless a level was
// chosen there.
Task form_reasoning_preset(SessionsSlice& s, Context&, Message& m) {
  if (auto& form = s.new_session; form && !form->staged_reasoning_set)
    form->staged_reasoning = m.get<kind::SessionFormReasoningPreset>();
  return Task::unchanged();
}

Task sidebar_workspace_fold_toggled(SessionsSlice& s, Context&, Message& m) {
  const std::string& key = payload<kind::SidebarWorkspaceFoldToggled>(m);
  if (!s.collapsed_sidebar_groups.erase(key)) s.collapsed_sidebar_groups.insert(key);
  return Task::none();
}

std::optional<std::string> working_folder(const SessionsSlice& sessions, const model::SessionModel& m) {
  if (m.selected_session_id) {
    if (m.open_session && m.open_session->session_id == *m.selected_session_id && m.open_session->cwd)
      return m.open_session->cwd;
    for (const auto& s : m.sessions)
      if (s.session_id == *m.selected_session_id && s.cwd) return s.cwd;
  }
  if (!sessions.new_session) return std::nullopt;
  if (sessions.new_session->pending_path) return sessions.new_session->pending_path;
  if (sessions.new_session->workspace) {
    for (const auto& w : m.workspaces)
      if (w.workspace_id == *sessions.new_session->workspace && !w.path.empty()) return w.path;
  }
  return std::nullopt;
}

}  // namespace veknative::app::sessions
