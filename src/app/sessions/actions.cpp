// The new-session form's workspace and preset, finding a project's workspace, creating a session
// and the session search, on the sessions record and the session model.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "app/core/status_note.hpp"
#include "app/sessions/messages.hpp"
#include "app/sessions/update.hpp"
#include "model/host_records.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/app_core.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app::sessions {

namespace {

bool has_workspace(const model::SessionModel& m, std::string_view id) {
  return std::any_of(m.workspaces.begin(), m.workspaces.end(), [&](const auto& w) { return w.workspace_id == id; });
}

bool usable_preset(const vek::wire::AgentPresetRow& p) { return !p.id.empty() && !p.broken; }

// The first usable default preset, else the first usable one.
std::optional<std::string> default_preset(const model::SessionModel& m) {
  for (const auto& p : m.agent_presets)
    if (p.is_default && usable_preset(p)) return p.id;
  for (const auto& p : m.agent_presets)
    if (usable_preset(p)) return p.id;
  return std::nullopt;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

NoticeText opening_status(const model::SessionModel& m, std::string_view session_id) {
  // A session kept from an earlier visit is open at once: its snapshot then says the same.
  if (m.open_session && m.open_session->session_id == session_id)
    return status_note_text(model::StatusNote{model::Note::SessionOpened});
  // The title a session without one of its own goes by, "Session <the id's first part>".
  NoticeText title(ui::text_key::SessionId, {{"id", model::session_short_id(session_id)}});
  // A progress line of the session road: English in both languages.
  return kept_in(ui::kEnglish, NoticeText(ui::text_key::OpeningTitle).with("title", std::move(title)));
}

std::optional<std::string> find_workspace_for_path(const model::SessionModel& m, std::string_view folder) {
  std::string trimmed = std::string(base::trim_ascii(folder));
  std::string stripped = trimmed;
  while (!stripped.empty() && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
  if (stripped.empty()) stripped = trimmed;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(stripped), ec);
  const std::optional<std::string> canonical_text = ec ? std::nullopt : std::optional<std::string>(canonical.string());
  for (const auto& w : m.workspaces) {
    if (w.path.empty()) continue;
    if (w.path == stripped || (canonical_text && w.path == *canonical_text)) return w.workspace_id;
  }
  return std::nullopt;
}

std::optional<std::string> workspace_for_new_session(const SessionsSlice& sessions, const model::SessionModel& m) {
  if (m.selected_session_id) {
    for (const auto& w : m.workspaces) {
      if (std::find(w.session_ids.begin(), w.session_ids.end(), *m.selected_session_id) != w.session_ids.end())
        return w.workspace_id;
    }
  }
  if (sessions.hovered_workspace && has_workspace(m, *sessions.hovered_workspace)) return sessions.hovered_workspace;
  if (!m.workspaces.empty()) return m.workspaces.front().workspace_id;
  return std::nullopt;
}

void sync_new_session_draft(SessionsSlice& sessions, const model::SessionModel& m) {
  if (!sessions.new_session) return;
  auto& form = *sessions.new_session;
  if (!form.pending_path) {
    if (!form.workspace || !has_workspace(m, *form.workspace)) form.workspace = workspace_for_new_session(sessions, m);
  }
  const auto* preset = form.preset ? model::find_agent_preset(m, *form.preset) : nullptr;
  if (!preset || !usable_preset(*preset)) form.preset = default_preset(m);
}

NewSessionForm new_session_form(const SessionsSlice& sessions, const model::SessionModel& m,
                                const std::optional<std::string>& workspace_id,
                                const std::optional<std::string>& composer_reasoning) {
  NewSessionForm form;
  form.workspace =
      workspace_id && has_workspace(m, *workspace_id) ? workspace_id : workspace_for_new_session(sessions, m);
  form.preset = default_preset(m);
  if (composer_reasoning) {
    form.staged_reasoning = composer_reasoning;
    form.staged_reasoning_set = true;
  }
  return form;
}

void create_session_in(SessionsSlice& sessions, const model::SessionModel&, ui::UiLanguage language,
                       std::optional<std::string> workspace_id, EffectSink& effects) {
  if (workspace_id && !workspace_id->empty()) {
    effects.status(kept_in(ui::kEnglish, ui::text_key::CreatingSession));
    effects.host(protocol::cmd::CreateSession{std::move(workspace_id), std::nullopt, std::nullopt});
    return;
  }
  sessions.pending_new_session = PendingNewSession{std::move(workspace_id)};
  effects.status(ui::text_key::PreparingWorkspace);
  effects.host(protocol::cmd::InitializeDefaultWorkspace{});
}

void search_sessions(SessionsSlice& sessions, const std::string& text, EffectSink& effects) {
  sessions.session_search_text = text;
  const std::string query = std::string(base::trim_ascii(text));
  if (query.empty()) {
    effects.post(msg::SessionSearchResultsClear());
    sessions.session_search_sent.clear();
    return;
  }
  if (utf8_length(query) < 2 || query == sessions.session_search_sent) return;
  sessions.session_search_sent = query;
  effects.host(protocol::cmd::SearchSessions{query});
}

}  // namespace veknative::app::sessions
