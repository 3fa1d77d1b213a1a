// Session and workspace replies: the chains of Host calls that the new-session form, adding a
// project and a rewind start are carried on here when the Host answers. They reach the composer,
// the sessions record, the session model's selection and the transcript, given in their room;
// their Host commands and status lines go into the room's sink, carried out once they return.
#include "app/session_chains.hpp"

#include <set>
#include <variant>

#include <fmt/format.h>

#include "app/composer/actions.hpp"
#include "app/composer/room.hpp"
#include "model/session_model.hpp"
#include "app/sessions/state.hpp"
#include "app/sessions/update.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/update.hpp"
#include "app/core/shared_helpers.hpp"
#include "model/host_records.hpp"
#include "ui/text_keys/app_top.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/shared.hpp"
#include "vek/sys/uuid.hpp"
#include "ui/texts.hpp"

namespace veknative::app::replies {

namespace {

constexpr std::size_t kMaxPendingAttachmentLoads = 4;

}  // namespace

SessionCapture sessions_capture(const protocol::ev::SessionCreated& created) {
  SessionCapture c;
  c.created_session = created.session_id;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::WorkspaceCreated& ws) {
  SessionCapture c;
  c.created_workspace_path = ws.requested_path;
  c.created_workspace_id = ws.workspace.workspace_id;
  c.created_workspace_title = ws.workspace.title;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::Error& e) {
  SessionCapture c;
  c.create_session_failed = e.context == "session/create";
  c.create_workspace_failed = e.context == "workspace/create";
  return c;
}
SessionCapture sessions_capture(const protocol::ev::Disconnected&) {
  SessionCapture c;
  c.disconnected = true;
  return c;
}
SessionCapture sessions_capture(const protocol::ev::WorkspaceArchived&) {
  SessionCapture c;
  c.workspace_archived = true;
  return c;
}

void workspace_archived_after(SessionChainRoom& room, const SessionCapture& capture) {
  if (!capture.workspace_archived || room.session_model.selected_session_id || room.sessions.new_session) return;
  swap_draft(room.composer.composer, std::nullopt);
}

void add_project_after(SessionChainRoom& room, const SessionCapture& capture) {
  auto& sessions = room.sessions;
  auto& composer = room.composer.composer;
  const bool first_prompt_waits =
      sessions.new_session && sessions.new_session->creating && composer.pending_first_prompt;
  const bool abandon = capture.create_session_failed ||
                       (capture.create_workspace_failed && sessions.pending_project_path) ||
                       (capture.disconnected && (sessions.pending_project_path || first_prompt_waits));
  if (abandon) {
    // The refusal notice reports the failure itself.
    composer.pending_first_prompt.reset();
    sessions.pending_project_path.reset();
    if (sessions.new_session) sessions.new_session->creating = false;
    return;
  }
  if (!capture.created_workspace_path) return;
  if (!sessions.pending_project_path || *sessions.pending_project_path != *capture.created_workspace_path) return;
  sessions.pending_project_path.reset();
  // The session road's progress lines read in English in both languages.
  const NoticeText added =
      kept_in(ui::kEnglish, NoticeText(ui::text_key::ProjectNameAdded, {{"name", capture.created_workspace_title}}));
  auto& effects = room.composer.effects;
  if (!sessions.new_session) {
    effects.status(added);
    return;
  }
  auto& form = *sessions.new_session;
  form.workspace = capture.created_workspace_id;
  form.pending_path.reset();
  if (composer.pending_first_prompt && form.creating) {
    effects.host(protocol::cmd::CreateSession{capture.created_workspace_id, std::nullopt, form.preset});
    effects.status(kept_in(ui::kEnglish, ui::text_key::CreatingSession));
  } else {
    effects.status(added);
  }
}

void session_created_after(SessionChainRoom& room, const SessionCapture& capture) {
  if (!capture.created_session) return;
  const std::string& id = *capture.created_session;
  auto& sessions = room.sessions;
  auto& composer = room.composer.composer;
  auto& effects = room.composer.effects;
  // The Host client follows a session it created by itself.
  model::set_selected_session(room.session_model, id);
  sessions.pending_project_path.reset();

  if (composer.pending_first_prompt) {
    HeldPrompt prompt = std::move(*composer.pending_first_prompt);
    composer.pending_first_prompt.reset();
    if (sessions.new_session) {
      // The form's choices reach the Host before the prompt.
      if (const auto& model = sessions.new_session->model) {
        effects.host(protocol::cmd::SelectModel{id, model->provider, model->model, model->reasoning_effort});
      }
      if (const auto& preset = sessions.new_session->permission) {
        effects.host(protocol::cmd::ExecuteCommand{id, fmt::format("/permission {}", *preset)});
      }
    }
    PromptDelivery delivery;
    delivery.request_id = vek::sys::new_uuid();
    delivery.session_id = id;
    delivery.text = std::move(prompt.text);
    delivery.attachments = PromptAttachments{std::move(prompt.images), std::move(prompt.files)};
    if (!delivery.attachments.empty() && room.composer.queue_store) {
      composer.prompt_queue.pending_payloads.push_back({id, delivery.request_id, delivery.text, delivery.attachments});
    }
    // The attachments are encoded on the blocking pool, a task of the chain's own.
    if (auto task = push_prompt(room.composer, std::move(delivery)); !task.empty())
      room.composer.effects.task(std::move(task));
    composer.composer_editor.set_text({});
    composer.composer_files.clear();
    composer.composer_images.clear();
    sessions.new_session.reset();
    close_overlay<overlay::FormWorkspaceMenu, overlay::FormAgentMenu>(room.composer.overlay);
    effects.status(kept_in(ui::kEnglish, ui::text_key::StartingSession));
  }
  if (!sessions.new_session) swap_draft(composer, id);
}

void open_session_from_host(SessionChainRoom& room, const std::string& session_id) {
  auto& composer = room.composer.composer;
  auto& effects = room.composer.effects;
  if (!room.sessions.new_session) swap_draft(composer, session_id);
  model::set_selected_session(room.session_model, session_id);
  effects.host(protocol::cmd::FollowSession{session_id});
  // The open-session view starts afresh; the replies of a session open already (or kept from
  // an earlier visit) stay parsed.
  transcript::show_session_afresh(room.transcript, room.session_model, room.composer.prefs);
  effects.status(sessions::opening_status(room.session_model, session_id));
  close_overlay<overlay::Dialog>(room.composer.overlay);

  if (!composer.pending_fork) return;
  PendingFork fork = std::move(*composer.pending_fork);
  composer.pending_fork.reset();
  if (fork.restore) {
    composer.composer_editor.set_text(fork.restore->text);
    composer.composer_files.clear();
    composer.composer_images.clear();
    composer.pending_attachment_loads.clear();
    std::set<std::string> asked;
    for (const auto& image : fork.images) {
      if (!asked.insert(image.attachment_id).second) continue;
      if (composer.pending_attachment_loads.size() >= kMaxPendingAttachmentLoads) continue;
      composer.pending_attachment_loads[image.attachment_id] = PendingAttachmentLoad{session_id, image};
      effects.host(protocol::cmd::LoadAttachment{session_id, image});
    }
    effects.status(ui::text_key::RewoundEditMessageAnd);
  } else if (fork.rewind) {
    effects.status(ui::text_key::RewoundBeforeMessageIn);
  }
}

}  // namespace veknative::app::replies
