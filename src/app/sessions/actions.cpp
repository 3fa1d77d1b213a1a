// Opening and switching sessions, the new-session form, adding projects, forking, rewinding to a
// message and the session search: the App operations that the sidebar's, the form's and the menus'
// messages lean on.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/slices.hpp"
#include "app/core/message_payloads.hpp"
#include "model/host_records.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

namespace {

bool has_workspace(const model::SessionModel& m, std::string_view id) {
  return std::any_of(m.workspaces.begin(), m.workspaces.end(),
                     [&](const auto& w) { return w.workspace_id == id; });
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

std::string trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string opening_status(std::string_view session_id) {
  return fmt::format("opening {}…", model::session_fallback_title(session_id));
}

}  // namespace

std::optional<std::string> find_workspace_for_path(const App& app, std::string_view folder) {
  std::string trimmed = trim(folder);
  std::string stripped = trimmed;
  while (!stripped.empty() && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
  if (stripped.empty()) stripped = trimmed;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(std::filesystem::path(stripped), ec);
  const std::optional<std::string> canonical_text =
      ec ? std::nullopt : std::optional<std::string>(canonical.string());
  for (const auto& w : app.session_model.workspaces) {
    if (w.path.empty()) continue;
    if (w.path == stripped || (canonical_text && w.path == *canonical_text)) return w.workspace_id;
  }
  return std::nullopt;
}

void App::swap_composer_draft(const std::optional<std::string>& session_id) {
  ComposerDraft current{composer.composer_editor.text(), std::move(composer.composer_files), std::move(composer.composer_images)};
  composer.composer_files.clear();
  composer.composer_images.clear();
  if (current.text.empty() && current.files.empty() && current.images.empty()) {
    composer.composer_drafts.erase(composer.composer_owner);
  } else {
    composer.composer_drafts[composer.composer_owner] = std::move(current);
  }
  composer.composer_owner = session_id;
  auto it = composer.composer_drafts.find(session_id);
  if (it == composer.composer_drafts.end()) {
    composer.composer_editor.set_text({});
    return;
  }
  composer.composer_editor.set_text(it->second.text);
  composer.composer_files = it->second.files;
  composer.composer_images = it->second.images;
  composer.composer_drafts.erase(it);
}

void App::close_new_session_form() {
  sessions.new_session.reset();
  close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(overlay);
  composer.pending_first_prompt.reset();
  sessions.pending_project_path.reset();
}

void App::open_session(const std::string& session_id) {
  transcript.expanded_items.clear();
  apps.apps_page = 255;
  close_new_session_form();
  close_overlay<overlay::SubagentsPanel, overlay::UsagePopover, overlay::ModelPicker>(overlay);
  close_branch_panel();
  close_picture_viewer();

  swap_composer_draft(session_id);
  // Selecting drops only the open session of another id: a late snapshot of the session that
  // was open before no longer matches the selection and is ignored by the session model.
  model::set_selected_session(session_model, session_id);
  send(protocol::cmd::FollowSession{session_id});
  session_model.status_line = opening_status(session_id);

  transcript.markdown_cache.clear();
  ++transcript.cache_generation;
  transcript.reply_markdown = false;
  transcript.reply_markdown_len = 0;

  // The tick parses replies only when the model changes, and it has not: a session that is open
  // already has its replies parsed again here, or their pictures and renderings would be missing
  // until the Host next sends something.
  models.seen_model_revision = session_model.revision;
  refresh_transcript_markdown();
  prefs.transcript_item_limit = 200;
  transcript.view_scroll_hint = 0;
  transcript.transcript_offset = 0.0f;
  transcript.transcript_follow = true;
  transcript.transcript_jump_pending = false;
}

void App::open_found_session(const std::string& session_id) {
  if (!sessions.new_session) swap_composer_draft(session_id);
  model::set_selected_session(session_model, session_id);
  send(protocol::cmd::FollowSession{session_id});
  session_model.status_line = opening_status(session_id);
  close_overlay<overlay::Dialog>(overlay);
}

std::optional<std::string> App::workspace_for_new_session() const {
  const auto& m = session_model;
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

void App::sync_new_session_draft() {
  if (!sessions.new_session) return;
  auto& form = *sessions.new_session;
  if (!form.pending_path) {
    if (!form.workspace || !has_workspace(session_model, *form.workspace)) form.workspace = workspace_for_new_session();
  }
  const auto* preset = form.preset ? model::find_agent_preset(session_model, *form.preset) : nullptr;
  if (!preset || !usable_preset(*preset)) form.preset = default_preset(session_model);
}

void App::create_session_in(std::optional<std::string> workspace_id) {
  if (workspace_id && !workspace_id->empty()) {
    session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::CreatingSession, {});
    send(protocol::cmd::CreateSession{std::move(workspace_id), std::nullopt, std::nullopt});
    return;
  }
  sessions.pending_new_session = PendingNewSession{std::move(workspace_id)};
  session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::PreparingWorkspace, {});
  send(protocol::cmd::InitializeDefaultWorkspace{});
}

void App::open_new_session_form(std::optional<std::string> workspace_id) {
  swap_composer_draft(std::nullopt);
  apps.apps_page = 255;
  close_overlay<overlay::Dialog>(overlay);
  transcript.view_scroll_hint = 0;
  close_overlay<overlay::PlusMenu, overlay::PermissionPicker, overlay::ModelPicker, overlay::ReasoningPicker>(overlay);
  close_branch_panel();

  NewSessionForm form;
  form.workspace = workspace_id && has_workspace(session_model, *workspace_id) ? workspace_id
                                                                                : workspace_for_new_session();
  form.preset = default_preset(session_model);
  if (prefs.composer_reasoning) {
    form.staged_reasoning = prefs.composer_reasoning;
    form.staged_reasoning_set = true;
  }
  sessions.new_session = std::move(form);
  composer.pending_first_prompt.reset();
  sessions.pending_project_path.reset();

  if (!session_model.model_catalog) send(protocol::cmd::LoadModelCatalog{});
  if (!session_model.permission_catalog) send(protocol::cmd::LoadPermissionCatalog{});
  send(protocol::cmd::LoadAgentPresets{});
  if (session_model.workspaces.empty()) send(protocol::cmd::InitializeDefaultWorkspace{});
  session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::NewSessionStatus, {});
}

void App::add_project(const std::string& folder) {
  if (auto found = find_workspace_for_path(*this, folder)) {
    sessions.pending_project_path.reset();
    if (sessions.new_session) {
      sessions.new_session->workspace = found;
      sessions.new_session->pending_path.reset();
      if (sessions.new_session->creating && composer.pending_first_prompt) {
        send(protocol::cmd::CreateSession{*found, std::nullopt, sessions.new_session->preset});
        session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::CreatingSession, {});
        return;
      }
    }
    session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::ProjectSelected, {});
    return;
  }
  if (session_model.connection == 1) {
    const bool already = sessions.pending_project_path && *sessions.pending_project_path == folder;
    sessions.pending_project_path = folder;
    if (!already) send(protocol::cmd::CreateWorkspace{folder});
    session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::AddingProjectFolderWorkspaces, {{"folder", folder}});
    return;
  }
  sessions.pending_project_path.reset();
  session_model.status_line = ui::ui_text_fill(is_chinese(ui_language), ui::text_key::ConnectHostBeforeAdding, {});
  if (sessions.new_session && sessions.new_session->creating) {
    sessions.new_session->creating = false;
    composer.pending_first_prompt.reset();
  }
}

Task App::start_folder_picker(bool for_form) const {
  return choose_folder([for_form](std::optional<std::string> folder) {
    return for_form ? msg::SessionFormFolderPicked(std::move(folder)) : msg::WorkspaceAddPicked(std::move(folder));
  });
}

bool App::request_fork(const std::string& session_id, std::optional<std::uint64_t> at_seq,
                       std::optional<ComposerDraft> restore) {
  if (composer.pending_fork) {
    session_model.status_line = is_chinese(ui_language) ? "已有分支正在创建" : "a branch is already opening";
    return false;
  }
  // A fork that cannot reach the Host would never complete and would block every later fork.
  if (!host_link || !host_link->commands) return false;
  composer.pending_fork = PendingFork{std::move(restore), at_seq.has_value(), {}};
  send(protocol::cmd::ForkSession{session_id, at_seq});
  return true;
}

void App::search_sessions(const std::string& text) {
  sessions.session_search_text = text;
  const std::string query = trim(text);
  if (query.empty()) {
    session_model.search_results.clear();
    ++session_model.revision;
    sessions.session_search_sent.clear();
    return;
  }
  if (utf8_length(query) < 2 || query == sessions.session_search_sent) return;
  sessions.session_search_sent = query;
  send(protocol::cmd::SearchSessions{query});
}

void App::rewind_to_message(std::uint64_t seq, bool edit) {
  auto& status = session_model.status_line;
  const auto& selected = session_model.selected_session_id;
  const auto& open = session_model.open_session;
  if (!selected || !open || open->session_id != *selected) {
    status = is_chinese(ui_language) ? "请先打开会话" : "open a session first";
    return;
  }
  const vek::wire::TranscriptEntry::User* message = nullptr;
  for (const auto& item : open->items) {
    if (item.seq() != seq) continue;
    message = std::get_if<vek::wire::TranscriptEntry::User>(&item.value);
    break;
  }
  if (!message) {
    status = is_chinese(ui_language) ? "该消息已不在对话中" : "that message is no longer in the transcript";
    return;
  }
  if (seq == 0) {
    status = is_chinese(ui_language) ? "这是对话的起点，之前没有可回退的内容"
                         : "the transcript starts here, so there is nothing to rewind before it";
    return;
  }
  std::optional<ComposerDraft> restore;
  if (edit) restore = ComposerDraft{message->text, {}, {}};
  if (!request_fork(*selected, seq - 1, std::move(restore))) return;
  if (edit) {
    for (const auto& image : message->images) {
      composer.pending_fork->images.push_back(protocol::AttachmentRef{image.attachment_id, image.media_type, image.bytes,
                                                             image.width, image.height, image.name, image.caption});
    }
  }
  if (edit) {
    status = is_chinese(ui_language) ? "正在回退并载入这条消息…" : "rewinding to edit this message…";
  } else {
    status = is_chinese(ui_language) ? "正在回退到这条消息之前…" : "rewinding to before this message…";
  }
}

}  // namespace veknative::app
